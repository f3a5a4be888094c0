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

class GlobalApplicationState;
class Rendering;
class RenderingStore;

class DOVOVO6_EXPORT StatisticsBarView : public QWidget {
    Q_OBJECT
public:
    // The renderer comes from `rendering` (none: no renderer), the audio pool from the
    // application state `appState` holds at each refresh (the holder outlives the bar; none
    // held: no pool).
    StatisticsBarView(const std::shared_ptr<RenderingStore>& rendering,
                      const std::shared_ptr<GlobalApplicationState>& appState,
                      Preferences& preferences = Preferences::shared(), QWidget* parent = nullptr);
    // The application state's holder is kept: a temporary one would be gone at the next refresh.
    StatisticsBarView(const std::shared_ptr<RenderingStore>&, std::shared_ptr<GlobalApplicationState>&&,
                      Preferences& = Preferences::shared(), QWidget* = nullptr) = delete;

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

    const std::shared_ptr<GlobalApplicationState>& appState_;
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
// none while it is off. Each bar is handed the rendering store and the application state
// the holders hold when it is made (the holders outlive the host).
class DOVOVO6_EXPORT StatisticsBarHost : public QWidget {
    Q_OBJECT
public:
    StatisticsBarHost(const std::shared_ptr<RenderingStore>& rendering,
                      const std::shared_ptr<GlobalApplicationState>& appState,
                      Preferences& preferences = Preferences::shared(), QWidget* parent = nullptr);
    // Both holders are kept: temporary ones would be gone when a bar is made.
    StatisticsBarHost(std::shared_ptr<RenderingStore>&&, const std::shared_ptr<GlobalApplicationState>&,
                      Preferences& = Preferences::shared(), QWidget* = nullptr) = delete;
    StatisticsBarHost(const std::shared_ptr<RenderingStore>&, std::shared_ptr<GlobalApplicationState>&&,
                      Preferences& = Preferences::shared(), QWidget* = nullptr) = delete;
    StatisticsBarView* bar() const { return bar_; }

private:
    void apply();
    const std::shared_ptr<RenderingStore>& rendering_;
    const std::shared_ptr<GlobalApplicationState>& appState_;
    Preferences& preferences_;
    StatisticsBarView* bar_ = nullptr;
    std::unique_ptr<Preference<bool>> shown_;
};

}  // namespace dovovo
