#include "Dovovo6/Windows/MainWindow/HelpMenuCommands.h"

#include <QPointer>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/App/ClockMoviePlayer.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Windows/AudioDiagnosticWindow.h"
#include "Dovovo6/Windows/FeedbackView.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

// Starts the renderer's test in `mode` when none runs, else stops the running one, whatever
// it is. Nothing without a renderer. The test works on the context's stores.
void startOrStopContinuousTest(const ApplicationContext& context, ContinuousTestMode mode) {
    auto rendering = context.rendering();
    auto renderer = rendering && rendering->hasState() ? rendering->getState().rendererForPreset : nullptr;
    if (!renderer) return;
    ContinuousTestStores stores{context.optionalStore(), context.optionalGlobalRecordingStore(),
                                ClockMoviePlayer::continuousTestMovie(context.clockMovieFolder)};
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<RendererForPreset> renderer, ContinuousTestMode mode,
                                    ContinuousTestStores stores) -> qtr::Task<void> {
        if (renderer->isContinuousTestMode().isIdle())
            co_await RendererForPreset::startContinuousTesting(renderer, mode, std::move(stores));
        else
            co_await RendererForPreset::stopContinuousTesting(renderer);
    }(std::move(renderer), std::move(mode), std::move(stores)));
}

// Starts the stress test when it is not running (its failure to start is logged), else
// stops it now; a stop that fails is logged and leaves the test running.
void startOrStopStressTest(const ApplicationContext& context) {
    auto* delegate = context.appDelegate;
    if (!AppDelegate::isStressTesting) {
        QPointer<AppDelegate> target(delegate);
        qtr::spawn(qtr::mainQueue(), [](QPointer<AppDelegate> delegate) -> qtr::Task<void> {
            if (!delegate) co_return;
            auto started = co_await qtr::attempt([&] { return delegate->startStressTest(); });
            if (!started) QTR_LOG_ERROR(loggers::app(), "Cannot start stress test: {}", started.errorMessage());
        }(target));
    } else if (delegate) {
        try {
            delegate->stopStressTest();
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(loggers::app(), "Failed to stop stress test: {}", e.what());
        }
    }
}

}  // namespace

HelpMenuCommands helpMenuCommands(const ApplicationContext& context) {
    const ApplicationContext* c = &context;
    HelpMenuCommands commands;
    commands.sendFeedback = [c] { showFeedbackWindow(c->optionalStore()); };
    commands.showAudioDiagnostic = [c] { AudioDiagnosticWindow::shared().show(c->appState(), c->actors); };
    commands.toggleTransformDebug = [c] {
        if (auto s = c->appState()) s->setShowTransformDebug(!s->showTransformDebug());
    };
    commands.toggleDebugLayers = [c] {
        auto s = c->appState();
        if (!s) return;
        s->setShowDebugLayerInfo(!s->showDebugLayerInfo());
        QTR_LOG_INFO(loggers::app(), "Show View Debug Info: {}", s->showDebugLayerInfo() ? "true" : "false");
    };
    commands.showCountdown = [c] {
        if (auto* delegate = c->appDelegate) delegate->doCountdown();
    };
    commands.stressTest = [c] { startOrStopStressTest(*c); };
    commands.continuousTest = [c](const ContinuousTestMode& mode) { startOrStopContinuousTest(*c, mode); };
    return commands;
}

}  // namespace dovovo
