// The first panel of the "Preset Debugging" window: the application's active and hidden
// flags, the current renderer's counters and identity, the names in its composition's
// transform store, the recording state, and the application store's count of states.
//
//   App              Active / Hidden tags
//   Global Renderer  "Render Store Change Count: ", "Rendering: ", "Current Render FPS: ",
//                    "Forced Render Count: " ("NO PLS" for a synchroniser that is not the
//                    real one), "RFP: ", "RFP ID: ", "Composition ID: ", "NonZero Layout: ",
//                    "SyncNum: "; beside them "Transform Store, #N" and one line per name
//   Recording Store  "Recording State: ", "Presenter Overlay: "
//   Store            "State Count: "
//
// The dividers always show; the lines under them only while a renderer exists. Opened
// before start-up has made the stores, it shows the dividers and fills in once start-up
// completes. Counters count from the moment the panel is made. It is handed the holders of
// the rendering, application and recording stores and of the application state, and the
// start-up flag; it reads the holders when start-up completes and the application state's
// at each redraw, so they outlive it. Main thread.
#pragma once

#include <memory>

#include <QLabel>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class GlobalApplicationState;
class OptionIndicator;
class RenderingStore;


// The "State Count: " line under a "Store" divider.
class StateStoreView : public QWidget {
    Q_OBJECT
public:
    explicit StateStoreView(QWidget* parent = nullptr);
    // Follows the store's count of states (from its next change on).
    void follow(const std::shared_ptr<Dovovo6Store>& store);
    std::int64_t numStateChanges() const { return count_; }

private:
    QLabel* line_ = nullptr;
    std::int64_t count_ = 0;
    qtr::rx::Cancellable changes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DOVOVO6_EXPORT GlobalsStateView : public QWidget {
    Q_OBJECT
public:
    GlobalsStateView(const std::shared_ptr<RenderingStore>& rendering, const std::shared_ptr<Dovovo6Store>& store,
                     const std::shared_ptr<V6VideoRecordingStore>& recording,
                     const std::shared_ptr<GlobalApplicationState>& appState,
                     const qtr::rx::CurrentValueSubject<bool>& startUpComplete, QWidget* parent = nullptr);
    ~GlobalsStateView() override;

    // "Forced Render Count: <fps>, total: <count>" for the real synchroniser, "NO PLS" for
    // any other (or none).
    static QString forcedRenderLine(const std::shared_ptr<PresetLayerSynchronization>& synchronizer,
                                    std::int64_t forcedCount);
    // The visible lines, top to bottom.
    QStringList lines() const;

private:
    void attach();
    void followRenderer();
    void redraw();

    const std::shared_ptr<RenderingStore>& renderingStore_;
    const std::shared_ptr<Dovovo6Store>& store_;
    const std::shared_ptr<V6VideoRecordingStore>& recordingStore_;
    const std::shared_ptr<GlobalApplicationState>& appState_;
    std::shared_ptr<ObservableValue<std::shared_ptr<Rendering>>> rendering_;
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> renderer_;
    std::shared_ptr<ObservableValue<V6VideoRecordingState>> recording_;
    std::shared_ptr<RendererForPreset> followed_;
    std::int64_t rfpChangeCounter_ = 0;
    bool nzLayoutDone_ = false;
    double currentRenderFPS_ = 60.0;
    std::int64_t forcedFPSCount_ = 0;
    std::int64_t syncNumber_ = 0;

    QWidget* appBlock_ = nullptr;
    OptionIndicator* active_ = nullptr;
    OptionIndicator* hidden_ = nullptr;
    QWidget* rendererBlock_ = nullptr;
    std::vector<QLabel*> rendererLines_;
    QWidget* transformBlock_ = nullptr;
    QWidget* recordingLines_ = nullptr;
    QLabel* recordingState_ = nullptr;
    QLabel* presenter_ = nullptr;
    StateStoreView* stateStore_ = nullptr;

    qtr::rx::Cancellable started_;
    qtr::rx::CancellableSet stores_;
    qtr::rx::CancellableSet rendererSubscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
