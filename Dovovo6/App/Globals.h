// The process-wide objects of the running application: the application delegate, the
// stores, the interface flags, the channel of errors the user must see. Main thread.
//
//   Globals::shared().startUp();              // what is absent is made, in a fixed order
//   Startup::setupGlobals();                  // the delegate's launch routine, then started
//
// Code that can run before start-up must expect the stores to be absent; optionalStorePublisher
// tells of a store installed later.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Dovovo6/App/RecordingHistory.h"
#include "Dovovo6/App/UserVisibleError.h"
#include "Dovovo6/MainWindow/GlobalApplicationState.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Models2/store/Observable.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class AppDelegate;
class RendererForPreset;

class Globals {
public:
    static Globals& shared();

    AppDelegate* appDelegate = nullptr;
    std::shared_ptr<Dovovo6Store> optionalStore;
    std::shared_ptr<RenderingStore> rendering;
    std::shared_ptr<V6VideoRecordingStore> optionalGlobalRecordingStore;
    std::shared_ptr<RecordingHistoryStore> recordingHistory;
    std::shared_ptr<GlobalApplicationState> appState;
    qtr::rx::CurrentValueSubject<bool> appStartupComplete{false};
    // Errors for the user; the main window collects them (main queue).
    qtr::rx::PassthroughSubject<Dovovo6UserVisibleError> applicationErrors;
    // The store's selected preset, repeats dropped (none: no selection).
    qtr::rx::CurrentValueSubject<std::optional<Preset>> selectedPresetChanged{std::nullopt};
    // The installed application store: the current one on subscription, then each new one.
    qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>> optionalStorePublisher{nullptr};
    // Tests put their own view-size service here.
    ViewSizeComputationService* viewSizeServiceForTesting = nullptr;

    // Makes and sets up the renderer of a preset; the preset renderer installs itself here.
    using RendererFactory = std::function<qtr::Task<std::shared_ptr<RendererForPreset>>(Preset)>;
    static void setRendererFactory(RendererFactory factory);

    // Makes what is absent: the recording history, the application store (installed), the
    // interface flags, the recording store, then the rendering store. A second call makes
    // nothing again. The launch extras run when this call made the flags or the recording store.
    void startUp();
    // Makes the store the application's store and follows its selected preset.
    void install(std::shared_ptr<Dovovo6Store> store);
    // The test service when set, else the application store (may be null before start-up).
    ViewSizeComputationService* viewSizeService() const;
    // The recording store's state, repeats dropped (needs the recording store).
    std::shared_ptr<ObservableValue<V6VideoRecordingState>> recordingStateObservable() const;
    // How many times the launch extras ran (one per process in the application).
    int launchExtrasRuns() const { return launchExtrasRuns_; }
    // Drops everything (tests).
    void reset();

private:
    std::vector<qtr::rx::Cancellable> feeds_;
    qtr::rx::Cancellable listenerCancellable_;
    int launchExtrasRuns_ = 0;
};

class Startup {
public:
    static Startup& shared();
    // Once: the delegate's launch routine when a delegate is set, then start-up is complete.
    // A call while it runs, or after it, returns at once.
    static void setupGlobals();
    bool doingFirstTimeAppTasks() const { return doing_.load(std::memory_order_acquire); }
    bool doneFirstTimeAppTasks() const { return done_.load(std::memory_order_acquire); }
    // Tests.
    void reset();

private:
    std::atomic<bool> doing_{false};
    std::atomic<bool> done_{false};
};

}  // namespace dovovo
