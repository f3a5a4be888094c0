#include "Dovovo6/App/ApplicationContext.h"

#include <cstdio>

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
    if (!recordingHistory) recordingHistory = std::make_shared<RecordingHistoryStore>();
    if (!highlighter) highlighter = std::make_shared<PresetToHighlighterBridge>(Preferences::shared());
    if (!optionalStore) {
        ApplicationStoreOptions storeOptions;
        storeOptions.accessibilityGranted = qtr::AccessibilityPermissions::isGrantedPublisher();
        // Simple-mode layers whose device was missing are made once it appears.
        storeOptions.captureDeviceIDs = discoveredCaptureDeviceIDs(captureDevices.get());
        if (!discovery) discovery = LayerDiscovery::overFrameSources(highlighter, actors);
        storeOptions.discovery = discovery;
        storeOptions.nativeSizing = nativeSizing;
        storeOptions.captureDevices = captureDevices;
        storeOptions.outputDevices = outputDevices;
        storeOptions.simpleModeSynchronizer = simpleModeSynchronizer;
        storeOptions.runningApplicationsSink = runningApplicationsSink;
        if (!storeOptions.runningApplicationsSink) {
            // The running-applications monitor (started here) watches what the selected
            // preset's layers capture.
            if (!runningApplications) runningApplications = std::make_shared<RunningApplicationsMonitor>();
            runningApplications->startMonitor();
            storeOptions.runningApplicationsSink = [monitor = runningApplications](const std::set<std::string>& ids) {
                monitor->setIDsToMonitor(ids);
            };
        }
        auto store = makeApplicationStore({}, std::move(storeOptions));
        // Layers are placed on the screens connected when their action is reduced.
        store->setScreensProvider([] { return qtr::Screen::screens(); });
        install(std::move(store));
    }
    bool firstRun = false;
    if (!appState) {
        appState = std::make_shared<GlobalApplicationState>();
        firstRun = true;
    }
    if (!optionalGlobalRecordingStore) {
        optionalGlobalRecordingStore = std::make_shared<V6VideoRecordingStore>();
        firstRun = true;
    }

    // The on-screen highlighting asks the two stores (none once they are gone).
    // (The bridge lets go of this context when it is reset.)
    highlighter->connect(
        [this] () -> std::optional<bool> {
            if (!optionalStore || !optionalStore->hasState()) return std::nullopt;
            return optionalStore->getState().presets.selectedPreset().has_value();
        },
        [this] () -> std::optional<bool> {
            if (!optionalGlobalRecordingStore) return std::nullopt;
            return isRecordingStatusActive(optionalGlobalRecordingStore->currentRecordingState.value().recordingState);
        });
    highlighterConnected_ = true;

    if (!rendering) {
        auto externals = renderingExternalsForDovovo(*optionalGlobalRecordingStore, *optionalStore, feeds_);
        rendering = makeRenderingStore(std::move(externals), appStartupComplete.publisher(),
                                       [slot = rendererFactory_](Preset preset) -> qtr::Task<std::shared_ptr<RendererForPreset>> {
                                           auto factory = *slot;
                                           if (!factory) throw RendererSetupError("No preset renderer is installed");
                                           co_return co_await factory(std::move(preset));
                                       });
        optionalStore->setRenderingStore(rendering);
        // Where the canvas shows a layer: asked of the selected preset's renderer.
        std::weak_ptr<Dovovo6Store> weakStore = optionalStore;
        std::weak_ptr<RenderingStore> weakRendering = rendering;
        optionalStore->setViewRectProvider([weakStore, weakRendering](const Preset& preset, const PresetLayer& layer) {
            auto store = weakStore.lock();
            if (!store) return std::optional<qtr::Rect>();
            return viewRectForLayer(*store, weakRendering.lock().get(), preset, layer);
        });
    }
    if (!rendering) std::printf("BAD BUG!\n");
    if (firstRun && appDelegate) ++launchExtrasRuns_;
}

void ApplicationContext::install(std::shared_ptr<Dovovo6Store> store) {
    optionalStore = store;
    optionalStorePublisher.send(optionalStore);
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
    return optionalStore.get();
}

std::shared_ptr<ObservableValue<V6VideoRecordingState>> ApplicationContext::recordingStateObservable() const {
    if (!optionalGlobalRecordingStore) return nullptr;
    return ObservablePublisher<V6VideoRecordingState>::make(
        optionalGlobalRecordingStore->currentRecordingState.publisher().removeDuplicates(),
        optionalGlobalRecordingStore->currentRecordingState.value());
}

void ApplicationContext::reset() {
    listenerCancellable_.cancel();
    feeds_.clear();
    if (highlighterConnected_) highlighter->connect({}, {});
    highlighterConnected_ = false;
    if (optionalStore) optionalStore->setViewRectProvider({});
    rendering.reset();
    recordingHistory.reset();
    optionalGlobalRecordingStore.reset();
    optionalStore.reset();
    optionalStorePublisher.send(nullptr);
    if (selectedPresetChanged.value()) selectedPresetChanged.send(std::nullopt);
    appState.reset();
    appDelegate = nullptr;
    launchExtrasRuns_ = 0;
    appStartupComplete.send(false);
    doing_ = false;
    done_ = false;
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
