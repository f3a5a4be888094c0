#include "Dovovo6/App/ApplicationContext.h"

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/DiscoveredCaptureDevices.h"
#include "Dovovo6/FrameSources/RunningApplicationsMonitor.h"
#include "Dovovo6/Rendering/RenderingExternalsForDovovo.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Middleware/ApplicationStore.h"
#include "Dovovo6/Models2/Middleware/PresetLayerMiddleware.h"
#include "Dovovo6/ScreenHighlighting/PresetToHighlighterBridge.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/AskPermissions/AskPermission.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

ApplicationContext::ApplicationContext() = default;

ApplicationContext::~ApplicationContext() { reset(); }

qtr::Executor& ApplicationContext::shellExecutor() const { return shellClock ? *shellClock : qtr::mainQueue(); }

std::chrono::system_clock::time_point ApplicationContext::shellNow() const {
    return shellWallClock ? shellWallClock() : std::chrono::system_clock::now();
}

void ApplicationContext::startUp() {
    if (!recordingHistory_) recordingHistory_ = std::make_shared<RecordingHistoryStore>();
    if (!highlighter_) highlighter_ = std::make_shared<PresetToHighlighterBridge>(Preferences::shared());
    if (!optionalStore_) {
        if (!given_.discovery) given_.discovery = LayerDiscovery::overFrameSources(highlighter_, actors);
        ApplicationStoreOptions storeOptions = given_;
        storeOptions.accessibilityGranted = qtr::AccessibilityPermissions::isGrantedPublisher();
        // Simple-mode layers whose device was missing are made once it appears.
        storeOptions.captureDeviceIDs = discoveredCaptureDeviceIDs(given_.captureDevices.get());
        if (!storeOptions.runningApplicationsSink) {
            // The running-applications monitor (started here) watches what the selected
            // preset's layers capture.
            if (!runningApplications_) runningApplications_ = std::make_shared<RunningApplicationsMonitor>();
            runningApplications_->startMonitor();
            storeOptions.runningApplicationsSink = [monitor = runningApplications_](const std::set<std::string>& ids) {
                monitor->setIDsToMonitor(ids);
            };
        }
        auto store = makeApplicationStore({}, std::move(storeOptions));
        // Layers are placed on the screens connected when their action is reduced.
        store->setScreensProvider([] { return qtr::Screen::screens(); });
        installStore(std::move(store));
    }
    bool firstRun = false;
    if (!appState_) {
        appState_ = std::make_shared<GlobalApplicationState>();
        firstRun = true;
    }
    if (!recordingStore_) {
        recordingStore_ = std::make_shared<V6VideoRecordingStore>();
        firstRun = true;
    }

    // The on-screen highlighting asks the two stores (none once they are gone).
    // (The bridge lets go of this context when it is reset.)
    highlighter_->connect(
        [this] () -> std::optional<bool> {
            if (!optionalStore_ || !optionalStore_->hasState()) return std::nullopt;
            return optionalStore_->getState().presets.selectedPreset().has_value();
        },
        [this] () -> std::optional<bool> {
            if (!recordingStore_) return std::nullopt;
            return isRecordingStatusActive(recordingStore_->currentRecordingState.value().recordingState);
        });
    highlighterConnected_ = true;

    if (!rendering_) {
        auto externals = renderingExternalsForDovovo(*recordingStore_, *optionalStore_, feeds_);
        rendering_ = makeRenderingStore(std::move(externals), appStartupComplete.publisher(),
                                       [slot = rendererFactory_](Preset preset) -> qtr::Task<std::shared_ptr<RendererForPreset>> {
                                           auto factory = *slot;
                                           if (!factory) throw RendererSetupError("No preset renderer is installed");
                                           co_return co_await factory(std::move(preset));
                                       });
        optionalStore_->setRenderingStore(rendering_);
        // Where the canvas shows a layer: asked of the selected preset's renderer.
        std::weak_ptr<Dovovo6Store> weakStore = optionalStore_;
        std::weak_ptr<RenderingStore> weakRendering = rendering_;
        optionalStore_->setViewRectProvider([weakStore, weakRendering](const Preset& preset, const PresetLayer& layer) {
            auto store = weakStore.lock();
            if (!store) return std::optional<qtr::Rect>();
            return viewRectForLayer(*store, weakRendering.lock().get(), preset, layer);
        });
    }
    if (firstRun && appDelegate) ++launchExtrasRuns_;
    startedUp_ = true;
}

namespace {

// What start-up made or handed on stays as it left it until a reset.
void refuseOnceStarted(bool startedUp, const char* what) {
    if (startedUp)
        throw ApplicationContext::StartedUpError(std::string(what) +
                                                 " is set before start-up; a started context keeps what it started with until a reset");
}

template <class T>
void setBeforeStartUp(bool startedUp, T& slot, T value, const char* what) {
    refuseOnceStarted(startedUp, what);
    slot = std::move(value);
}

}  // namespace

void ApplicationContext::setRendering(std::shared_ptr<RenderingStore> store) {
    setBeforeStartUp(startedUp_, rendering_, std::move(store), "The rendering store");
}
void ApplicationContext::setOptionalGlobalRecordingStore(std::shared_ptr<V6VideoRecordingStore> store) {
    setBeforeStartUp(startedUp_, recordingStore_, std::move(store), "The recording store");
}
void ApplicationContext::setRecordingHistory(std::shared_ptr<RecordingHistoryStore> store) {
    setBeforeStartUp(startedUp_, recordingHistory_, std::move(store), "The recording history");
}
void ApplicationContext::setAppState(std::shared_ptr<GlobalApplicationState> state) {
    setBeforeStartUp(startedUp_, appState_, std::move(state), "The interface flags");
}

void ApplicationContext::setDiscovery(std::shared_ptr<LayerDiscovery> discovery) {
    setBeforeStartUp(startedUp_, given_.discovery, std::move(discovery), "The layer discovery");
}
void ApplicationContext::setSimpleModeSynchronizer(QTR_PresetMiddleware::SimpleModeSynchronizer synchronizer) {
    setBeforeStartUp(startedUp_, given_.simpleModeSynchronizer, std::move(synchronizer), "The simple-mode synchroniser");
}
void ApplicationContext::setRunningApplicationsSink(PresetLayerMiddleware::RunningApplicationsSink sink) {
    setBeforeStartUp(startedUp_, given_.runningApplicationsSink, std::move(sink), "The running-applications sink");
}
void ApplicationContext::setNativeSizing(std::optional<NativeSizingServices> sizing) {
    setBeforeStartUp(startedUp_, given_.nativeSizing, std::move(sizing), "The native sizing");
}
void ApplicationContext::setCaptureDevices(std::shared_ptr<const CaptureDeviceDirectory> devices) {
    setBeforeStartUp(startedUp_, given_.captureDevices, std::move(devices), "The capture devices");
}
void ApplicationContext::setOutputDevices(std::shared_ptr<const OutputDeviceResolver> devices) {
    setBeforeStartUp(startedUp_, given_.outputDevices, std::move(devices), "The output devices");
}

void ApplicationContext::install(std::shared_ptr<Dovovo6Store> store) {
    refuseOnceStarted(startedUp_, "The application store");
    installStore(std::move(store));
}

void ApplicationContext::installStore(std::shared_ptr<Dovovo6Store> store) {
    optionalStore_ = store;
    optionalStorePublisher.send(optionalStore_);
    listenerCancellable_.cancel();
    if (!store) return;
    auto* self = this;
    std::weak_ptr<Dovovo6Store> weak = store;
    listenerCancellable_ = store->stateChanged.publisher()
                               .map([](const Dovovo6State& s) { return s.presets.selectedPreset(); })
                               .removeDuplicates()
                               .sink([self](const std::optional<Preset>& preset) {
                                   if (self->selectedPresetChanged.value() != preset)
                                       self->selectedPresetChanged.send(preset);
                               });
}

ViewSizeComputationService* ApplicationContext::viewSizeService() const {
    return optionalStore_.get();
}

std::shared_ptr<ObservableValue<V6VideoRecordingState>> ApplicationContext::recordingStateObservable() const {
    if (!recordingStore_) return nullptr;
    return ObservablePublisher<V6VideoRecordingState>::make(
        recordingStore_->currentRecordingState.publisher().removeDuplicates(),
        recordingStore_->currentRecordingState.value());
}

void ApplicationContext::reset() {
    listenerCancellable_.cancel();
    feeds_.clear();
    if (highlighterConnected_) highlighter_->connect({}, {});
    highlighterConnected_ = false;
    if (optionalStore_) optionalStore_->setViewRectProvider({});
    rendering_.reset();
    recordingHistory_.reset();
    recordingStore_.reset();
    optionalStore_.reset();
    optionalStorePublisher.send(nullptr);
    if (selectedPresetChanged.value()) selectedPresetChanged.send(std::nullopt);
    appState_.reset();
    appDelegate = nullptr;
    launchExtrasRuns_ = 0;
    appStartupComplete.send(false);
    doing_ = false;
    done_ = false;
    startedUp_ = false;
}

void ApplicationContext::completeStartUp() {
    if (done_ || doing_) return;
    doing_ = true;
    if (appDelegate) appDelegate->setupStateAndListeners();
    QTR_LOG_INFO(loggers::app(), "App init done & is ready to show it's UI");
    appStartupComplete.send(true);
    done_ = true;
}

}  // namespace dovovo
