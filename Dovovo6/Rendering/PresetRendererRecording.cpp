// The recording side of the preset renderer: start, stop, countdown, pause and resume, and
// what it does with the writer's reports (audit log, error counting, rate adaptation,
// analytics, the end of a recording).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include <QGuiApplication>
#include <QUrl>
#include <QWindow>

#include "Dovovo6/Recording/ConductorAudioFeed.h"
#include "Dovovo6/Recording/RecordingLogging.h"
#include "Dovovo6/Recording/RepeatingTimer.h"
#include "Dovovo6/Recording/V6Filenaming.h"
#include "Dovovo6/Extensions/FolderValidation.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models2/Keypress/KeypressStore.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Settings/Preferences.h"
#include "QTRShared2/Extensions/StringExtensions.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Utils/Statistics.h"

namespace dovovo {

namespace {
using Flag = RecordingAudioEntry::Flag;
using recording::appLog;
using recording::videoLog;

std::string dateDescription(std::chrono::system_clock::time_point when) {
    const auto t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

std::chrono::system_clock::time_point fromReferenceSeconds(double seconds) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds + coding::kSecondsFrom1970To2001)));
}


// Miniaturises (or brings back) the application's windows whose titles begin with
// "Dovovo". The control panel is left alone both ways: it is the floating window the
// recording is driven from and it cannot be minimised. Only windows on screen are
// minimised: a closed window is not brought up minimised (nor shown again at the stop).
void setApplicationWindowsHidden(bool hidden) {
    if (!qApp) return;
    qtr::mainQueue().post([hidden] {
        for (auto* window : QGuiApplication::topLevelWindows()) {
            const auto title = window->title();
            if (!title.startsWith("Dovovo") || title.startsWith("Dovovo v6 Control Panel")) continue;
            if (hidden) {
                if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized)) window->showMinimized();
            } else if (window->windowStates() & Qt::WindowMinimized) {
                window->showNormal();
            }
        }
    });
}
}  // namespace

std::shared_ptr<V6VideoWriter> PresetRenderer::recorder() const {
    std::lock_guard lock(recordingMutex_);
    return recorder_;
}

std::shared_ptr<RecordingAuditLog> PresetRenderer::auditLog() const {
    std::lock_guard lock(recordingMutex_);
    return auditLog_;
}

std::optional<Preset> PresetRenderer::selectedPreset() const { return store_->getState().presets.selectedPreset(); }

void PresetRenderer::audit(std::string message, std::string name, RecordingAudioEntry::Flag flag, MediaTime absoluteTime,
                           std::optional<MediaTime> retimedTime) {
    if (auto log = auditLog()) log->append(std::move(message), std::move(name), flag, absoluteTime, retimedTime);
}

void PresetRenderer::showAlert(const std::string& title, const std::string& text) {
    QTR_LOG_ERROR(videoLog(), "{}: {}", title, text);
    if (env_.alert) env_.alert(title, text);
}

void PresetRenderer::sendAnalytics(const std::string& name, const AnalyticsParameters& parameters) {
    QTR_LOG_INFO(appLog(), "Analytics event {}: {}", name, analyticsJSON(parameters));
    if (env_.analyticsEvent) env_.analyticsEvent(name, parameters);
}

void PresetRenderer::setFrameRateLimit(double limit) {
    if (!std::isfinite(limit) || limit < 1) limit = 1;
    frameRateLimit_.store(limit);
    rateLimiter_.setLimit(limit);
    limitedRates_.send(limitedRate(selectedPreset(), limit));
}

void PresetRenderer::cancelRecordingTimers() {
    qtr::rx::Cancellable autoStop, rate;
    frameGridRate_.store(0);
    periodicRenderer_->stopFrameGrid();
    if (pacedByRecording_.exchange(false)) {
        // Capture frames drive the renders again, under the preset's own cap.
        if (auto preset = selectedPreset())
            periodicRenderer_->setMaxRenderFPS(std::min(63.0, preset->renderSettings.videoSettings.targetFrameRate()));
    }
    {
        std::lock_guard lock(recordingMutex_);
        autoStop = std::move(autoStopTimer_);
        autoStopTick_ = nullptr;
        rate = std::move(rateTimer_);
    }
}

void PresetRenderer::resetAfterRecording() {
    setFrameRateLimit(kRateLimit);
    std::shared_ptr<V6VideoRecordingStore> store;
    {
        std::lock_guard lock(recordingMutex_);
        store = recordingStore_;
    }
    if (store) store->dispatch(V6RecordingAction(V6RecordingAction::ResetTimeVariables{}));
}

double PresetRenderer::elapsedRecordingSeconds() const {
    std::shared_ptr<V6VideoRecordingStore> store;
    {
        std::lock_guard lock(recordingMutex_);
        store = recordingStore_;
    }
    if (!store) return -1.0;
    const double seconds = store->getState().elapsedRecordingTime().seconds();
    return std::isfinite(seconds) ? seconds : -1.0;
}

// ---------------------------------------------------------------- countdown, pause, resume

qtr::Task<void> PresetRenderer::enterCountdown(std::shared_ptr<V6VideoRecordingStore> store) {
    {
        std::lock_guard lock(recordingMutex_);
        recordingStore_ = store;
    }
    if (store) store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::countdown}));
    co_return;
}

qtr::Task<void> PresetRenderer::pauseRecording() {
    const double now = hostSeconds();
    auto writer = recorder();
    if (writer) writer->pauseInfo.pause(now);
    auto& keys = KeypressStore::shared();
    auto info = keys.pauseInfo();
    applyPause(info, now);
    keys.setPauseInfo(info);
    std::shared_ptr<V6VideoRecordingStore> store;
    {
        std::lock_guard lock(recordingMutex_);
        store = recordingStore_;
    }
    if (!store) co_return;
    store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::paused}));
    store->dispatch(V6RecordingAction(V6RecordingAction::RecordingPaused{}));
}

qtr::Task<void> PresetRenderer::resumeRecording() {
    const double now = hostSeconds();
    auto writer = recorder();
    std::optional<PauseInfo> total;
    if (writer) total = writer->pauseInfo.resume(now);
    auto& keys = KeypressStore::shared();
    auto info = keys.pauseInfo();
    applyResume(info, now);
    info.isPaused = false;
    keys.setPauseInfo(info);
    std::shared_ptr<V6VideoRecordingStore> store;
    {
        std::lock_guard lock(recordingMutex_);
        store = recordingStore_;
    }
    if (!store) co_return;
    store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::recording}));
    if (total)
        store->dispatch(V6RecordingAction(
            V6RecordingAction::RecordingResumed{MediaTime::fromSeconds(total->totalPauseTime).convertScale(1000)}));
}

// ---------------------------------------------------------------- start

qtr::Task<void> PresetRenderer::startRecording(std::shared_ptr<V6VideoRecordingStore> store,
                                               std::function<void()> pleaseStopRecording) {
    auto self = shared_from_this();
    std::weak_ptr<PresetRenderer> weak = self;
    auto& prefs = Preferences::shared();
    auto scheduler = env_.recordingScheduler ? env_.recordingScheduler : env_.scheduler;

    // Writer feedback starts afresh.
    writerFatalErrorCount_.store(0);
    abortRequested_.store(false);
    lastSeenRecordingStateSeconds_.store(-1);
    {
        std::lock_guard lock(recordingMutex_);
        writerNotReadyInputs_.clear();
        writerLastSawErrorAt_.reset();
        writerLastSawOKFrameAt_.reset();
        writerLastSawErrorRate_.clear();
        writerVideoRateMA_.clear();
        recordingStore_ = store;
        rateTimer_ = repeatEvery(scheduler, std::chrono::seconds(1), [weak] {
            if (auto s = weak.lock()) s->adaptRenderRateToWriter();
        });
    }
    // A start that does not get as far as a running writer leaves nothing behind: no
    // recorder, no timers, the store not recording.
    auto rollBack = [this, store] {
        cancelRecordingTimers();
        {
            std::lock_guard lock(recordingMutex_);
            recorder_.reset();
        }
        setFrameRateLimit(kRateLimit);
        if (store) {
            store->dispatch(V6RecordingAction(V6RecordingAction::ResetTimeVariables{}));
            store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
        }
    };

    const std::string preferred = qtr::expandingTildeInPath(prefs.recordingOutputFolderPath());
    auto preset = selectedPreset();
    if (!preset) {
        QTR_LOG_ERROR(videoLog(), "No preset! Can't start recording if we don't have a preset");
        rollBack();
        co_return;
    }
    if (prefs.createRecordingAuditLogs()) {
        std::lock_guard lock(recordingMutex_);
        auditLog_ = std::make_shared<RecordingAuditLog>();
    }
    audit("Writing to folder: " + preferred, "renderer", Flag::general);

    // The folder: the preference's, else the default one.
    std::string folder = preferred;
    std::optional<std::string> folderError;
    std::optional<std::uintmax_t> capacity;
    try {
        co_await validateCanWriteToFolder(preferred);
        std::error_code ec;
        const auto space = std::filesystem::space(preferred, ec);
        if (ec) throw std::runtime_error("Cannot read the free space of " + preferred + ": " + ec.message());
        capacity = space.available;
    } catch (const std::exception& e) {
        folderError = e.what();
    }
    if (folderError) {
        const std::string fallback = qtr::expandingTildeInPath(defaultRecordingFolderPath());
        std::optional<std::string> fallbackError;
        try {
            co_await validateCanWriteToFolder(fallback);
        } catch (const std::exception& e) {
            fallbackError = e.what();
        }
        if (fallbackError) {
            showAlert("Could not record",
                      "Could not create recording in " + preferred + "\nCould not record: " + *fallbackError);
            rollBack();
            co_return;
        }
        QTR_LOG_WARNING(videoLog(), "Recording folder {} cannot be used ({}); recording into {}", preferred, *folderError,
                        fallback);
        prefs.setRecordingOutputFolderPath(fallback);
        folder = fallback;
        showAlert("Recording into the default folder", "The recording folder " + preferred + " cannot be used (" +
                                                           *folderError + "). This recording is saved in " + fallback +
                                                           ", which is now the recording folder.");
    } else if (capacity) {
        audit("Available capacity: " + doubleText(static_cast<double>(*capacity) / 1024.0 / 1024.0) + " Mb", "recording",
              Flag::heading);
    }

    // The automatic end.
    std::optional<double> endDate = preset->renderSettings.timerSettings.end.targetDate(secondsSinceReferenceDate());
    if (endDate) {
        audit("Will automatically end at: " + dateDescription(fromReferenceSeconds(*endDate)), "recording", Flag::heading);
        if (store) store->dispatch(V6RecordingAction(V6RecordingAction::SetAutomaticEndTime{fromReferenceSeconds(*endDate)}));
    }
    haveReceivedFirstVideoFrame_.store(false);
    haveAutoStoppedRecording_.store(false);

    std::optional<qtr::NamedClock> clock;
    if (prefs.correctAudioDrift()) clock = qtr::ClockState::globalClockState().findClockWithName("SCKit Audio");

    const auto& video = preset->renderSettings.videoSettings;
    std::string base = prefs.recordingBaseFilename();
    if (base.empty()) base = "Recording";
    const std::string path = V6Filenaming::uniqueRecordingPath(folder, base, video.fileExtensionForType());
    const bool roundWidth = prefs.makeWidthMultipleOf();
    audit("Make width multiple of " + std::to_string(prefs.makeWidthMultipleOfValue()) + ": " +
              (roundWidth ? "Enabled" : "Disabled"),
          "recording", Flag::heading);

    V6VideoWriterSettings settings;
    settings.path = path;
    settings.videoSettings = video;
    settings.recordAudio = preset->renderSettings.audioSettings.recordAudio;
    settings.roundToMultipleOf = roundWidth;
    settings.isAudioOnly = preset->isAudioOnly();
    settings.clockToSyncTo = clock;
    settings.frameSourceID = preset->id;
    auto writerEnv = env_.writer;
    writerEnv.periodicRenderer = periodicRenderer_;
    writerEnv.audio = env_.recordingAudio;
    if (!writerEnv.audio && env_.conductor) writerEnv.audio = std::make_shared<ConductorAudioFeed>(env_.conductor, env_.conductors);
    auto writer = V6VideoWriter::make(settings, writerEnv, std::weak_ptr<V6VideoWriterDelegate>(self));
    {
        std::lock_guard lock(recordingMutex_);
        recorder_ = writer;
    }
    const auto fragment = video.mediaFragmentSeconds(prefs.saveRecordingPeriodically(), prefs.saveRecordingPeriod());
    audit(std::string("Container type: ") + (video.recordingUseMp4() ? "mp4" : "mov") +
              ". Movie fragment possible: " + (video.isPeriodicSavingPossible() ? "yes" : "no"),
          "recording", Flag::heading);
    audit(fragment ? "Auto save fragment interval: " + doubleText(*fragment)
                   : std::string("Auto save fragment interval: None (not saving fragments)"),
          "recording", Flag::heading);
    if (store) store->dispatch(V6RecordingAction(V6RecordingAction::SetRecordingURL{path}));

    // While recording, the canvas is rendered on a fixed grid of the output rate (it draws
    // the newest picture of every layer) by the layer renderer's own clock thread, each frame
    // stamped with its slot: a still screen is still recorded, and a late render does not
    // cost a frame. Capture frames no longer trigger renders. The grid runs before the writer
    // takes frames, so its first frame is a grid frame too.
    if (!preset->isAudioOnly() && video.recordVideo()) {
        const double rate = std::max(1.0, limitedRate(preset, frameRateLimit_.load()));
        pacedByRecording_.store(true);
        periodicRenderer_->setMaxRenderFPS(63.0);
        frameGridRate_.store(rate);
        if (started_.load()) periodicRenderer_->startFrameGrid(rate);
    }
    std::exception_ptr startError;
    try {
        co_await writer->startWriting(fragment);
    } catch (...) {
        startError = std::current_exception();
    }
    if (startError) {
        const std::string text = recording::errorText(startError);
        QTR_LOG_ERROR(videoLog(), "Could not start the writer: {}", text);
        bool fileWasOurs = true;
        try {
            std::rethrow_exception(startError);
        } catch (const V6VideoWriter::VideoWriteError& e) {
            fileWasOurs = e.kind != V6VideoWriter::VideoWriteErrorKind::moviePathAlreadyExists;
        } catch (...) {
        }
        // The writer may have made the file before failing; a file that was there before
        // is never touched.
        try {
            co_await writer->stopWriting();
        } catch (...) {
        }
        if (fileWasOurs) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
        showAlert("Could not record", text);
        rollBack();
        co_return;
    }

    try {
        co_await preset->beginKeypressRecording();
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(appLog(), "Could not begin keypress recording: {}", e.what());
    }
    if (prefs.hideWhenRecording()) setApplicationWindowsHidden(true);

    {
        std::lock_guard lock(recordingMutex_);
        if (endDate) {
            autoStopEnd_ = fromReferenceSeconds(*endDate);
            const auto& end = preset->renderSettings.timerSettings.end;
            if (end.type == TimerInstruction::TimeType::afterDuration && end.durationComponents)
                autoStopAfter_ = end.durationComponents->approximateSeconds();
            else
                autoStopAfter_.reset();
            autoStopTick_ = [weak, pleaseStopRecording] {
                auto s = weak.lock();
                if (!s || s->haveAutoStoppedRecording_.load()) return;
                const auto now = std::chrono::system_clock::now();
                {
                    std::lock_guard lock(s->recordingMutex_);
                    if (!s->autoStopEnd_ || !(now > *s->autoStopEnd_)) return;
                }
                s->audit("Recording stopped automatically at: " + dateDescription(now), "recording", Flag::important);
                s->haveAutoStoppedRecording_.store(true);
                if (pleaseStopRecording) pleaseStopRecording();
            };
            autoStopScheduler_ = scheduler;
            autoStopTimer_ = repeatEvery(scheduler, std::chrono::seconds(1), autoStopTick_);
        }
    }
    const auto captureLayers = co_await preset->screenCaptureLayers();
    sendAnalytics("recording_started", recordingStartedParameters(*preset, store_->getState().presets, captureLayers));
}

// ---------------------------------------------------------------- stop

qtr::Task<std::optional<Recording>> PresetRenderer::stopRecording() {
    auto writer = recorder();
    if (!writer) {
        QTR_LOG_ERROR(videoLog(), "No recorder! Can't stop one, if we don't have one");
        co_return std::nullopt;
    }
    // Without a selected preset the file is still finished; only the captions need one.
    auto preset = selectedPreset();
    if (!preset) QTR_LOG_ERROR(videoLog(), "No preset! Stopping the recording without writing keypress subtitles");
    cancelRecordingTimers();
    QTR_LOG_INFO(videoLog(), "Finishing recording ...");
    std::exception_ptr stopError;
    try {
        co_await writer->stopWriting();
    } catch (...) {
        stopError = std::current_exception();
    }
    if (!stopError) {
        co_await writerDidFinish(false, std::nullopt);
    } else {
        showAlert("Could not stop the recording", recording::errorText(stopError));
    }
    if (preset) {
        std::exception_ptr captionError;
        try {
            co_await preset->writeKeypressSubtitles(writer->path());
        } catch (...) {
            captionError = std::current_exception();
        }
        if (captionError) showAlert("Could not write keypress subtitles", recording::errorText(captionError));
    }
    {
        std::lock_guard lock(recordingMutex_);
        if (recorder_ == writer) recorder_.reset();
    }
    setFrameRateLimit(kRateLimit);
    if (Preferences::shared().hideWhenRecording()) setApplicationWindowsHidden(false);
    Recording recording;
    recording.url = qtr::BookmarkedURL(QUrl::fromLocalFile(QString::fromStdString(writer->path())));
    recording.date = std::chrono::system_clock::now();
    recording.isAudioOnly = writer->settings().isAudioOnly || !writer->settings().videoSettings.recordVideo();
    QTR_LOG_INFO(videoLog(), "Stopped!");
    if (Preferences::shared().openInFinderAfterRecording() && env_.openRecording) {
        qtr::mainQueue().post([open = env_.openRecording, path = writer->path()] {
            QTR_LOG_INFO(videoLog(), "Opening up URL: {}", path);
            open(path);
        });
    }
    co_return recording;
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

// ---------------------------------------------------------------- writer reports

void PresetRenderer::writerWillStart() { QTR_LOG_DEBUG(videoLog(), "Writer will start"); }

void PresetRenderer::writerRecordingStateChanged(RecordingStatus status) {
    std::shared_ptr<V6VideoRecordingStore> store;
    {
        std::lock_guard lock(recordingMutex_);
        store = recordingStore_;
    }
    if (!store) return;
    // The recording's clock starts with its first written frame, and so does an end after
    // a duration: the movie lasts at least that long.
    if (status == RecordingStatus::recording && !store->getState().recordingStartedAtTime.isValid()) {
        store->dispatch(V6RecordingAction(V6RecordingAction::RecordingStartedAt{MediaTime::hostNow().convertScale(1000)}));
        std::optional<std::chrono::system_clock::time_point> end;
        {
            std::lock_guard lock(recordingMutex_);
            if (autoStopAfter_ && autoStopTick_ && autoStopScheduler_) {
                autoStopEnd_ = std::chrono::system_clock::now() +
                               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                   std::chrono::duration<double>(*autoStopAfter_));
                end = autoStopEnd_;
                // Ticks half a second off the whole seconds of the recording, so the stop
                // comes clearly after the end and not a whole second later.
                autoStopTimer_ = repeatEvery(autoStopScheduler_, std::chrono::seconds(1), autoStopTick_,
                                             std::chrono::milliseconds(500));
            }
        }
        if (end) store->dispatch(V6RecordingAction(V6RecordingAction::SetAutomaticEndTime{*end}));
    }
    store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{status}));
}

void PresetRenderer::writerStartedWriting(MediaTime at) {
    QTR_LOG_INFO(videoLog(), "Writer started writing at {}", at.seconds());
}

qtr::Task<void> PresetRenderer::writerWarmingUp(std::string name, MediaTime time) {
    audit("Warming up on frame", name, Flag::general, time);
    co_return;
}

qtr::Task<void> PresetRenderer::writerWarmupComplete(std::string name, MediaTime time) {
    audit("Warm up on '" + name + "' complete", name, Flag::warmUpComplete, time);
    co_return;
}

void PresetRenderer::requestAbort(std::string message) {
    auto writer = recorder();
    if (!writer || abortRequested_.exchange(true)) return;
    // Run on its own: the report that asks for it may come from inside the writer's buffer path.
    abortsInProgress_.fetch_add(1);
    qtr::spawn(qtr::globalQueue(), [](std::shared_ptr<PresetRenderer> self, std::shared_ptr<V6VideoWriter> w,
                                      std::string m) -> qtr::Task<void> {
        co_await w->abortWriting(std::move(m));
        self->abortsInProgress_.fetch_sub(1);
    }(shared_from_this(), std::move(writer), std::move(message)));
}

qtr::Task<void> PresetRenderer::writerHadError(std::string name, MediaTime time, AssetWriterStatus status,
                                               std::string message) {
    const int count = writerFatalErrorCount_.fetch_add(1) + 1;
    audit("Video writer seems to have an error: " + message + ". Status: " + statusText(status), name, Flag::important,
          time);
    // The user is told what went wrong last (a full disk names the movie's path).
    if (count > 10) requestAbort("more than 10 fatal errors - stopping write\nThe last one: " + message);
    co_return;
}

qtr::Task<void> PresetRenderer::writerWroteFirstFrame(std::string name, MediaTime absoluteTime, MediaTime retimedTime) {
    std::shared_ptr<V6VideoRecordingStore> store;
    {
        std::lock_guard lock(recordingMutex_);
        store = recordingStore_;
    }
    if (store) {
        const double elapsed = store->getState().elapsedRecordingTime().seconds();
        if (std::isfinite(elapsed)) {
            const auto whole = static_cast<std::int64_t>(elapsed);
            if (lastSeenRecordingStateSeconds_.exchange(whole) != whole)
                store->dispatch(V6RecordingAction(V6RecordingAction::KickMePlease{}));
        }
    }
    if (name == "video") {
        if (!haveReceivedFirstVideoFrame_.exchange(true))
            audit("First video frame was at absolute: " + doubleText(absoluteTime.seconds()) +
                      ", retimed: " + doubleText(retimedTime.seconds()),
                  "video", Flag::important, absoluteTime, retimedTime);
        writerVideoRate->anotherFrame();
        double average = 0;
        {
            std::lock_guard lock(recordingMutex_);
            writerVideoRateMA_.addSample(writerVideoRate->fps());
            writerLastSawOKFrameAt_ = hostSeconds();
            writerLastSawErrorRate_.addSample(0.0);
            average = writerVideoRateMA_.average();
        }
        qtr::Statistics::shared().addStatMilliseconds("Writer FPS", average);
    }
    audit("Wrote frame", name, Flag::general, absoluteTime, retimedTime);
    co_return;
}

qtr::Task<void> PresetRenderer::writerSkippedFrameWithoutRetimedTime(std::string name, MediaTime absoluteTime,
                                                                     RetimedTimeVerdict verdict) {
    audit("Skipped frame because there is no retimed frame time (" + describeRetimedTime(verdict) + ")", name,
          Flag::important, absoluteTime, verdict.time);
    co_return;
}

qtr::Task<void> PresetRenderer::writerSkippedFrame(std::string name, MediaTime absoluteTime, MediaTime retimedTime) {
    writerFatalErrorCount_.fetch_add(1);
    {
        std::lock_guard lock(recordingMutex_);
        writerLastSawErrorAt_ = hostSeconds();
        writerLastSawErrorRate_.addSample(1.0);
        writerNotReadyInputs_.insert(name);
    }
    audit("Skipped frame because " + name + " not ready", name, Flag::important, absoluteTime, retimedTime);
    co_return;
}

qtr::Task<void> PresetRenderer::writerSkippedBecauseWriterAsAWholeIsNotReady(std::string name, MediaTime time,
                                                                            AssetWriterStatus status) {
    audit("Skipped because writer (as a whole) not in 'write mode'. It's in mode: " + statusText(status), name,
          Flag::important, time);
    if (status != AssetWriterStatus::failed) co_return;
    std::string description = "<unknown error>", detail = "<no error>";
    if (auto writer = recorder()) {
        if (auto movie = writer->movieWriter()) {
            if (auto error = co_await movie->getError()) {
                description = error->description;
                detail = "code " + std::to_string(error->code) + ": " + error->description;
            }
        }
    }
    audit("Aborting because writer has failed: " + description + ", [" + detail + "]. Writer status: " +
              statusText(status),
          name, Flag::important, time);
    requestAbort("writerSkippedBecauseWriterAsAWholeIsNotReady saw a status of .failed. Error: " + description + ", " +
                 detail);
}

qtr::Task<void> PresetRenderer::writerRanOutOfABLSpace(MediaTime absoluteTime, std::optional<MediaTime> retimedTime) {
    QTR_LOG_ERROR(videoLog(),
                  "Ran out of buffers from the ABL pool, absolute time: {} [seconds: {}]. Unable to queue frame at this "
                  "time for conversion to CMSampleBuffer",
                  absoluteTime.description(), absoluteTime.seconds());
    audit("Ran out of ABLs (and skipped frame)", "audio", Flag::important, absoluteTime, retimedTime);
    co_return;
}

qtr::Task<void> PresetRenderer::writerAudioBacklog(double seconds) {
    audit("Audio waiting to be written: " + doubleText(seconds) + " s", "audio", Flag::important);
    co_return;
}

namespace {
// Writes `text` as a new file at `path`, only when nothing is there: into a file of our own
// beside it first, which then takes the name without replacing whatever may be there (a
// file of the user's, a link). Empty on success, else why nothing was written; every file
// that existed is left as it was, and our own file is gone again.
std::string writeReportWithoutReplacing(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    static std::atomic<unsigned> serial{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        const unsigned salt = std::random_device{}();
        temporary = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                               std::to_string(serial++) + "-" + std::to_string(salt) + ".part"))
                        .string();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
    }
    if (fd < 0) return "cannot create a file of its own in " + folder.string();
    auto abandon = [&](std::string why) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return why;
    };
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return abandon("cannot write " + path + ": " + std::strerror(n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 && errno != EINVAL) return abandon("cannot write " + path + ": " + std::strerror(errno));
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon("cannot write " + path + ": " + std::strerror(errno));
    // The name only when it is free.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return {};
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // A file system that cannot rename that way: a second name, which fails when taken.
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return {};
        }
        error = errno;
    }
    if (error == EEXIST) return abandon("something already exists at " + path + " and is left as it is");
    return abandon("cannot create " + path + ": " + std::strerror(error));
}
}  // namespace

qtr::Task<void> PresetRenderer::writerDidFinish(bool aborted, std::optional<std::string> message) {
    cancelRecordingTimers();
    auto& prefs = Preferences::shared();
    if (aborted) {
        if (auto preset = selectedPreset())
            sendAnalytics("recording_aborted", recordingEndedParameters(*preset, preset, elapsedRecordingSeconds(), message));
        showAlert("Recording aborted", message.value_or("Unknown reason"));
    }
    std::shared_ptr<V6VideoRecordingStore> store;
    {
        std::lock_guard lock(recordingMutex_);
        store = recordingStore_;
    }
    if (auto preset = selectedPreset(); preset && store)
        sendAnalytics("recording_completed",
                      recordingEndedParameters(*preset, preset, elapsedRecordingSeconds(), aborted ? message : std::nullopt));
    const bool openLog = prefs.openAuditLogsAfterRecording();
    const bool onlyIfImportant = openLog && prefs.openAuditLogsAfterRecordingOnlyIfImportantEvents();
    auto writer = recorder();
    if (!writer) co_return;
    if (auto log = auditLog()) {
        const auto reportPath = auditLogPathFor(writer->path());
        log->setDumpAllVideoFrames(prefs.dumpAllVideoFrameTimes());
        const auto text = log->report(reportPath);
        // A new file or none: an existing file under that name is never replaced or
        // removed, and a report that cannot be written completely is not left behind.
        if (const auto error = writeReportWithoutReplacing(reportPath, text); !error.empty()) {
            std::printf("Error writing audit log to disk: %s\n", error.c_str());
            std::fflush(stdout);
        } else if (openLog && !(onlyIfImportant && log->importantEntries().empty()) && env_.openFile) {
            env_.openFile(reportPath);
        }
    }
    {
        std::lock_guard lock(recordingMutex_);
        auditLog_.reset();
        // An aborted recording's writer goes with it; a stop releases it itself.
        if (aborted && recorder_ == writer) recorder_.reset();
    }
    resetAfterRecording();
}

// ---------------------------------------------------------------- rate adaptation

std::optional<double> PresetRenderer::adaptedRenderLimit(double errorRateAverage, std::optional<double> secondsSinceError,
                                                         double target) {
    const double r = std::clamp(std::isfinite(errorRateAverage) ? errorRateAverage : 0.0, 0.0, 1.0);
    if (!secondsSinceError) return std::nullopt;
    if (*secondsSinceError < 1.0) return target * std::max(1.0 - r, 0.75);
    if (*secondsSinceError > 1.0) return target + 1.0;
    return std::nullopt;
}

void PresetRenderer::adaptRenderRateToWriter() {
    double average = 0;
    std::optional<double> since;
    {
        std::lock_guard lock(recordingMutex_);
        average = writerLastSawErrorRate_.average();
        if (writerLastSawErrorAt_) since = hostSeconds() - *writerLastSawErrorAt_;
    }
    if (auto limit = adaptedRenderLimit(average, since, throttledRenderTarget_.load())) setFrameRateLimit(*limit);
    const double r = std::clamp(std::isfinite(average) ? average : 0.0, 0.0, 1.0);
    auto& stats = qtr::Statistics::shared();
    stats.addStatMilliseconds("Writer Error", std::abs(since.value_or(5.0)) < 1.0 ? 60.0 : 0.0);
    stats.addStatMilliseconds("Writer ErrRate", r * 60.0);
}

}  // namespace dovovo
