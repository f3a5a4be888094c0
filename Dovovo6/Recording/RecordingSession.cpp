#include "Dovovo6/Recording/RecordingSession.h"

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

#include <QUrl>

#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Timer/TimerSettings.h"
#include "Dovovo6/Models2/Keypress/KeypressStore.h"
#include "Dovovo6/Recording/RecordingLogging.h"
#include "Dovovo6/Recording/RecordingMemory.h"
#include "Dovovo6/Recording/RecordingProblems.h"
#include "Dovovo6/Recording/RepeatingTimer.h"
#include "Dovovo6/Recording/V6Filenaming.h"
#include "Dovovo6/Recording/WindowHiding.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Extensions/StringExtensions.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/DataFiles.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Utils/Statistics.h"
#include "QTRVideo2/Writing/VideoWriterErrors.h"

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

double referenceSeconds(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count() - coding::kSecondsFrom1970To2001;
}
}  // namespace

namespace {
// A writer's start failure in the person's words: the movie writer's own description (it
// names the file and the system's reason) when the failure carries one.
std::string startFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const qtr::platform::WriterException& e) {
        if (!e.error().description.empty()) return e.error().description;
    } catch (const qtr::VideoWriterError& e) {
        if (e.error() && !e.error()->description.empty()) return e.error()->description;
    } catch (...) {
    }
    return recording::errorText(error);
}

// Writes `text` as a new file at `path`, only when nothing is there: the whole writer's file
// takes the name without replacing whatever may be there (a file of the user's, a link).
// Empty on success, else why nothing was written; every file that existed is left as it was.
std::string writeReportWithoutReplacing(const std::string& path, const std::string& text) {
    const auto problem = qtr::writeWholeFile(path, text, {.onlyWhenFree = true});
    if (!problem) return {};
    const std::filesystem::path target(path);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    using Step = qtr::WholeFileProblem::Step;
    switch (problem->step) {
    case Step::create:
        if (problem->error == EEXIST) return "cannot create a file of its own in " + folder;
        return "cannot create a file in " + folder + ": " + problem->text();
    case Step::write: return "cannot write " + path + ": " + problem->text();
    case Step::place: break;
    }
    if (problem->error == EEXIST) return "something already exists at " + path + " and is left as it is";
    return "cannot create " + path + ": " + problem->text();
}
}  // namespace


std::shared_ptr<RecordingSession> RecordingSession::make(std::weak_ptr<RecordingSessionHost> host,
                                                         std::shared_ptr<V6VideoRecordingStore> store,
                                                         RecordingSessionEnvironment environment) {
    return std::shared_ptr<RecordingSession>(new RecordingSession(std::move(host), std::move(store), std::move(environment)));
}

RecordingSession::RecordingSession(std::weak_ptr<RecordingSessionHost> host, std::shared_ptr<V6VideoRecordingStore> store,
                                   RecordingSessionEnvironment environment)
    : host_(std::move(host)), store_(std::move(store)), env_(std::move(environment)) {
    if (!env_.scheduler) throw std::invalid_argument("A recording session needs a scheduler");
    if (!env_.folderPlaces) env_.folderPlaces = [] { return recordingFolderPlaces(); };
    if (!env_.captureDevices) env_.captureDevices = CaptureDeviceDirectory::none();
    if (!env_.hideWindows) {
        env_.hideWindows = setApplicationWindowsHidden;
        if (!env_.windowsGone) env_.windowsGone = applicationWindowsGone;
        if (!env_.keepWindowsInView)
            env_.keepWindowsInView = [](bool taking) {
                qtr::mainQueue().post([taking] { keepApplicationWindowsInView(taking); });
            };
    }
    if (!env_.keepWindowsInView) env_.keepWindowsInView = [](bool) {};
    if (!env_.windowsGone) env_.windowsGone = []() -> qtr::Task<void> { co_return; };
    if (!env_.hostSeconds) env_.hostSeconds = [] { return hostSeconds(); };
    if (!env_.wallClock) env_.wallClock = [] { return std::chrono::system_clock::now(); };
    if (!env_.writerVideoRate) env_.writerVideoRate = qtr::FPSCounter::make(1.0, std::nullopt, false);
}

RecordingSession::~RecordingSession() {
    qtr::rx::Cancellable tick;
    {
        std::lock_guard lock(mutex_);
        tick = std::move(tickTimer_);
    }
}

std::optional<Preset> RecordingSession::preset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

std::shared_ptr<V6VideoWriter> RecordingSession::writer() const {
    std::lock_guard lock(mutex_);
    return writer_;
}

std::shared_ptr<RecordingAuditLog> RecordingSession::auditLog() const {
    std::lock_guard lock(mutex_);
    return auditLog_;
}

KeypressStore& RecordingSession::keypresses() const {
    return env_.keypresses ? *env_.keypresses : KeypressStore::shared();
}

std::chrono::system_clock::time_point RecordingSession::wallNow() const { return env_.wallClock(); }
double RecordingSession::hostNow() const { return env_.hostSeconds(); }

void RecordingSession::audit(std::string message, std::string name, RecordingAudioEntry::Flag flag,
                             MediaTime absoluteTime, std::optional<MediaTime> retimedTime) {
    if (auto log = auditLog()) log->append(std::move(message), std::move(name), flag, absoluteTime, retimedTime);
}

void RecordingSession::showAlert(const std::string& title, const std::string& text) {
    QTR_LOG_ERROR(videoLog(), "{}: {}", title, text);
    if (env_.alert) env_.alert(title, text);
}

void RecordingSession::sendAnalytics(const std::string& name, const AnalyticsParameters& parameters) {
    QTR_LOG_INFO(appLog(), "Analytics event {}: {}", name, analyticsJSON(parameters));
    if (env_.analyticsEvent) env_.analyticsEvent(name, parameters);
}

double RecordingSession::elapsedRecordingSeconds() const {
    if (!store_) return -1.0;
    const double seconds = store_->getState().elapsedRecordingTime().seconds();
    return std::isfinite(seconds) ? seconds : -1.0;
}

// ---------------------------------------------------------------- the tick

void RecordingSession::startTicking(std::optional<qtr::Nanoseconds> firstDelay) {
    std::weak_ptr<RecordingSession> weak = weak_from_this();
    auto timer = repeatEvery(
        env_.scheduler, std::chrono::seconds(1),
        [weak] {
            if (auto self = weak.lock()) self->tick();
        },
        firstDelay);
    qtr::rx::Cancellable previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(tickTimer_);
        tickTimer_ = std::move(timer);
    }
}

void RecordingSession::endTimers() {
    qtr::rx::Cancellable tick;
    {
        std::lock_guard lock(mutex_);
        tick = std::move(tickTimer_);
        pleaseStop_ = nullptr;
    }
    if (pacing_.exchange(false))
        if (auto host = host_.lock()) host->stopPacingRenders();
}

void RecordingSession::tick() {
    ticks_.fetch_add(1);
    adaptRenderRate();
    if (store_) {
        // The recording's clock moves on in whoever shows it.
        const double elapsed =
            store_->getState().elapsedRecordingTime(MediaTime::fromSeconds(hostNow()).convertScale(1000)).seconds();
        if (std::isfinite(elapsed)) {
            const auto whole = static_cast<std::int64_t>(elapsed);
            if (lastSeenRecordingStateSeconds_.exchange(whole) != whole)
                store_->dispatch(V6RecordingAction(V6RecordingAction::KickMePlease{}));
        }
    }
    if (haveReceivedFirstVideoFrame_.load()) {
        double average = 0;
        {
            std::lock_guard lock(mutex_);
            writerVideoRateMA_.addSample(env_.writerVideoRate->fps());
            average = writerVideoRateMA_.average();
        }
        qtr::Statistics::shared().addStatMilliseconds("Writer FPS", average);
    }
    checkAutomaticStop();
}

void RecordingSession::checkAutomaticStop() {
    std::function<void()> pleaseStop;
    const auto now = wallNow();
    {
        std::lock_guard lock(mutex_);
        if (haveAutoStoppedRecording_.load() || !autoStopEnd_ || !(now > *autoStopEnd_)) return;
        pleaseStop = pleaseStop_;
    }
    audit("Recording stopped automatically at: " + dateDescription(now), "recording", Flag::important);
    haveAutoStoppedRecording_.store(true);
    if (pleaseStop) pleaseStop();
}

std::optional<double> RecordingSession::adaptedRenderLimit(double errorRateAverage,
                                                           std::optional<double> secondsSinceError, double target) {
    const double r = std::clamp(std::isfinite(errorRateAverage) ? errorRateAverage : 0.0, 0.0, 1.0);
    if (!secondsSinceError) return std::nullopt;
    if (*secondsSinceError < 1.0) return target * std::max(1.0 - r, 0.75);
    if (*secondsSinceError > 1.0) return target + 1.0;
    return std::nullopt;
}

void RecordingSession::adaptRenderRate() {
    auto host = host_.lock();
    if (!host) return;
    double average = 0;
    std::optional<double> since;
    {
        std::lock_guard lock(mutex_);
        average = writerLastSawErrorRate_.average();
        if (writerLastSawErrorAt_) since = hostNow() - *writerLastSawErrorAt_;
    }
    if (auto limit = adaptedRenderLimit(average, since, host->throttledRenderTarget())) host->setFrameRateLimit(*limit);
    const double r = std::clamp(std::isfinite(average) ? average : 0.0, 0.0, 1.0);
    auto& stats = qtr::Statistics::shared();
    stats.addStatMilliseconds("Writer Error", std::abs(since.value_or(5.0)) < 1.0 ? 60.0 : 0.0);
    stats.addStatMilliseconds("Writer ErrRate", r * 60.0);
}

// ---------------------------------------------------------------- countdown, pause, resume

qtr::Task<void> RecordingSession::enterCountdown() {
    phase_.store(Phase::countdown);
    if (store_) store_->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::countdown}));
    co_return;
}

qtr::Task<void> RecordingSession::pause() {
    const double now = hostNow();
    if (auto w = writer()) w->pauseInfo.pause(now);
    auto& keys = keypresses();
    auto info = keys.pauseInfo();
    applyPause(info, now);
    keys.setPauseInfo(info);
    if (!store_) co_return;
    store_->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::paused}));
    store_->dispatch(V6RecordingAction(V6RecordingAction::RecordingPaused{}));
}

qtr::Task<void> RecordingSession::resume() {
    const double now = hostNow();
    std::optional<PauseInfo> total;
    if (auto w = writer()) total = w->pauseInfo.resume(now);
    auto& keys = keypresses();
    auto info = keys.pauseInfo();
    applyResume(info, now);
    info.isPaused = false;
    keys.setPauseInfo(info);
    if (!store_) co_return;
    store_->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::recording}));
    if (total)
        store_->dispatch(V6RecordingAction(
            V6RecordingAction::RecordingResumed{MediaTime::fromSeconds(total->totalPauseTime).convertScale(1000)}));
}

// ---------------------------------------------------------------- start

void RecordingSession::rollBack() {
    endTimers();
    {
        std::lock_guard lock(mutex_);
        writer_.reset();
    }
    phase_.store(Phase::ended);
    if (auto host = host_.lock()) host->setFrameRateLimit(60.0);
    if (store_) {
        store_->dispatch(V6RecordingAction(V6RecordingAction::ResetTimeVariables{}));
        store_->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
    }
}

void RecordingSession::refuseStart(const std::string& why) {
    {
        std::lock_guard lock(mutex_);
        startFailure_ = why;
    }
    showAlert("Could not record", why);
    rollBack();
}

std::optional<std::string> RecordingSession::startFailure() const {
    std::lock_guard lock(mutex_);
    return startFailure_;
}

qtr::Task<bool> RecordingSession::start(std::function<void()> pleaseStop) {
    auto self = shared_from_this();
    auto& prefs = Preferences::shared();
    auto host = host_.lock();
    if (phase_.load() != Phase::idle && phase_.load() != Phase::countdown) {
        QTR_LOG_ERROR(videoLog(), "A recording session starts once; this one has already started");
        co_return false;
    }
    phase_.store(Phase::starting);

    // Writer feedback starts afresh.
    writerFatalErrorCount_.store(0);
    abortRequested_.store(false);
    lastSeenRecordingStateSeconds_.store(-1);
    {
        std::lock_guard lock(mutex_);
        pleaseStop_ = std::move(pleaseStop);
    }
    startTicking();

    auto preset = host ? host->selectedPreset() : std::nullopt;
    if (!preset) {
        QTR_LOG_ERROR(videoLog(), "No preset! Can't start recording if we don't have a preset");
        rollBack();
        co_return false;
    }
    {
        std::lock_guard lock(mutex_);
        preset_ = preset;
        if (prefs.createRecordingAuditLogs()) auditLog_ = std::make_shared<RecordingAuditLog>();
    }

    // The folder: the preference's, else the default one (the application checked before
    // the countdown; the folder may have gone since).
    const auto choice = co_await chooseRecordingFolder(env_.folderPlaces());
    audit("Writing to folder: " + choice.preferred, "renderer", Flag::general);
    if (!choice.usable()) {
        refuseStart("Could not create recording in " + choice.preferred +
                    "\nCould not record: " + choice.fallbackProblem.value_or("unknown error"));
        co_return false;
    }
    const std::string folder = choice.folder;
    if (choice.fellBack()) {
        QTR_LOG_WARNING(videoLog(), "Recording folder {} cannot be used ({}); recording into {}", choice.preferred,
                        *choice.problem, folder);
        showAlert("Recording into the default folder", "The recording folder " + choice.preferred + " cannot be used (" +
                                                           *choice.problem + "). This recording is saved in " + folder +
                                                           ", which is now the recording folder.");
    } else {
        std::error_code ec;
        const auto space = std::filesystem::space(folder, ec);
        if (!ec)
            audit("Available capacity: " + doubleText(static_cast<double>(space.available) / 1024.0 / 1024.0) + " Mb",
                  "recording", Flag::heading);
    }

    // The automatic end.
    std::optional<double> endDate = preset->renderSettings.timerSettings.end.targetDate(referenceSeconds(wallNow()));
    if (endDate) {
        audit("Will automatically end at: " + dateDescription(wallClockTime(*endDate)), "recording", Flag::heading);
        if (store_)
            store_->dispatch(V6RecordingAction(V6RecordingAction::SetAutomaticEndTime{wallClockTime(*endDate)}));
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
    settings.isAudioOnly = preset->isAudioOnly(*env_.captureDevices);
    settings.clockToSyncTo = clock;
    settings.frameSourceID = preset->id;
    auto writerEnv = env_.writer;
    if (host) writerEnv.periodicRenderer = host->recordedRenderer();
    writerEnv.audio = env_.audio;
    auto writer = V6VideoWriter::make(settings, writerEnv, std::weak_ptr<V6VideoWriterDelegate>(self));
    {
        std::lock_guard lock(mutex_);
        writer_ = writer;
    }
    const auto fragment = video.mediaFragmentSeconds(prefs.saveRecordingPeriodically(), prefs.saveRecordingPeriod());
    audit(std::string("Container type: ") + (video.recordingUseMp4() ? "mp4" : "mov") +
              ". Movie fragment possible: " + (video.isPeriodicSavingPossible() ? "yes" : "no"),
          "recording", Flag::heading);
    audit(fragment ? "Auto save fragment interval: " + doubleText(*fragment)
                   : std::string("Auto save fragment interval: None (not saving fragments)"),
          "recording", Flag::heading);
    if (store_) store_->dispatch(V6RecordingAction(V6RecordingAction::SetRecordingURL{path}));

    // While recording, the canvas is rendered on a fixed grid of the output rate (it draws
    // the newest picture of every layer), each frame stamped with its slot: a still screen
    // is still recorded, and a late render does not cost a frame. The grid runs before the
    // writer takes frames, so its first frame is a grid frame too.
    if (host && !preset->isAudioOnly(*env_.captureDevices) && video.recordVideo()) {
        pacing_.store(true);
        host->paceRendersForRecording(*preset);
    }
    // Our windows go before the writer takes its first picture, and it waits until they are
    // off the screen: a compositing window manager animates a minimised window away. The
    // grid runs meanwhile, so that the newest pictures it draws are the screen's without them.
    const bool hidWindows = prefs.hideWhenRecording();
    if (hidWindows) env_.hideWindows(true);
    else env_.keepWindowsInView(true);
    // Said now, not when the writer begins: the wait can take seconds, and whoever asks
    // meanwhile (the bus, the menus) is told that a take is starting. Said after the windows
    // were sent away, so that what shows for the take (the control panel) comes after the
    // walk that decides who has the keyboard.
    if (store_) store_->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::starting}));
    if (hidWindows) co_await env_.windowsGone();
    std::exception_ptr startError;
    try {
        co_await writer->startWriting(fragment);
    } catch (...) {
        startError = std::current_exception();
    }
    if (startError) {
        // Memory or a thread that could not be had (an encoder that could not open for want
        // of it) is said as such; any other failure (a full disk, the folder gone) in its own
        // words. The library's words are in the log.
        QTR_LOG_ERROR(videoLog(), "Could not start the writer: {}", recording::errorText(startError));
        const std::string text =
            isShortageError(startError) ? notEnoughMemoryToRecordText({}) : startFailureText(startError);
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
        if (hidWindows) env_.hideWindows(false);
        else env_.keepWindowsInView(false);
        refuseStart(text);
        co_return false;
    }

    try {
        co_await preset->beginKeypressRecording(keypresses());
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(appLog(), "Could not begin keypress recording: {}", e.what());
    }

    if (endDate) {
        std::lock_guard lock(mutex_);
        autoStopEnd_ = wallClockTime(*endDate);
        const auto& end = preset->renderSettings.timerSettings.end;
        if (end.type == TimerInstruction::TimeType::afterDuration && end.durationComponents)
            autoStopAfter_ = end.durationComponents->approximateSeconds();
        else
            autoStopAfter_.reset();
    }
    // An abort may have ended the recording during the start (the warm-up's watchdog).
    auto expected = Phase::starting;
    phase_.compare_exchange_strong(expected, Phase::recording);
    const auto captureLayers = co_await preset->screenCaptureLayers();
    sendAnalytics("recording_started",
                  recordingStartedParameters(*preset, host ? host->presetsState() : QTRPresetsState{}, captureLayers));
    co_return true;
}

// ---------------------------------------------------------------- stop and abort

qtr::Task<std::optional<Recording>> RecordingSession::stop() {
    auto w = writer();
    if (!w) {
        QTR_LOG_ERROR(videoLog(), "No recorder! Can't stop one, if we don't have one");
        co_return std::nullopt;
    }
    auto preset = this->preset();
    endTimers();
    QTR_LOG_INFO(videoLog(), "Finishing recording after {:.3f} s ...", elapsedRecordingSeconds());
    std::exception_ptr stopError;
    try {
        co_await w->stopWriting();
    } catch (...) {
        stopError = std::current_exception();
    }
    if (!stopError && w->keptNoMovie()) {
        // No movie was kept (stopped before the first picture, nothing in the file, the
        // movie removed): the writer ended the recording as failed through writerDidFinish
        // (the alert, the events, the windows, the writer released). There is no movie to
        // caption and nothing for the history.
        phase_.store(Phase::ended);
        QTR_LOG_INFO(videoLog(), "Stopped without a movie");
        co_return std::nullopt;
    }
    if (!stopError) {
        co_await writerDidFinish(false, std::nullopt);
    } else {
        // Told by its cause, as an abort is; the movie kept what reached it.
        std::string text = recording::errorText(stopError);
        if (auto movie = w->movieWriter())
            if (auto error = co_await movie->getError(); error && !error->description.empty())
                text = movieFailureText(*error);
        QTR_LOG_ERROR(videoLog(), "The movie could not be finished: {}", recording::errorText(stopError));
        showAlert("Could not stop the recording", text);
    }
    // The picture is whole; the person learns which input gave nothing, once the windows are
    // back, and in the history.
    std::string problem, note, problemTitle = kNoSoundTitle;
    const bool inputsKnown = preset && env_.captureDevices;
    const auto soundInputs = inputsKnown ? soundInputNames(*preset, *env_.captureDevices) : std::vector<std::string>{};
    if (w->soundNeverCame() && inputsKnown && soundInputs.empty()) {
        // A preset without a sound input has only the mix's own silence to give, which a
        // short take can end before: nothing the person chose was lost, and nothing is said.
        QTR_LOG_INFO(videoLog(), "The take ended before the mix's silence came; the preset records no sound input");
    } else if (w->soundNeverCame()) {
        problem = noSoundText(soundInputs);
        note = noSoundNote(soundInputs);
    } else if (env_.audio) {
        // The mix came, but a microphone in it may have given nothing all along.
        std::map<std::string, std::uint64_t> atStart;
        {
            std::lock_guard lock(mutex_);
            atStart = microphoneFramesAtStart_;
        }
        const auto ofTheTake = preset && env_.captureDevices ? microphoneNames(*preset, *env_.captureDevices)
                                                             : std::vector<std::string>{};
        if (const auto silent = microphonesThatGaveNothing(atStart, env_.audio->microphoneFramesCaptured(), ofTheTake);
            !silent.empty()) {
            QTR_LOG_ERROR(videoLog(), "Microphones that captured nothing during the recording: {}", silent.size());
            problem = silentMicrophonesText(silent);
            note = noSoundNote(silent);
            problemTitle = kSilentMicrophoneTitle;
        }
    }
    if (preset) {
        std::exception_ptr captionError;
        try {
            co_await preset->writeKeypressSubtitles(w->path(), keypresses());
        } catch (...) {
            captionError = std::current_exception();
        }
        if (captionError) showAlert("Could not write keypress subtitles", recording::errorText(captionError));
    }
    {
        std::lock_guard lock(mutex_);
        if (writer_ == w) writer_.reset();
    }
    phase_.store(Phase::ended);
    if (auto host = host_.lock()) host->setFrameRateLimit(60.0);
    if (Preferences::shared().hideWhenRecording()) env_.hideWindows(false);
    else env_.keepWindowsInView(false);
    if (!problem.empty()) showAlert(problemTitle, problem);
    Recording recording;
    recording.url = qtr::BookmarkedURL(QUrl::fromLocalFile(QString::fromStdString(w->path())));
    recording.date = wallNow();
    recording.isAudioOnly = w->settings().isAudioOnly || !w->settings().videoSettings.recordVideo();
    recording.problem = note;
    QTR_LOG_INFO(videoLog(), "Stopped!");
    if (Preferences::shared().openInFinderAfterRecording() && env_.openRecording) {
        qtr::mainQueue().post([open = env_.openRecording, path = w->path()] {
            QTR_LOG_INFO(videoLog(), "Opening up URL: {}", path);
            open(path);
        });
    }
    co_return recording;
}

qtr::Task<void> RecordingSession::abort(std::string message) {
    auto w = writer();
    if (!w || abortRequested_.exchange(true)) co_return;
    abortsInProgress_.fetch_add(1);
    co_await w->abortWriting(std::move(message));
    abortsInProgress_.fetch_sub(1);
}

void RecordingSession::requestAbort(std::string message) {
    auto w = writer();
    if (!w || abortRequested_.exchange(true)) return;
    // Run on its own: the report that asks for it may come from inside the writer's buffer path.
    abortsInProgress_.fetch_add(1);
    qtr::spawn(qtr::globalQueue(), [](std::shared_ptr<RecordingSession> self, std::shared_ptr<V6VideoWriter> w,
                                      std::string m) -> qtr::Task<void> {
        co_await w->abortWriting(std::move(m));
        self->abortsInProgress_.fetch_sub(1);
    }(shared_from_this(), std::move(w), std::move(message)));
}

// ---------------------------------------------------------------- writer reports

void RecordingSession::writerWillStart() { QTR_LOG_DEBUG(videoLog(), "Writer will start"); }

void RecordingSession::writerRecordingStateChanged(RecordingStatus status) {
    if (!store_) return;
    // The recording's clock starts with its first written frame, and so does an end after
    // a duration: the movie lasts at least that long.
    if (status == RecordingStatus::recording && !store_->getState().recordingStartedAtTime.isValid()) {
        // A pause asked for while the writer waited for its first picture is already in the
        // writer's pause total, which the clock takes off its time: the clock's start lies
        // that much earlier, so it reads zero now and not minus the pause.
        const auto w = writer();
        const double pausedBefore = w ? w->pauseInfo.get().totalPauseTime : 0.0;
        store_->dispatch(V6RecordingAction(V6RecordingAction::RecordingStartedAt{
            MediaTime::fromSeconds(hostNow() - std::max(0.0, pausedBefore)).convertScale(1000)}));
        std::optional<std::chrono::system_clock::time_point> end;
        {
            std::lock_guard lock(mutex_);
            if (autoStopAfter_) {
                autoStopEnd_ = wallClockAfter(wallNow(), *autoStopAfter_);
                end = autoStopEnd_;
            }
        }
        if (end) {
            // Ticks half a second off the whole seconds of the recording, so the stop comes
            // clearly after the end and not a whole second later.
            startTicking(std::chrono::milliseconds(500));
            store_->dispatch(V6RecordingAction(V6RecordingAction::SetAutomaticEndTime{*end}));
        }
    }
    store_->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{status}));
}

void RecordingSession::writerStartedWriting(MediaTime at) {
    QTR_LOG_INFO(videoLog(), "Writer started writing at {}", at.seconds());
    auto frames = env_.audio ? env_.audio->microphoneFramesCaptured() : std::map<std::string, std::uint64_t>{};
    std::lock_guard lock(mutex_);
    microphoneFramesAtStart_ = std::move(frames);
}

qtr::Task<void> RecordingSession::writerWarmingUp(std::string name, MediaTime time) {
    audit("Warming up on frame", name, Flag::general, time);
    co_return;
}

qtr::Task<void> RecordingSession::writerWarmupComplete(std::string name, MediaTime time) {
    audit("Warm up on '" + name + "' complete", name, Flag::warmUpComplete, time);
    co_return;
}

qtr::Task<void> RecordingSession::writerHadError(std::string name, MediaTime time, AssetWriterStatus status,
                                                 std::string message) {
    const int count = writerFatalErrorCount_.fetch_add(1) + 1;
    audit("Video writer seems to have an error: " + message + ". Status: " + statusText(status), name, Flag::important,
          time);
    if (count > 10 && !abortRequested_.load())
        requestAbort(co_await abortMessage("more than 10 fatal errors - stopping write\nThe last one: " + message));
}

qtr::Task<std::string> RecordingSession::abortMessage(std::string inner) {
    // A movie file that failed is told by its cause in the person's words: its own error
    // names the file and the system's reason (a full disk, the size limit, the file
    // removed), or it is a shortage, said as such. The writer's inner lines go to the log.
    std::optional<qtr::platform::WriterError> failure;
    if (auto w = writer())
        if (auto movie = w->movieWriter())
            if (co_await movie->getStatus() == AssetWriterStatus::failed)
                if (auto error = co_await movie->getError(); error && !error->description.empty()) failure = error;
    if (!failure) co_return inner;
    QTR_LOG_ERROR(videoLog(), "The recording is aborted: {}", inner);
    if (isShortage(*failure))
        QTR_LOG_ERROR(videoLog(), "The movie failed for want of memory: {}", failure->description);
    co_return movieFailureText(*failure);
}

qtr::Task<void> RecordingSession::writerWroteFirstFrame(std::string name, MediaTime absoluteTime,
                                                        MediaTime retimedTime) {
    if (name == "video") {
        if (!haveReceivedFirstVideoFrame_.exchange(true))
            audit("First video frame was at absolute: " + doubleText(absoluteTime.seconds()) +
                      ", retimed: " + doubleText(retimedTime.seconds()),
                  "video", Flag::important, absoluteTime, retimedTime);
        env_.writerVideoRate->anotherFrame();
        std::lock_guard lock(mutex_);
        writerLastSawOKFrameAt_ = hostNow();
        writerLastSawErrorRate_.addSample(0.0);
    }
    audit("Wrote frame", name, Flag::general, absoluteTime, retimedTime);
    co_return;
}

qtr::Task<void> RecordingSession::writerSkippedFrameWithoutRetimedTime(std::string name, MediaTime absoluteTime,
                                                                       RetimedTimeVerdict verdict) {
    audit("Skipped frame because there is no retimed frame time (" + describeRetimedTime(verdict) + ")", name,
          Flag::important, absoluteTime, verdict.time);
    co_return;
}

qtr::Task<void> RecordingSession::writerSkippedFrame(std::string name, MediaTime absoluteTime, MediaTime retimedTime) {
    writerFatalErrorCount_.fetch_add(1);
    {
        std::lock_guard lock(mutex_);
        writerLastSawErrorAt_ = hostNow();
        writerLastSawErrorRate_.addSample(1.0);
        writerNotReadyInputs_.insert(name);
    }
    audit("Skipped frame because " + name + " not ready", name, Flag::important, absoluteTime, retimedTime);
    co_return;
}

qtr::Task<void> RecordingSession::writerSkippedBecauseWriterAsAWholeIsNotReady(std::string name, MediaTime time,
                                                                              AssetWriterStatus status) {
    audit("Skipped because writer (as a whole) not in 'write mode'. It's in mode: " + statusText(status), name,
          Flag::important, time);
    if (status != AssetWriterStatus::failed) co_return;
    std::string description = "<unknown error>", detail = "<no error>";
    if (auto w = writer()) {
        if (auto movie = w->movieWriter()) {
            if (auto error = co_await movie->getError()) {
                description = error->description;
                detail = "code " + std::to_string(error->code) + ": " + error->description;
            }
        }
    }
    audit("Aborting because writer has failed: " + description + ", [" + detail + "]. Writer status: " +
              statusText(status),
          name, Flag::important, time);
    requestAbort(co_await abortMessage("writerSkippedBecauseWriterAsAWholeIsNotReady saw a status of .failed. Error: " +
                                       description + ", " + detail));
}

qtr::Task<void> RecordingSession::writerRanOutOfABLSpace(MediaTime absoluteTime, std::optional<MediaTime> retimedTime) {
    QTR_LOG_ERROR(videoLog(),
                  "Ran out of buffers from the ABL pool, absolute time: {} [seconds: {}]. Unable to queue frame at this "
                  "time for conversion to CMSampleBuffer",
                  absoluteTime.description(), absoluteTime.seconds());
    audit("Ran out of ABLs (and skipped frame)", "audio", Flag::important, absoluteTime, retimedTime);
    co_return;
}

qtr::Task<void> RecordingSession::writerAudioBacklog(double seconds) {
    audit("Audio waiting to be written: " + doubleText(seconds) + " s", "audio", Flag::important);
    co_return;
}

qtr::Task<void> RecordingSession::writerDidFinish(bool aborted, std::optional<std::string> message) {
    endTimers();
    auto& prefs = Preferences::shared();
    auto host = host_.lock();
    const auto selected = host ? host->selectedPreset() : std::nullopt;
    const auto recorded = preset();
    if (aborted) {
        if (recorded)
            sendAnalytics("recording_aborted",
                          recordingEndedParameters(*recorded, selected, elapsedRecordingSeconds(), message));
        showAlert("Recording aborted", message.value_or("Unknown reason"));
    }
    if (recorded && store_)
        sendAnalytics("recording_completed", recordingEndedParameters(*recorded, selected, elapsedRecordingSeconds(),
                                                                      aborted ? message : std::nullopt));
    const bool openLog = prefs.openAuditLogsAfterRecording();
    const bool onlyIfImportant = openLog && prefs.openAuditLogsAfterRecordingOnlyIfImportantEvents();
    auto w = writer();
    if (!w) co_return;
    if (auto log = auditLog()) {
        const auto reportPath = auditLogPathFor(w->path());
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
        std::lock_guard lock(mutex_);
        auditLog_.reset();
        // An aborted recording's writer goes with it; a stop releases it itself.
        if (aborted && writer_ == w) writer_.reset();
    }
    if (aborted) {
        phase_.store(Phase::ended);
        if (prefs.hideWhenRecording()) env_.hideWindows(false);
        else env_.keepWindowsInView(false);
    }
    if (host) host->setFrameRateLimit(60.0);
    if (store_) store_->dispatch(V6RecordingAction(V6RecordingAction::ResetTimeVariables{}));
}

}  // namespace dovovo
