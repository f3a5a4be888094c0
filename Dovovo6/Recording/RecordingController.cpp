#include "Dovovo6/Recording/RecordingController.h"

#include <QDateTime>
#include <QProcess>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <utility>

#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Timer/TimerSettings.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Recording/RecordingMemory.h"
#include "Dovovo6/Rendering/RecordingRenderer.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "platform/permissions/ScreenCastConsent.h"

namespace dovovo {

using namespace std::chrono_literals;

namespace {

qtr::LoggerPtr videoLog() { return qtr::Logging::loggerWithID("video"); }

qtr::UserDefaults& defaults() { return qtr::UserDefaults::standard(); }
bool showCountdownTimer() { return defaults().value<bool>("showCountdownTimer", true); }
double countdownTimerDuration() {
    auto v = defaults().object("countdownTimerDuration");
    if (!v || !v->is_number()) return 3.0;
    return v->get<double>();
}
bool dontTryToSleepSystemOnRecord() { return defaults().value<bool>("dontTryToSleepSystemOnRecord", false); }
bool showAlertWhenAbortingRecording() { return defaults().value<bool>("showAlertWhenAbortingRecording", true); }
void setShowAlertWhenAbortingRecording(bool on) { defaults().set("showAlertWhenAbortingRecording", on); }

bool isBusyStatus(RecordingStatus s) {
    return s == RecordingStatus::countdown || s == RecordingStatus::starting || s == RecordingStatus::recording ||
           s == RecordingStatus::paused;
}

bool rendersPreset(const std::shared_ptr<RendererForPreset>& renderer, const Preset& preset) {
    return renderer && renderer->preset() && renderer->preset()->id == preset.id;
}

// Whether the movie holds any stream: false when it holds none or is no movie at all,
// nothing when it cannot be probed (no ffprobe).
std::optional<bool> movieHasStreams(const std::string& path) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=index", "-of", "csv=p=0", QString::fromStdString(path)});
    if (!probe.waitForStarted(5000)) return std::nullopt;
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return probe.exitCode() == 0 && !probe.readAllStandardOutput().trimmed().isEmpty();
}

// The sentence that says why a start waits for an answer: the question and its buttons.
std::string askingText(const AlertSpec& spec) {
    std::string buttons;
    for (std::size_t i = 0; i < spec.buttons.size(); ++i)
        buttons += (i == 0 ? "\"" : i + 1 == spec.buttons.size() ? "\" or \"" : "\", \"") + spec.buttons[i];
    if (!buttons.empty()) buttons += "\"";
    return "\"" + spec.messageText + "\" waits for an answer in the recorder's window" +
           (buttons.empty() ? std::string() : " (" + buttons + ")") + ".";
}

constexpr const char* kStoppedBeforeRecording = "The start was stopped before anything was recorded.";

}  // namespace

std::string startOutcomeName(StartOutcome::Kind kind) {
    switch (kind) {
        case StartOutcome::Kind::recording: return "recording";
        case StartOutcome::Kind::countdown: return "countdown";
        case StartOutcome::Kind::scheduled: return "scheduled";
        case StartOutcome::Kind::asking: return "asking";
        case StartOutcome::Kind::notStarted: return "notStarted";
    }
    return "notStarted";
}

RecordingController::RecordingController(RecordingControllerEnvironment environment,
                                         const RecordingInteraction& interaction,
                                         std::unique_ptr<RecordingCountdownDisplay> countdown)
    : env_(std::move(environment)), ui_(interaction), countdown_(std::move(countdown)) {
    if (!env_.chooserAsking) env_.chooserAsking = [] { return qtr::platform::screenCastAsksUnderWay() > 0; };
}

RecordingController::~RecordingController() { *alive_ = false; }

// ---------------------------------------------------------------- what it reads and writes

std::optional<RecordingStatus> RecordingController::status() const {
    auto store = env_.recordingStore ? env_.recordingStore() : nullptr;
    if (!store) return std::nullopt;
    return store->getState().recordingState;
}

bool RecordingController::storeIsBusy() const {
    const auto s = status();
    return s && isBusyStatus(*s);
}

bool RecordingController::isBusy() const {
    return phase_ != Phase::idle || storeIsBusy();
}

void RecordingController::setStatus(RecordingStatus status) {
    if (auto store = env_.recordingStore ? env_.recordingStore() : nullptr)
        store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{status}));
}

std::shared_ptr<RendererForPreset> RecordingController::currentRenderer() const {
    if (!env_.renderer) return nullptr;
    return env_.renderer().value_or(nullptr);
}

qtr::SleepAwaiter RecordingController::pause(std::chrono::milliseconds delay) const {
    return qtr::SleepAwaiter{delay, &env_.clock()};
}

bool RecordingController::preventSleepForRecording() {
    if (dontTryToSleepSystemOnRecord()) return true;
    if (!ui_.preventSleep || ui_.preventSleep()) return true;
    if (!ui_.runAlert) return true;
    auto answer = askDuringStart({"Could not prevent system sleep",
                                 "We were unable to stop the display sleeping. The recording may fail if the display "
                                 "or system goes to sleep. To record without asking, turn off \"Prevent Display and "
                                 "System sleep while recording\" in Settings \u25B8 Recording.",
                                 {"Carry On", "Cancel"},
                                 std::nullopt});
    // "Cancel" abandons the start.
    return answer.button != 1;
}

AlertAnswer RecordingController::askDuringStart(const AlertSpec& question) {
    auto spec = question;
    spec.handle = std::make_shared<AlertHandle>();
    const auto previous = std::exchange(startQuestion_, spec.handle);
    const auto previousText = std::exchange(startQuestionText_, askingText(spec));
    answerStart(StartOutcome::Kind::asking, startQuestionText_);
    std::weak_ptr<bool> alive = alive_;
    const auto answer = ui_.runAlert(spec);
    if (!alive.lock()) return answer;
    startQuestion_ = previous;
    startQuestionText_ = previousText;
    return answer;
}

void RecordingController::answerStart(StartOutcome::Kind kind, const std::string& text) {
    // Each is told once; an answer that asks for another start joins the next list.
    auto answers = std::exchange(startAnswers_, {});
    const StartOutcome outcome{kind, text};
    for (auto& answer : answers)
        if (answer) answer(outcome);
}

void RecordingController::allowSleep() {
    if (ui_.allowSleep) ui_.allowSleep();
}

// ---------------------------------------------------------------- the gate

void RecordingController::becomeIdle() {
    phase_ = Phase::idle;
    rendererStarting_ = false;
    stopWanted_ = abortWanted_ = false;
    recordingSide_.reset();
    ++idleCount_;
}

bool RecordingController::noticeRecordingEndedByItself() {
    if (phase_ != Phase::recording) return false;
    if (status() != RecordingStatus::notRecording) return false;
    QTR_LOG_INFO(videoLog(), "The recording ended by itself");
    becomeIdle();
    allowSleep();
    return true;
}

void RecordingController::startRecording(StartAnswer answer) {
    const auto tell = [&answer](StartOutcome::Kind kind, const std::string& text = {}) {
        if (answer) answer({kind, text});
    };
    if (refusingStarts_) return tell(StartOutcome::Kind::notStarted, "Dovovo6 is quitting.");
    noticeRecordingEndedByItself();
    switch (phase_) {
        case Phase::idle:
            // A recording not made through these actions (the continuous test) is left alone.
            if (storeIsBusy()) return tell(StartOutcome::Kind::recording);
            break;
        case Phase::starting:
            // A scheduled start still waiting for its moment runs the start sequence again;
            // any other start under way is left to finish, and its outcome is this one's.
            if (!automaticStartTimer_ || stopWanted_) {
                if (!startQuestionText_.empty()) return tell(StartOutcome::Kind::asking, startQuestionText_);
                if (countdown_->isShowing()) return tell(StartOutcome::Kind::countdown);
                if (answer) startAnswers_.push_back(std::move(answer));
                return;
            }
            automaticStartTimer_.reset();
            break;
        case Phase::recording:
            return tell(StartOutcome::Kind::recording);
        case Phase::stopping:
            startAfterStop_ = true;
            if (answer) startAnswers_.push_back(std::move(answer));
            return;
    }
    if (answer) startAnswers_.push_back(std::move(answer));
    // The person's Record: a capture they refused in the desktop's chooser asks once more.
    qtr::platform::personAsks();
    beginStartAttempt(0);
}

bool RecordingController::startRecordingWithPreset(const QUuid& presetID, StartAnswer answer) {
    auto store = env_.presets ? env_.presets() : nullptr;
    if (!store) return false;
    const auto state = store->getState().presets;
    if (!state.findPreset(presetID)) return false;
    noticeRecordingEndedByItself();
    // A start or recording under way keeps its preset: the request does nothing more.
    if (refusingStarts_ || phase_ != Phase::idle) {
        if (!answer) {
        } else if (refusingStarts_) {
            answer({StartOutcome::Kind::notStarted, "Dovovo6 is quitting."});
        } else if (phase_ == Phase::starting) {
            if (!startQuestionText_.empty()) answer({StartOutcome::Kind::asking, startQuestionText_});
            else if (countdown_->isShowing()) answer({StartOutcome::Kind::countdown, {}});
            else startAnswers_.push_back(std::move(answer));  // the outcome of the one under way
        } else if (phase_ == Phase::recording) {
            answer({StartOutcome::Kind::recording, {}});
        } else {
            answer({StartOutcome::Kind::notStarted, "The recording before is still ending; start again once it has."});
        }
        if (!refusingStarts_) QTR_LOG_INFO(videoLog(), "A start with a preset while a recording is under way is ignored");
        return true;
    }
    if (storeIsBusy()) {
        if (answer) answer({StartOutcome::Kind::recording, {}});
        return true;
    }
    auto selected = state.selectedPreset();
    if (selected && selected->id == presetID) {
        startRecording(std::move(answer));
        return true;
    }
    store->dispatch(PresetStoreAction(PresetStoreAction::SelectHavingUUID{presetID}));
    // The renderer of the newly selected preset is given a moment to be made.
    if (answer) startAnswers_.push_back(std::move(answer));
    beginStartAttempt(ui_.startWithPresetDelayMilliseconds);
    return true;
}

void RecordingController::beginStartAttempt(int delayMilliseconds) {
    phase_ = Phase::starting;
    lastStartFailure_.clear();
    stopReason_.clear();
    stopWanted_ = abortWanted_ = false;
    recordingSide_.reset();
    const auto attempt = ++attempt_;
    qtr::spawn(qtr::mainQueue(), beginStartSequence(attempt, delayMilliseconds));
}

bool RecordingController::startGoesOn(std::uint64_t attempt) {
    if (!isCurrentStart(attempt)) return false;
    if (!stopWanted_) return true;
    QTR_LOG_INFO(videoLog(), "The start was stopped before anything was recorded");
    endStartWithoutRecording(stopReason_.empty() ? kStoppedBeforeRecording : stopReason_);
    return false;
}

void RecordingController::endStartWithoutRecording(const std::string& reason) {
    automaticStartTimer_.reset();
    if (countdown_->isShowing()) countdown_->cancel();
    if (std::exchange(keyboardAwayForCountdown_, false) && ui_.keyboardAwayForCountdown) ui_.keyboardAwayForCountdown(false);
    // Its question is not left standing: nobody's answer to it would start anything.
    if (startQuestion_ && startQuestion_->close) startQuestion_->close();
    becomeIdle();
    answerStart(StartOutcome::Kind::notStarted, reason);
    if (status().value_or(RecordingStatus::notRecording) != RecordingStatus::notRecording)
        setStatus(RecordingStatus::notRecording);
    allowSleep();
}

qtr::Task<void> RecordingController::beginStartSequence(std::uint64_t attempt, int delayMilliseconds) {
    std::weak_ptr<bool> alive = alive_;
    if (delayMilliseconds > 0) {
        co_await pause(std::chrono::milliseconds(delayMilliseconds));
        co_await qtr::on(qtr::mainQueue());
        if (!alive.lock()) co_return;
    }
    if (!startGoesOn(attempt)) co_return;
    if (!co_await chooserAnswered(attempt)) co_return;
    const bool carryOn = preventSleepForRecording();  // may ask, modally
    if (!alive.lock()) co_return;
    if (!carryOn) {
        if (isCurrentStart(attempt)) endStartWithoutRecording("The start was cancelled at \"Could not prevent system sleep\".");
        co_return;
    }
    if (!startGoesOn(attempt)) co_return;
    if (auto store = env_.presets ? env_.presets() : nullptr) {
        if (auto preset = store->getState().presets.selectedPreset()) {
            const auto& start = preset->renderSettings.timerSettings.start;
            if (start.type != TimerInstruction::TimeType::notSet) {
                const double now =
                    std::chrono::duration<double>(env_.now().time_since_epoch()).count() - coding::kSecondsFrom1970To2001;
                if (auto target = start.targetDate(now)) {
                    scheduleAutomaticStart(wallClockTime(*target));
                    co_return;
                }
            }
        }
    }
    co_await startRecordingNow(attempt);
}

// The desktop's chooser that asks the person now (the Record asked again for a capture they
// had refused, or one still asks since the launch) is answered before the take goes on: the
// chooser belongs to our main window, and a window manager that shows it (GNOME's) brings the
// main window back for it, over the take the walk hid it for; and the take would begin
// without the picture the person is choosing. Every request of the chooser ends within the
// portal's own bounds; this wait has one of its own all the same. False once the start ended
// meanwhile.
qtr::Task<bool> RecordingController::chooserAnswered(std::uint64_t attempt) {
    constexpr auto kPoll = 50ms;
    constexpr auto kBound = 200s;
    if (!env_.chooserAsking()) co_return true;
    QTR_LOG_INFO(videoLog(), "The start waits for the answer in the desktop's chooser");
    std::weak_ptr<bool> alive = alive_;
    std::chrono::milliseconds waited{0};
    while (env_.chooserAsking()) {
        if (waited >= kBound) {
            QTR_LOG_WARNING(videoLog(), "The desktop's chooser was not answered in {} s; the start goes on",
                            std::chrono::duration_cast<std::chrono::seconds>(kBound).count());
            break;
        }
        co_await pause(kPoll);
        co_await qtr::on(qtr::mainQueue());
        waited += kPoll;
        if (!alive.lock()) co_return false;
        if (!startGoesOn(attempt)) co_return false;
    }
    co_return true;
}

void RecordingController::scheduleAutomaticStart(std::chrono::system_clock::time_point at) {
    if (auto store = env_.recordingStore ? env_.recordingStore() : nullptr)
        store->dispatch(V6RecordingAction(V6RecordingAction::SetAutomaticStartTime{at}));
    automaticStartTimer_ = qtr::Timer::repeating(env_.clock(), 1s, [this] { automaticStartTick(); });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    answerStart(StartOutcome::Kind::scheduled,
                "The recording starts at " +
                    QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss").toStdString() +
                    ", the preset's start time.");
}

void RecordingController::automaticStartTick() {
    auto store = env_.recordingStore ? env_.recordingStore() : nullptr;
    if (phase_ != Phase::starting || !store || store->getState().recordingState != RecordingStatus::waitingToStart) {
        // The wait was left some other way: the start it belonged to ends with it.
        if (phase_ == Phase::starting) endStartWithoutRecording("The wait for the preset's start time was left.");
        automaticStartTimer_.reset();
        return;
    }
    const double countdown = showCountdownTimer() ? countdownTimerDuration() : 0.0;
    auto seconds = store->getState().secondsRelativeToNow(env_.now(), std::isfinite(countdown) && countdown > 0 ? countdown : 0.0);
    if (seconds && *seconds < 1) {
        automaticStartTimer_.reset();
        qtr::spawn(qtr::mainQueue(), startRecordingNow(attempt_));
        return;
    }
    store->dispatch(V6RecordingAction(V6RecordingAction::KickMePlease{}));
}

std::string RecordingController::whyNothingCanRecord(const std::shared_ptr<RendererForPreset>& renderer) const {
    auto store = env_.presets ? env_.presets() : nullptr;
    const bool rendering = env_.renderer && env_.renderer().has_value();
    if (!store || !(env_.recordingStore && env_.recordingStore()) || !rendering)
        return "The recorder has not finished starting up. Try again in a moment.";
    const auto selected = store->getState().presets.selectedPreset();
    if (!selected) return "No preset is selected. Choose the preset to record in the main window.";
    // No renderer yet, or still the one of the preset selected before.
    if (!renderer || (recordingSide(renderer) && !rendersPreset(renderer, *selected)))
        return "The preset \"" + selected->name + "\" is not ready to record yet. Try again in a moment.";
    return "The preset \"" + selected->name + "\" cannot be recorded.";
}

void RecordingController::showStartFailure(const std::string& text) {
    QTR_LOG_ERROR(loggers::app(), "Could not record: {}", text);
    lastStartFailure_ = "Could not record: " + text;
    if (ui_.showStartFailure) {
        // Under its title the reason reads as a sentence of its own.
        auto sentence = text;
        if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        ui_.showStartFailure("Could not record", sentence);
    } else if (ui_.showError) {
        ui_.showError("Could not record: " + text);
    }
}

qtr::Task<void> RecordingController::startRecordingNow(std::uint64_t attempt) {
    if (!startGoesOn(attempt)) co_return;
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<RendererForPreset> renderer;
    std::shared_ptr<RecordingRenderer> side;
    std::shared_ptr<V6VideoRecordingStore> store;
    std::optional<Preset> selected;
    // After a change of preset (a start with a preset) the renderer of the one selected
    // before may still be the current one: it never records under the new one. Just after
    // the launch (a start over the bus that launched the recorder) or a change of preset, the
    // selected preset's renderer is still being made: it is given a few seconds.
    const auto ready = [&] {
        renderer = currentRenderer();
        side = recordingSide(renderer);
        store = env_.recordingStore ? env_.recordingStore() : nullptr;
        auto presets = env_.presets ? env_.presets() : nullptr;
        selected = presets ? presets->getState().presets.selectedPreset() : std::nullopt;
        return side && store && selected && rendersPreset(renderer, *selected);
    };
    for (int waited = 0; !ready() && selected && waited < ui_.rendererWaitMilliseconds; waited += 100) {
        co_await pause(100ms);
        co_await qtr::on(qtr::mainQueue());
        if (!alive.lock() || !startGoesOn(attempt)) co_return;
    }
    if (!side || !store || !selected || !rendersPreset(renderer, *selected)) {
        QTR_LOG_WARNING(videoLog(), "No renderer that can record; the start is ignored");
        showStartFailure(whyNothingCanRecord(renderer));
        endStartWithoutRecording(lastStartFailure_);
        co_return;
    }
    recordingSide_ = side;
    QTR_LOG_INFO(videoLog(), "Starting recording");
    const bool folderUsable = co_await recordingFolderIsUsable(attempt);
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return;
    if (!folderUsable) {
        if (isCurrentStart(attempt))
            endStartWithoutRecording(lastStartFailure_.empty() ? "The recording folder cannot be used." : lastStartFailure_);
        co_return;
    }
    if (!startGoesOn(attempt)) co_return;
    // A take without the room it needs fails deep in a library, or leaves too little for the
    // alert that would say why: it is refused now, while the alert can still be made.
    if (const auto lacking = env_.lackOfRoomToRecord ? env_.lackOfRoomToRecord() : lackOfRoomToRecord()) {
        QTR_LOG_ERROR(videoLog(), "Not enough memory to record: {}", *lacking);
        showStartFailure(notEnoughMemoryToRecordText(*lacking));
        endStartWithoutRecording(lastStartFailure_);
        co_return;
    }
    const double duration = countdownTimerDuration();
    const bool countdown = showCountdownTimer();
    if (countdown && !(std::isfinite(duration) && duration >= 0)) {
        QTR_LOG_WARNING(loggers::app(), "The countdown length {} is not a number of seconds; recording starts at once", duration);
    }
    if (!countdown || !(std::isfinite(duration) && duration >= 0)) {
        co_await startRenderer(attempt, side, store);
        co_return;
    }
    const auto countdownBegun = co_await qtr::attempt([&] { return side->enterCountdown(store); });
    const bool inCountdown = countdownBegun.ok();
    if (!inCountdown)
        QTR_LOG_ERROR(videoLog(), "The renderer could not begin the countdown: {}", countdownBegun.errorMessage());
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return;
    if (!inCountdown) {
        if (isCurrentStart(attempt))
            endStartWithoutRecording("The renderer could not begin the countdown: " + countdownBegun.errorMessage());
        co_return;
    }
    if (!startGoesOn(attempt)) co_return;
    auto* screen = ui_.countdownScreen ? ui_.countdownScreen(renderer ? renderer->preset() : std::nullopt) : nullptr;
    const int seconds = static_cast<int>(std::min(duration, 3600.0));
    // Our windows go when the count ends: what the person types meanwhile is not for them
    // (a layer row that had the keyboard took the words typed for a terminal as its name).
    if (Preferences::shared().hideWhenRecording() && ui_.keyboardAwayForCountdown) {
        ui_.keyboardAwayForCountdown(true);
        keyboardAwayForCountdown_ = true;
    }
    countdown_->show(screen, seconds, [this, alive, side, store, attempt] {
        if (!alive.lock() || !isCurrentStart(attempt)) return;
        qtr::spawn(qtr::mainQueue(), startRenderer(attempt, side, store));
    }, ui_.countdownTickMilliseconds, env_.clock());
    answerStart(StartOutcome::Kind::countdown, "The recording starts when the countdown of " + std::to_string(seconds) +
                                                   (seconds == 1 ? " second" : " seconds") + " ends.");
}

qtr::Task<void> RecordingController::startRenderer(std::uint64_t attempt, std::shared_ptr<RecordingRenderer> side,
                                                   std::shared_ptr<V6VideoRecordingStore> store) {
    std::weak_ptr<bool> alive = alive_;
    if (!alive.lock() || !startGoesOn(attempt)) co_return;
    // The renderer asks for the stop of this recording (its end time, a writer that gave
    // up); the gate decides.
    std::weak_ptr<RecordingRenderer> weakSide = side;
    auto pleaseStop = [this, alive, weakSide] {
        qtr::mainQueue().post([this, alive, weakSide] {
            if (!alive.lock()) return;
            auto asking = weakSide.lock();
            if (!asking || asking != recordingSide_) return;
            requestStop(false);
        });
    };
    rendererStarting_ = true;
    const std::exception_ptr error = (co_await qtr::attempt([&] { return side->startRecording(store, pleaseStop); })).error();
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return;
    rendererStarting_ = false;
    if (!isCurrentStart(attempt)) co_return;
    std::string failure = "Nothing records: the renderer stopped at once (it says why in its alert).";
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(videoLog(), "The renderer could not start recording: {}", e.what());
            failure = std::string("The renderer could not start recording: ") + e.what();
            // A thread or memory that could not be had is said as what it is; the renderer
            // has no alert of its own for it.
            if (isShortageError(error)) {
                showStartFailure(notEnoughMemoryToRecordText({}));
                failure = lastStartFailure_;
            }
        } catch (...) {
            QTR_LOG_ERROR(videoLog(), "The renderer could not start recording");
            failure = "The renderer could not start recording.";
        }
    }
    if (error || store->getState().recordingState == RecordingStatus::notRecording) {
        // Nothing records, and the renderer's alert said why: the caller is told the same.
        if (!error)
            if (auto said = side->startFailure()) failure = *said;
        endStartWithoutRecording(failure);
        co_return;
    }
    phase_ = Phase::recording;
    keyboardAwayForCountdown_ = false;  // the take's stop brings our windows back, and the keyboard with them
    answerStart(StartOutcome::Kind::recording);
    if (stopWanted_) {
        QTR_LOG_INFO(videoLog(), "A stop came during the start; the recording ends at once");
        requestStop(abortWanted_);
    }
}

qtr::Task<bool> RecordingController::recordingFolderIsUsable(std::uint64_t attempt) {
    std::weak_ptr<bool> alive = alive_;
    RecordingFolderChoice choice;
    if (ui_.chooseRecordingFolder) choice = co_await ui_.chooseRecordingFolder();
    else choice = co_await chooseRecordingFolder(recordingFolderPlaces());
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return false;
    if (!choice.usable() && !isCurrentStart(attempt)) {
        // Stopped during the check, and perhaps followed by a newer start: its status and
        // its alerts are not this answer's to set.
        QTR_LOG_INFO(videoLog(), "The recording folder of a withdrawn start cannot be used");
        co_return false;
    }
    if (!choice.usable()) {
        // Said once however often the start is asked for: one alert, its text the newest.
        const bool second = choice.fallback != choice.preferred;
        showStartFailure("the recording folder " + choice.preferred + " cannot be used (" + choice.problem.value_or("") +
                         ")" +
                         (second ? ", nor can " + choice.fallback + " (" + choice.fallbackProblem.value_or("") + ")"
                                 : std::string()) +
                         ". Choose another recording folder in Settings.");
        setStatus(RecordingStatus::notRecording);
        co_return false;
    }
    if (choice.fellBack()) {
        const auto message = "The recording folder " + choice.preferred + " cannot be used (" + *choice.problem +
                             "). Recordings are saved in " + choice.folder + ", which is now the recording folder.";
        QTR_LOG_ERROR(loggers::app(), "{}", message);
        // Read before anything goes on: the countdown, a window above all others, would
        // cover an alert that did not wait, and the recording would begin unannounced.
        if (ui_.runAlert) {
            askDuringStart({message, "", {"OK"}, std::nullopt});
            if (!alive.lock()) co_return false;
        } else if (ui_.showError) {
            ui_.showError(message);
        }
    }
    co_return true;
}

void RecordingController::showCountdownAlone(QScreen* screen) {
    const double duration = countdownTimerDuration();
    const int seconds = std::isfinite(duration) && duration >= 0 ? static_cast<int>(std::min(duration, 3600.0)) : 0;
    countdown_->show(screen, seconds, [] { QTR_LOG_INFO(loggers::app(), "Done countdown"); },
                     ui_.countdownTickMilliseconds, env_.clock());
}

// ---------------------------------------------------------------- stop, abort, pause

void RecordingController::stopRecording() { requestStop(false); }

void RecordingController::requestStop(bool abort) {
    noticeRecordingEndedByItself();
    switch (phase_) {
        case Phase::idle: {
            if (!storeIsBusy()) return;
            // A recording not made through these actions (the continuous test).
            qtr::spawn(qtr::mainQueue(), [](RecordingController* self) -> qtr::Task<void> {
                self->allowSleep();
                if (auto side = recordingSide(self->currentRenderer())) co_await self->stopRenderer(side);
            }(this));
            return;
        }
        case Phase::starting:
            // Until the renderer starts nothing has been recorded: the start ends now, and its
            // step under way (a question, the folder check, the countdown) finds it gone. The
            // renderer's start cannot be withdrawn: its recording is stopped once it exists.
            if (!rendererStarting_) {
                QTR_LOG_INFO(videoLog(), "The start was stopped before anything was recorded");
                endStartWithoutRecording(stopReason_.empty() ? kStoppedBeforeRecording : stopReason_);
                return;
            }
            stopWanted_ = true;
            abortWanted_ = abortWanted_ || abort;
            return;
        case Phase::recording:
            phase_ = Phase::stopping;
            startAfterStop_ = false;
            abortWanted_ = abort;
            qtr::spawn(qtr::mainQueue(), stopTask(abort));
            return;
        case Phase::stopping:
            // The stop under way also withdraws a start asked for meanwhile.
            if (std::exchange(startAfterStop_, false))
                answerStart(StartOutcome::Kind::notStarted, "A stop withdrew the start asked for while the recording before it was ending.");
            abortWanted_ = abortWanted_ || abort;
            return;
    }
}

qtr::Task<void> RecordingController::stopTask(bool abort) {
    std::weak_ptr<bool> alive = alive_;
    auto side = recordingSide_;
    allowSleep();
    QTR_LOG_INFO(videoLog(), "Stop recording");
    // The writer reports "recording" with its first frame: still "starting", nothing was
    // written yet, and the movie may end up holding no stream at all.
    const bool nothingWrittenYet = status() == RecordingStatus::starting;
    std::optional<Recording> recording;
    if (side) {
        auto stopped = co_await qtr::attempt([&] { return stopRenderer(side); });
        if (stopped) recording = std::move(*stopped);
        else QTR_LOG_ERROR(videoLog(), "Could not stop the recording: {}", stopped.errorMessage());
    }
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return;
    const auto url = recording ? recording->url.url() : std::nullopt;
    if (recording && !(abort || abortWanted_) && nothingWrittenYet && url && url->isLocalFile()) {
        // A movie that does not play is not kept (nor listed): the stop came before the first frame.
        const auto path = url->toLocalFile().toStdString();
        co_await qtr::on(qtr::globalQueue());
        const auto plays = movieHasStreams(path);
        co_await qtr::on(qtr::mainQueue());
        if (!alive.lock()) co_return;
        if (plays == false) {
            QTR_LOG_INFO(videoLog(), "The recording was stopped before its first frame; {} holds nothing and is removed", path);
            abortWanted_ = true;
        }
    }
    if (recording && (abort || abortWanted_)) discardRecording(*recording);
    lastStopped_ = recording;
    // The writer has finished: whatever it last reported, nothing records now.
    if (status().value_or(RecordingStatus::notRecording) != RecordingStatus::notRecording)
        setStatus(RecordingStatus::notRecording);
    becomeIdle();
    if (std::exchange(startAfterStop_, false)) {
        if (refusingStarts_) answerStart(StartOutcome::Kind::notStarted, "Dovovo6 is quitting.");
        else beginStartAttempt(0);  // the ones who asked for it wait on in startAnswers_
    }
}

qtr::Task<std::optional<Recording>> RecordingController::stopCurrentRecording(std::string whyForAStart) {
    std::weak_ptr<bool> alive = alive_;
    noticeRecordingEndedByItself();
    if (phase_ == Phase::idle) {
        // A recording not made through these actions (the continuous test), if any.
        if (auto s = status(); s && !isBusyStatus(*s)) co_return std::nullopt;
        allowSleep();
        auto side = recordingSide(currentRenderer());
        if (!side) co_return std::nullopt;
        QTR_LOG_INFO(videoLog(), "Stop recording");
        co_return co_await stopRenderer(side);
    }
    const auto idleBefore = idleCount_;
    lastStopped_.reset();
    stopReason_ = std::move(whyForAStart);
    requestStop(false);
    while (alive.lock() && idleCount_ == idleBefore) {
        co_await pause(10ms);
        co_await qtr::on(qtr::mainQueue());
    }
    if (!alive.lock()) co_return std::nullopt;
    co_return lastStopped_;
}

qtr::Task<std::optional<Recording>> RecordingController::stopRenderer(std::shared_ptr<RecordingRenderer> renderer) {
    auto recording = co_await renderer->stopRecording();
    co_await qtr::on(qtr::mainQueue());
    if (!recording) co_return std::nullopt;
    if (auto history = env_.history ? env_.history() : nullptr) {
        history->dispatch(RecordingHistoryAction(RecordingHistoryAction::AddRecording{*recording}));
        // Written at once, not at the end of the save interval: a crash in the next seconds
        // must not lose the entry.
        if (env_.saveHistory) env_.saveHistory(history->getState());
    }
    if (env_.recordingStopped) env_.recordingStopped(*recording);
    co_return recording;
}

void RecordingController::abortRecording() {
    noticeRecordingEndedByItself();
    if (phase_ == Phase::idle && !storeIsBusy()) return;
    // A start that has recorded nothing yet (waiting for its time, its question, the
    // countdown) is withdrawn without asking: there is no movie to lose.
    if (phase_ == Phase::starting && !rendererStarting_ && !storeIsBusy()) {
        requestStop(true);
        return;
    }
    if (abortAlertOpen_) return;  // one question at a time
    if (showAlertWhenAbortingRecording() && ui_.runAlert) {
        abortAlertOpen_ = true;
        auto answer = ui_.runAlert({"Abort Recording", "Are you sure?", {"OK", "Cancel"},
                                     std::string("Do not show again (will always abort immediately)")});
        abortAlertOpen_ = false;
        if (answer.suppressed) setShowAlertWhenAbortingRecording(false);
        if (answer.button == 1) return;
    }
    if (phase_ == Phase::idle) {
        // A recording not made through these actions (the continuous test).
        qtr::spawn(qtr::mainQueue(), [](RecordingController* self) -> qtr::Task<void> {
            auto recording = co_await self->stopCurrentRecording();
            if (recording) self->discardRecording(*recording);
        }(this));
        return;
    }
    requestStop(true);
}

void RecordingController::discardRecording(const Recording& recording) {
    if (auto history = env_.history ? env_.history() : nullptr) {
        history->dispatch(RecordingHistoryAction(RecordingHistoryAction::RemoveRecording{recording}));
        if (env_.saveHistory) env_.saveHistory(history->getState());
    }
    auto url = recording.url.url();
    if (!url || !url->isLocalFile()) return;
    std::error_code error;
    std::filesystem::remove(url->toLocalFile().toStdString(), error);
    if (error) QTR_LOG_ERROR(loggers::app(), "Failed to remove recording file: {}", error.message());
}

void RecordingController::pauseRecording() {
    noticeRecordingEndedByItself();
    // Only a recording pauses: a start under way has no writer to pause.
    if (phase_ != Phase::recording || !recordingSide_) return;
    qtr::spawn(qtr::mainQueue(), recordingSide_->pauseRecording());
}

void RecordingController::resumeRecording() {
    noticeRecordingEndedByItself();
    if (phase_ != Phase::recording || !recordingSide_) return;
    qtr::spawn(qtr::mainQueue(), recordingSide_->resumeRecording());
}

}  // namespace dovovo
