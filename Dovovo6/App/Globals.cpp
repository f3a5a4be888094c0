#include "Dovovo6/App/Globals.h"

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Middleware/ApplicationStore.h"
#include "Dovovo6/Renderer/Rendering.h"
#include "QTRShared2/AskPermissions/AskPermission.h"

namespace dovovo {

namespace {
Globals::RendererFactory& factorySlot() {
    static Globals::RendererFactory factory;
    return factory;
}
bool isBusy(RecordingStatus s) {
    return s == RecordingStatus::countdown || s == RecordingStatus::starting || s == RecordingStatus::recording ||
           s == RecordingStatus::paused;
}
}  // namespace

Globals& Globals::shared() {
    static Globals globals;
    return globals;
}

void Globals::setRendererFactory(RendererFactory factory) { factorySlot() = std::move(factory); }

void Globals::startUp() {
    if (optionalStore) return;
    ApplicationStoreOptions storeOptions;
    storeOptions.accessibilityGranted = qtr::AccessibilityPermissions::isGrantedPublisher();
    optionalStore = makeApplicationStore({}, std::move(storeOptions));
    optionalGlobalRecordingStore = std::make_shared<V6VideoRecordingStore>();
    recordingHistory = std::make_shared<RecordingHistoryStore>();

    // What the rendering owner follows.
    auto isRecording = std::make_shared<qtr::rx::CurrentValueSubject<bool>>(false);
    auto currentPreset =
        std::make_shared<qtr::rx::CurrentValueSubject<std::optional<Preset>>>(optionalStore->getState().presets.selectedPreset());
    feeds_.push_back(optionalGlobalRecordingStore->currentRecordingState.sink(
        [isRecording](const V6VideoRecordingState& s) {
            if (isRecording->value() != isBusy(s.recordingState)) isRecording->send(isBusy(s.recordingState));
        }));
    feeds_.push_back(optionalStore->stateChanged.sink([currentPreset](const Dovovo6State& s) {
        auto selected = s.presets.selectedPreset();
        if (currentPreset->value() != selected) currentPreset->send(selected);
    }));
    RenderingExternals externals{isRecording->publisher(), currentPreset->publisher(), appStartupComplete.publisher(),
                                 [](Preset preset) -> qtr::Task<std::shared_ptr<RendererForPreset>> {
                                     auto factory = factorySlot();
                                     if (!factory) throw RendererSetupError("No preset renderer is installed");
                                     co_return co_await factory(std::move(preset));
                                 }};
    // The subjects live as long as the feeds that hold them.
    feeds_.push_back(qtr::rx::Cancellable([isRecording, currentPreset] {}));
    rendering = std::make_shared<RenderingStore>(GlobalRenderingState(std::move(externals)));
    optionalStore->setRenderingStore(rendering);
}

void Globals::reset() {
    feeds_.clear();
    rendering.reset();
    recordingHistory.reset();
    optionalGlobalRecordingStore.reset();
    optionalStore.reset();
    appDelegate = nullptr;
    appStartupComplete.send(false);
}

void Startup::setupGlobals() {
    static bool done = false;
    if (done) return;
    done = true;
    if (auto* delegate = Globals::shared().appDelegate) delegate->setupStateAndListeners();
    QTR_LOG_INFO(loggers::app(), "App init done & is ready to show it's UI");
    Globals::shared().appStartupComplete.send(true);
}

}  // namespace dovovo
