// The recording side of the preset renderer: each recording is a RecordingSession of its
// own, which the renderer makes and forwards to; the renderer itself only paces its renders
// for the recording and keeps the render-rate limit the session adapts.
#include <algorithm>
#include <cmath>

#include "Dovovo6/Audio/ConductorAudioFeed.h"
#include "Dovovo6/Audio/ConductorRecordingAudio.h"
#include "Dovovo6/Recording/RecordingLogging.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {
using recording::videoLog;
}  // namespace

void PresetRendererEnvironment::takeSoundFrom(const std::shared_ptr<GlobalAudioState>& audio) {
    conductor = [audio] { return audio->audioCoordinator(); };
    conductors = audio->audioCoordinatorPublisher();
    recordingAudio = std::make_shared<ConductorRecordingAudio>(audio);
}

std::optional<Preset> PresetRenderer::selectedPreset() const { return store_->getState().presets.selectedPreset(); }

QTRPresetsState PresetRenderer::presetsState() const { return store_->getState().presets; }

std::shared_ptr<RecordingSession> PresetRenderer::session() const {
    std::lock_guard lock(sessionMutex_);
    return session_;
}

std::shared_ptr<V6VideoWriter> PresetRenderer::recorder() const {
    auto s = session();
    return s ? s->writer() : nullptr;
}

std::shared_ptr<RecordingAuditLog> PresetRenderer::auditLog() const {
    auto s = session();
    return s ? s->auditLog() : nullptr;
}

int PresetRenderer::writerFatalErrorCount() const {
    auto s = session();
    return s ? s->writerFatalErrorCount() : 0;
}

bool PresetRenderer::abortInProgress() const {
    auto s = session();
    return s && s->abortInProgress();
}

void PresetRenderer::setFrameRateLimit(double limit) {
    if (!std::isfinite(limit) || limit < 1) limit = 1;
    frameRateLimit_.store(limit);
    rateLimiter_.setLimit(limit);
    limitedRates_.send(limitedRate(selectedPreset(), *store_->captureDeviceDirectory(), limit));
}

// While recording, the canvas is rendered on a fixed grid of the output rate by the layer
// renderer's own clock thread; capture frames no longer trigger renders.
void PresetRenderer::paceRendersForRecording(const Preset& preset) {
    const double rate = std::max(1.0, limitedRate(preset, *store_->captureDeviceDirectory(), frameRateLimit_.load()));
    pacedByRecording_.store(true);
    followCapturesRest();
    periodicRenderer_->setMaxRenderFPS(63.0);
    frameGridRate_.store(rate);
    if (started_.load()) periodicRenderer_->startFrameGrid(rate);
}

void PresetRenderer::stopPacingRenders() {
    frameGridRate_.store(0);
    periodicRenderer_->stopFrameGrid();
    if (pacedByRecording_.exchange(false)) {
        followCapturesRest();
        // Capture frames drive the renders again, under the preset's own cap.
        if (auto preset = selectedPreset())
            periodicRenderer_->setMaxRenderFPS(std::min(63.0, preset->renderSettings.videoSettings.targetFrameRate()));
    }
}

RecordingSessionEnvironment PresetRenderer::sessionEnvironment() const {
    RecordingSessionEnvironment env;
    env.scheduler = env_.recordingScheduler ? env_.recordingScheduler : env_.scheduler;
    env.writer = env_.writer;
    env.audio = env_.recordingAudio;
    if (!env.audio && env_.conductor) env.audio = std::make_shared<ConductorAudioFeed>(env_.conductor, env_.conductors);
    env.analyticsEvent = env_.analyticsEvent;
    env.alert = env_.alert;
    env.openFile = env_.openFile;
    env.openRecording = env_.openRecording;
    env.writerVideoRate = writerVideoRate;
    env.captureDevices = store_->captureDeviceDirectory();
    return env;
}

std::shared_ptr<RecordingSession> PresetRenderer::replaceSession(std::shared_ptr<V6VideoRecordingStore> store) {
    std::lock_guard lock(sessionMutex_);
    if (session_ && session_->writer()) {
        QTR_LOG_ERROR(videoLog(), "A recording runs already; it is stopped before another one starts");
        return nullptr;
    }
    session_ = RecordingSession::make(std::weak_ptr<RecordingSessionHost>(shared_from_this()), std::move(store),
                                      sessionEnvironment());
    return session_;
}

qtr::Task<void> PresetRenderer::enterCountdown(std::shared_ptr<V6VideoRecordingStore> store) {
    if (auto s = replaceSession(std::move(store))) co_await s->enterCountdown();
}

qtr::Task<void> PresetRenderer::startRecording(std::shared_ptr<V6VideoRecordingStore> store,
                                               std::function<void()> pleaseStopRecording) {
    // The session of the countdown goes on to record.
    auto s = session();
    if (!s || s->phase() != RecordingSession::Phase::countdown || s->store() != store) s = replaceSession(store);
    if (!s) co_return;
    co_await s->start(std::move(pleaseStopRecording));
}

std::optional<std::string> PresetRenderer::startFailure() const {
    auto s = session();
    return s ? s->startFailure() : std::nullopt;
}

qtr::Task<std::optional<Recording>> PresetRenderer::stopRecording() {
    auto s = session();
    if (!s) {
        QTR_LOG_ERROR(videoLog(), "No recorder! Can't stop one, if we don't have one");
        co_return std::nullopt;
    }
    co_return co_await s->stop();
}

qtr::Task<void> PresetRenderer::pauseRecording() {
    if (auto s = session()) co_await s->pause();
}

qtr::Task<void> PresetRenderer::resumeRecording() {
    if (auto s = session()) co_await s->resume();
}

qtr::Task<void> PresetRenderer::stopAndCleanup() {
    if (recorder()) co_await stopRecording();
    co_await teardown();
}

qtr::Task<void> PresetRenderer::forceLayoutAndRender() {
    co_await qtr::on(qtr::mainQueue());
    composition_->doLayoutSublayersOfRootLayer();
    const auto size = composition_->canvasSize();
    if (size.width > 0 && size.height > 0) nonZeroLayout_.send(true);
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Send Produce Frame Signal", std::nullopt,
                             [&] { produceFramePublisher_.send(false); });
}

}  // namespace dovovo
