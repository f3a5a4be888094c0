// The objects the running application shares: the application delegate, the stores, the
// interface flags, the recording history, the renderer factory and the channel of errors the
// user must see. main() makes one and hands it to the delegate and the renderer's builder, and
// unpacks it for the windows (windowSources(), mainWindowSources()); a test makes its own.
// Main thread.
//
//   ApplicationContext context;
//   AppDelegate delegate(context, hooks);      // context.appDelegate = &delegate at launch
//   context.startUp();                         // what is absent is made, in a fixed order
//   context.completeStartUp();                 // the delegate's launch routine, then started
//
// main() starts it up before it makes any window, so there the stores exist before anything
// asks for them; a test may make windows first: code that can run before start-up must expect
// the stores to be absent, and optionalStorePublisher tells of a store installed later.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Dovovo6/App/ApplicationStoreHolder.h"
#include "Dovovo6/App/SettingsHost.h"
#include "Dovovo6/App/UserVisibleError.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Middleware/ApplicationStore.h"
#include "Dovovo6/Models2/RecordingHistory.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class AppDelegate;
class PresetToHighlighterBridge;
class RendererForPreset;
class RunningApplicationsMonitor;
class ShortcutRegistrar;

class DOVOVO6_EXPORT ApplicationContext {
public:
    ApplicationContext();
    ~ApplicationContext();
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    // Set by the delegate's launch routine (AppDelegate::applicationDidFinishLaunching, from
    // completeStartUp()), cleared when that delegate goes and by a reset; a test may set it.
    // The menus and shortcuts handed this holder read it when chosen.
    AppDelegate* appDelegate = nullptr;
    // Where the application's actors come from (the synchroniser's, the renderer's, the
    // stream's, the mixer's, ...): handed to every part the context builds or starts.
    const std::shared_ptr<qtr::ActorFactory> actors = qtr::ActorFactory::processDefault();
    // The stores and the interface flags: startUp() makes each that is absent, and from then
    // until a reset they stay as they are (a setter or install() then throws
    // StartedUpError). Before start-up, main() or a test may set them; install() sets the
    // application store. A reset drops them. Views handed one of these holders (the
    // references below stay where they are) read it as their headers say.
    const std::shared_ptr<Dovovo6Store>& optionalStore() const { return optionalStore_; }
    const std::shared_ptr<RenderingStore>& rendering() const { return rendering_; }
    const std::shared_ptr<V6VideoRecordingStore>& optionalGlobalRecordingStore() const { return recordingStore_; }
    const std::shared_ptr<RecordingHistoryStore>& recordingHistory() const { return recordingHistory_; }
    const std::shared_ptr<GlobalApplicationState>& appState() const { return appState_; }
    void setRendering(std::shared_ptr<RenderingStore> store);
    void setOptionalGlobalRecordingStore(std::shared_ptr<V6VideoRecordingStore> store);
    void setRecordingHistory(std::shared_ptr<RecordingHistoryStore> store);
    void setAppState(std::shared_ptr<GlobalApplicationState> state);
    // What a setter throws once the context has started up.
    struct StartedUpError : std::logic_error {
        using std::logic_error::logic_error;
    };
    qtr::rx::CurrentValueSubject<bool> appStartupComplete{false};
    // Errors for the user; the main window collects them (main queue).
    qtr::rx::PassthroughSubject<Dovovo6UserVisibleError> applicationErrors;
    // The store's selected preset, repeats dropped (none: no selection).
    qtr::rx::CurrentValueSubject<std::optional<Preset>> selectedPresetChanged{std::nullopt};
    // The installed application store: the current one on subscription, then each new one.
    qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>> optionalStorePublisher{nullptr};

    // ---- What start-up reads: main() or a test sets them before start-up (each setter
    // throws StartedUpError after it, as the stores' do, since start-up has handed them on);
    // a reset keeps them.
    // Where the screen captures of this context's renderer and discovery report what they
    // show on the screens, for the outlines drawn around it; start-up makes it (null before)
    // and connects it to the stores (a reset disconnects it and keeps it).
    const std::shared_ptr<PresetToHighlighterBridge>& highlighter() const { return highlighter_; }
    // The registry that discovers the application store's layers; start-up makes one over
    // the application's frame sources (reporting to the highlighter) when none is given.
    const std::shared_ptr<LayerDiscovery>& discovery() const { return given_.discovery; }
    void setDiscovery(std::shared_ptr<LayerDiscovery> discovery);
    // Brings the application store's simple-mode presets in line (none: they stay as they
    // are); main() gives the simple-mode layer sync. The store start-up makes gets it.
    void setSimpleModeSynchronizer(QTR_PresetMiddleware::SimpleModeSynchronizer synchronizer);
    // Where the application store's selected preset's captured applications go (none: the
    // running-applications monitor below). The store start-up makes gets it.
    void setRunningApplicationsSink(PresetLayerMiddleware::RunningApplicationsSink sink);
    // Which of those applications run; with no sink given, start-up makes and starts it and
    // the store's captured applications go to it (null otherwise).
    const std::shared_ptr<RunningApplicationsMonitor>& runningApplications() const { return runningApplications_; }
    // The device services given to the application store that start-up makes.
    // What the store's new layers are sized with (none: the system's services).
    void setNativeSizing(std::optional<NativeSizingServices> sizing);
    // The capture devices the store's reducers name and grant device layers and set a
    // preset's video and audio by (and every part the context starts looks devices up in),
    // and the output devices a chosen output is resolved by (none: no capture devices, the
    // audio device model's outputs).
    void setCaptureDevices(std::shared_ptr<const CaptureDeviceDirectory> devices);
    void setOutputDevices(std::shared_ptr<const OutputDeviceResolver> devices);
    // The directory its parts ask: the store's once there is one, else the one given above,
    // else an empty one.
    std::shared_ptr<const CaptureDeviceDirectory> captureDeviceDirectory() const {
        if (optionalStore_) return optionalStore_->captureDeviceDirectory();
        if (given_.captureDevices) return given_.captureDevices;
        return CaptureDeviceDirectory::none();
    }
    // The application store's holder, its installations and the capture devices above, for the
    // parts that act on whichever store is installed when they act (the menu commands, the
    // layers' context menus); the same directory as captureDeviceDirectory().
    ApplicationStoreHolder storeHolder() const { return {&optionalStore_, &optionalStorePublisher, &given_.captureDevices}; }
    // ---- (end of what start-up reads)

    // ---- Read when used, so they may be set at any time.
    // The folder the clock movie of the test tools is found in (none: the application's
    // resources).
    std::optional<std::filesystem::path> clockMovieFolder;
    // The Settings window's "Check for Updates" (with the beta switch), asked at each click
    // (empty: the button does nothing). The main window names the delegate's.
    std::function<void(bool beta)> updateCheck;
    // The global shortcuts the Settings window's "Shortcuts" tab suspends while it records
    // (null: none registered). The main window that registers them names them here.
    ShortcutRegistrar* globalShortcuts = nullptr;
    // The two above as the Settings window and its menu items are handed them.
    SettingsHost settingsHost() const { return {this, &updateCheck, &globalShortcuts}; }

    // Opens the feedback window when the launch count asks for it; main() installs the window's
    // opener (none: the ask is only logged).
    std::function<void()> openFeedbackWindow;

    // The shell's clocks (read when used).
    // Where the delegate's timers and pauses run and read the time (the readiness check, the
    // automatic start, the savers, the countdown, the quit's waits): its jobs must reach the
    // main thread, its timers() tell the time. None: the main queue and the host clock. A test
    // gives one whose time moves only when it says.
    std::shared_ptr<qtr::Executor> shellClock;
    // The date an automatic start is compared against. None: the system clock. A reset keeps
    // both.
    std::function<std::chrono::system_clock::time_point()> shellWallClock;
    qtr::Executor& shellExecutor() const;
    std::chrono::system_clock::time_point shellNow() const;

    // Makes and sets up the renderer of a preset; main() installs the preset renderer's builder.
    // The rendering store asks it when a preset is selected (it fails while none is set).
    using RendererFactory = std::function<qtr::Task<std::shared_ptr<RendererForPreset>>(Preset)>;
    // A reset keeps it.
    void setRendererFactory(RendererFactory factory) { *rendererFactory_ = std::move(factory); }

    // Makes what is absent: the recording history, the application store (installed), the
    // interface flags, the recording store, then the rendering store. A second call makes
    // nothing again. The launch extras run when this call made the flags or the recording store.
    void startUp();
    // Once: the delegate's launch routine when a delegate is set, then start-up is complete.
    // A call while it runs, or after it, returns at once.
    void completeStartUp();
    bool doingFirstTimeAppTasks() const { return doing_; }
    bool doneFirstTimeAppTasks() const { return done_; }
    // Makes the store the application's store and follows its selected preset (before
    // start-up; start-up installs the one it makes).
    void install(std::shared_ptr<Dovovo6Store> store);
    bool startedUp() const { return startedUp_; }
    // The application store's view sizes (null before start-up).
    ViewSizeComputationService* viewSizeService() const;
    // The recording store's state, repeats dropped (needs the recording store).
    std::shared_ptr<ObservableValue<V6VideoRecordingState>> recordingStateObservable() const;
    // How many times the launch extras ran (one per process in the application).
    int launchExtrasRuns() const { return launchExtrasRuns_; }
    // Drops everything; the context can start up again.
    void reset();

private:
    void installStore(std::shared_ptr<Dovovo6Store> store);

    std::shared_ptr<Dovovo6Store> optionalStore_;
    std::shared_ptr<RenderingStore> rendering_;
    std::shared_ptr<V6VideoRecordingStore> recordingStore_;
    std::shared_ptr<RecordingHistoryStore> recordingHistory_;
    std::shared_ptr<GlobalApplicationState> appState_;
    bool startedUp_ = false;
    // Shared with the rendering store, which may outlive the context.
    std::shared_ptr<RendererFactory> rendererFactory_ = std::make_shared<RendererFactory>();
    std::vector<qtr::rx::Cancellable> feeds_;
    qtr::rx::Cancellable listenerCancellable_;
    int launchExtrasRuns_ = 0;
    bool doing_ = false;
    bool done_ = false;
    bool highlighterConnected_ = false;
    std::shared_ptr<PresetToHighlighterBridge> highlighter_;
    std::shared_ptr<RunningApplicationsMonitor> runningApplications_;
    // What the setters above were given, as start-up hands it to the store it makes.
    ApplicationStoreOptions given_;
};

}  // namespace dovovo
