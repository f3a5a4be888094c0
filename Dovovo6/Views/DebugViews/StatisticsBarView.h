// The one-line bar of live engine figures along the bottom of the main view: the renderer's
// render-rate target, four frame rates of the rendering path, the texture heap's use, the
// audio buffer pool's use and, with the older application-audio method, the running
// recording's sync clock. The target and texture figures are sampled twice a second; the
// rates follow their counters. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Settings/Preference.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Store/Observable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace dovovo {

class ApplicationContext;
class Rendering;

class DOVOVO6_EXPORT StatisticsBarView : public QWidget {
    Q_OBJECT
public:
    // The renderer comes from the context's rendering store, the audio pool from its
    // application state.
    explicit StatisticsBarView(ApplicationContext& context, Preferences& preferences = Preferences::shared(),
                               QWidget* parent = nullptr);

    // One sampling step (the timer's tick): the heap's figures, then the render target.
    void sample();
    // Rewrites the items from the current figures.
    void refresh();
    // The texts of the items shown, left to right.
    QStringList shownTexts() const;

    int numberOfTexturesUsed() const { return numberOfTexturesUsed_; }
    int currentTextureAllocation() const { return currentTextureAllocation_; }
    int maxAllocation() const { return maxAllocation_; }
    double currentRenderRPSTarget() const { return currentRenderRPSTarget_; }

private:
    std::shared_ptr<Rendering> current() const;
    void follow(const std::shared_ptr<Rendering>& rendering);
    void refreshItems();

    ApplicationContext& context_;
    Preferences& preferences_;
    std::shared_ptr<qtr::store::ObservableValue<std::shared_ptr<Rendering>>> rendering_;
    std::shared_ptr<Rendering> followed_;
    QTimer timer_;
    int numberOfTexturesUsed_ = 0;
    int currentTextureAllocation_ = 0;
    int maxAllocation_ = 0;
    double currentRenderRPSTarget_ = 60;
    QLabel* target_ = nullptr;
    QLabel* rates_[4] = {};
    QLabel* textures_ = nullptr;
    QLabel* audio_ = nullptr;
    QLabel* syncClock_ = nullptr;
    QLabel* diff_ = nullptr;
    QLabel* last_ = nullptr;
    qtr::rx::CancellableSet rateSubscriptions_;
};

// Holds the bar while the "Show Statistics" setting is on: a new bar each time it turns on,
// none while it is off.
class DOVOVO6_EXPORT StatisticsBarHost : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsBarHost(ApplicationContext& context, Preferences& preferences = Preferences::shared(),
                               QWidget* parent = nullptr);
    StatisticsBarView* bar() const { return bar_; }

private:
    void apply();
    ApplicationContext& context_;
    Preferences& preferences_;
    StatisticsBarView* bar_ = nullptr;
    std::unique_ptr<Preference<bool>> shown_;
};

}  // namespace dovovo
