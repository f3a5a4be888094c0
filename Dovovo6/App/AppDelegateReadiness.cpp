// The application delegate's wait for the first right picture after launch: the renderer's
// first layout of a non-zero size and the interface's sizes (or a simple preset, or the
// time-out), then one forced layout and render and the start-up's completion.
#include "Dovovo6/App/AppDelegate.h"

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Rendering/RecordingRenderer.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/TimerService.h"

namespace dovovo {

using namespace std::chrono_literals;

void AppDelegate::listenForRenderAndLayoutStartupThenForceARelayout() {
    auto& clock = context_.shellExecutor();
    readinessStart_ = clock.timers().now();
    readinessTimer_ = qtr::Timer::repeating(clock, 250ms, [this] { checkReadiness(); });
    readinessSpan_ = ManualTracingSpan::start(TracingSwitch::emitTracing, "waitingForReadyness");
    if (auto store = context_.optionalStore())
        readinessStateSubscription_ = store->stateChanged.sink([this](const Dovovo6State&) {
            qtr::mainQueue().post([this, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.lock() && readinessTimer_) checkReadiness();
            });
        });
    // Every input starts from its current value, so the time-out always fires.
    checkReadiness();
}

void AppDelegate::checkReadiness() {
    if (!readinessTimer_) return;
    auto store = context_.optionalStore();
    const auto state = store ? store->optionalState() : std::nullopt;
    bool rendererReady = false;
    auto renderer = currentRenderer();
    if (auto side = recordingSide(renderer)) {
        auto sub = side->nonZeroLayoutPerformed().sink([&](bool v) { rendererReady = v; });
    }
    bool uiReady = false;
    PresetMode mode = PresetMode::advanced;
    if (state) {
        const auto& ui = state->ui;
        uiReady = (ui.currentViewCanvasSizeInPoints.width != 0 || ui.currentViewCanvasSizeInPoints.height != 0) &&
                  (ui.currentRenderSizeInPixels.width != 0 || ui.currentRenderSizeInPixels.height != 0);
        if (auto selected = state->presets.selectedPreset()) mode = selected->mode;
    }
    const bool timedOut =
        (context_.shellExecutor().timers().now() - readinessStart_) > std::int64_t(hooks_.readinessTimeoutMilliseconds) * 1'000'000;
    const bool ready = timedOut || mode == PresetMode::simple || (rendererReady && uiReady);
    const auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
    const auto description = "READY: " + b(ready) + " - renderer: " + b(rendererReady) + ", ui: " + b(uiReady) +
                             ", timed out: " + b(timedOut) + ", mode: " + rawValue(mode);
    if (description == lastReadiness_) return;
    lastReadiness_ = description;
    QTR_LOG_DEBUG(loggers::app(), "readiness: {})", description);
    auto span = readinessSpan_;
    if (span) span->addEvent("received readiness: " + description);
    if (!ready) return;
    QTR_LOG_INFO(loggers::app(), "Renderer & UI are now ready!");
    if (auto side = recordingSide(renderer)) {
        if (span) span->addEvent("forceDetermineUIFramesAndRenderFramePlease");
        qtr::spawn(qtr::mainQueue(), side->forceLayoutAndRender());
    } else {
        if (span) span->addEvent("No rendererForPreset!");
        QTR_LOG_AT(loggers::app(), ::qtr::log::Level::emergency, "No rendererForPreset, can't force a layout! Initial UI won't be up to date");
    }
    if (span) span->addEvent("Dispatch startupComplete(true)");
    readinessTimer_.reset();
    readinessStateSubscription_.cancel();
    if (store) store->dispatch(UIAction(UIAction::StartupComplete{true}));
    if (span) span->end();
    readinessSpan_.reset();
    emit startupCompleted();
}

}  // namespace dovovo
