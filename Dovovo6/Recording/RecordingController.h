// The one start and stop gate of the application: every start, stop, abort, pause and resume
// (menus, shortcuts, buttons, the tray, the bus, the renderer's own stop request, the quit)
// comes here on the main thread. It runs the start (sleep prevention, the recording folder,
// a start at a set time, the countdown), the recording the renderer of the selected preset
// makes, its stop, and writes what it decides into the recording store; the recording
// history receives the recordings it stops. What reads whether a recording runs asks the
// recording store or this controller.
//
//   RecordingController recording(environment, std::make_unique<MyCountdown>());
//   recording.startRecording();       // returns at once; the work goes on on the main queue
//   recording.stopRecording();
//
// The gate:  idle -> starting -> recording -> stopping -> idle
// A start while one is under way, while recording or while stopping makes no second writer
// (one asked for during a stop begins once the stop has finished, unless a later stop
// withdraws it); a stop or abort during a start ends that start (closing the question it
// asks, if any), or stops the recording it became as soon as the renderer has started; pause
// and resume reach only a recording. Each stop ends with the store's status back at
// notRecording. Whoever asks for a start may be told what became of it (the bus answers with it).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Extensions/ModalAlert.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/RecordingHistory.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Recording/RecordingFolder.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/TimerService.h"

class QScreen;

namespace dovovo {

class Dovovo6Store;
class RecordingRenderer;
class RendererForPreset;

// The window that counts down before a recording. The controller decides when it shows, for
// how long and what follows; the shell gives the window, tests a fake.
class DOVOVO6_EXPORT RecordingCountdownDisplay {
public:
    virtual ~RecordingCountdownDisplay() = default;
    // Closes one still showing (its callback is dropped), shows `seconds` on `screen` (the
    // primary one when none) and calls `then` one second after 0; the seconds last
    // `tickMilliseconds` on `clock`, whose jobs run on the main thread.
    virtual void show(QScreen* screen, int seconds, std::function<void()> then, int tickMilliseconds,
                      qtr::Executor& clock) = 0;
    // Closes it without calling back.
    virtual void cancel() = 0;
    virtual bool isShowing() const = 0;
};

// What became of a start, told once to the one who asked for it: as soon as it records, waits
// by itself (the countdown, the preset's start time), waits for the person (a question in a
// window) or has ended without recording.
struct StartOutcome {
    enum class Kind { recording, countdown, scheduled, asking, notStarted };
    Kind kind = Kind::notStarted;
    std::string text;  // why it waits or did not start (a sentence); empty while it records
};
using StartAnswer = std::function<void(const StartOutcome&)>;

// "recording", "countdown", "scheduled", "asking", "notStarted".
DOVOVO6_EXPORT std::string startOutcomeName(StartOutcome::Kind kind);

struct RecordingControllerEnvironment {
    // What the controller reads when it acts; each may answer none before start-up, and a
    // start then says the recorder is not ready.
    std::function<std::shared_ptr<Dovovo6Store>()> presets;
    std::function<std::shared_ptr<V6VideoRecordingStore>()> recordingStore;
    std::function<std::shared_ptr<RecordingHistoryStore>()> history;
    // The renderer of the selected preset, as the rendering store last announced it (null:
    // none yet); none at all while the rendering store itself is not there.
    std::function<std::optional<std::shared_ptr<RendererForPreset>>()> renderer;
    // The clock of the pauses, the countdown and a start at a set time (main thread), and
    // the wall-clock time on it. Required.
    std::function<qtr::Executor&()> clock;
    std::function<std::chrono::system_clock::time_point()> now;
    // Writes the history at once (a recording added or removed must not wait for the next
    // save); none: not written.
    std::function<void(const RecordingHistory&)> saveHistory;
    // A recording was stopped and handed to the history.
    std::function<void(const Recording&)> recordingStopped;
    // Why a take lacks the memory it needs, or none when it has it (default:
    // lackOfRoomToRecord, RecordingMemory.h).
    std::function<std::optional<std::string>()> lackOfRoomToRecord;
    // Whether the desktop's screen-cast chooser is asking the person now, or is about to
    // (default: a request of it under way, ScreenCastConsent.h).
    std::function<bool()> chooserAsking;
};

// How the controller asks and tells the person, and the pace of its own waits. Read when
// used, so a member changed later takes effect (the application delegate's hooks are one).
struct RecordingInteraction {
    // A modal question; none: nothing is asked (a start carries on, an abort goes ahead).
    std::function<AlertAnswer(const AlertSpec&)> runAlert;
    std::function<void(const std::string&)> showError;  // non-modal
    // Why a start cannot record (title, text); non-modal, one at a time. showError (with
    // the title before the text) where empty.
    std::function<void(const std::string&, const std::string&)> showStartFailure;
    std::function<bool()> preventSleep;  // true when obtained; none: obtained
    std::function<void()> allowSleep;
    std::function<QScreen*(const std::optional<Preset>&)> countdownScreen;  // none: the primary one
    // As the countdown before a take that hides our windows begins (true), the keyboard
    // leaves our windows, as it does when the take begins; false when that start then ends
    // without its take. None: the keyboard stays (setApplicationKeyboardAway, WindowHiding.h,
    // in the application).
    std::function<void(bool away)> keyboardAwayForCountdown;
    // Where a start records: the recording folder, else the default one (which it then
    // adopts). The folders of the settings where empty.
    std::function<qtr::Task<RecordingFolderChoice>()> chooseRecordingFolder;
    int countdownTickMilliseconds = 1000;
    int startWithPresetDelayMilliseconds = 1000;
    // How long a start waits for the selected preset's renderer to be made before it says the
    // preset is not ready.
    int rendererWaitMilliseconds = 5000;
};

class DOVOVO6_EXPORT RecordingController {
public:
    enum class Phase { idle, starting, recording, stopping };

    // `interaction` outlives the controller.
    RecordingController(RecordingControllerEnvironment environment, const RecordingInteraction& interaction,
                        std::unique_ptr<RecordingCountdownDisplay> countdown);
    ~RecordingController();
    RecordingController(const RecordingController&) = delete;
    RecordingController& operator=(const RecordingController&) = delete;

    // --- the actions (return at once) ---
    // `answer`, when given, is called once with what became of the start (on the main thread).
    void startRecording(StartAnswer answer = {});
    // Selects the preset (unless selected) and starts a moment later; false (nothing
    // selected or started, and `answer` not called) for a preset the store does not hold.
    bool startRecordingWithPreset(const QUuid& presetID, StartAnswer answer = {});
    void stopRecording();
    // Asks first unless the person turned the question off; the movie is deleted.
    void abortRecording();
    void pauseRecording();
    void resumeRecording();
    // Stops what records (a start under way ends) and answers the recording once the gate
    // is idle again; none when nothing was recorded. A start under way is answered
    // `whyForAStart` (none: that it was stopped).
    qtr::Task<std::optional<Recording>> stopCurrentRecording(std::string whyForAStart = {});
    // The countdown on its own, as long as the settings say, with no recording after it.
    void showCountdownAlone(QScreen* screen);
    // From now on starts do nothing (the application quits); a stop still works.
    void refuseStarts() { refusingStarts_ = true; }

    // --- what it says ---
    Phase phase() const { return phase_; }
    // A start, a recording or a stop under way, or the store's status busy (a recording not
    // made through the gate, such as the continuous test's).
    bool isBusy() const;
    // A recording that ended by itself (the writer gave up) frees the gate; each action
    // looks first. True when this call freed it.
    bool noticeRecordingEndedByItself();
    RecordingCountdownDisplay& countdown() const { return *countdown_; }
    // The renderer of the selected preset (null: none, or the rendering store is not there).
    std::shared_ptr<RendererForPreset> currentRenderer() const;

private:
    void beginStartAttempt(int delayMilliseconds);
    qtr::Task<void> beginStartSequence(std::uint64_t attempt, int delayMilliseconds);
    qtr::Task<bool> chooserAnswered(std::uint64_t attempt);
    qtr::Task<void> startRecordingNow(std::uint64_t attempt);
    qtr::Task<void> startRenderer(std::uint64_t attempt, std::shared_ptr<RecordingRenderer> side,
                                  std::shared_ptr<V6VideoRecordingStore> store);
    // True while the start `attempt` is the one under way and no stop was asked for; a stop
    // asked for ends the attempt here.
    bool startGoesOn(std::uint64_t attempt);
    bool isCurrentStart(std::uint64_t attempt) const { return attempt == attempt_ && phase_ == Phase::starting; }
    // `reason`: what the ones who asked for the start are told.
    void endStartWithoutRecording(const std::string& reason);
    // Tells everyone waiting for the start under way what became of it.
    void answerStart(StartOutcome::Kind kind, const std::string& text = {});
    // A modal question of the start under way; a stop or abort meanwhile closes it.
    AlertAnswer askDuringStart(const AlertSpec& spec);
    void requestStop(bool abort);
    qtr::Task<void> stopTask(bool abort);
    void becomeIdle();
    void setStatus(RecordingStatus status);
    std::optional<RecordingStatus> status() const;
    bool storeIsBusy() const;
    void showStartFailure(const std::string& text);
    std::string whyNothingCanRecord(const std::shared_ptr<RendererForPreset>& renderer) const;
    qtr::Task<std::optional<Recording>> stopRenderer(std::shared_ptr<RecordingRenderer> renderer);
    void discardRecording(const Recording& recording);
    void scheduleAutomaticStart(std::chrono::system_clock::time_point at);
    void automaticStartTick();
    bool preventSleepForRecording();
    void allowSleep();
    // Before any countdown: the recording folder (or, failing it, the default one, which
    // then becomes the recording folder) takes files. False, with the user told, when
    // neither does. A start withdrawn meanwhile (`attempt` no longer the one under way) says
    // nothing: the status and the alerts belong to the start that replaced it.
    qtr::Task<bool> recordingFolderIsUsable(std::uint64_t attempt);
    // `co_await pause(d)`: continues on the clock's executor once `d` has passed on it.
    qtr::SleepAwaiter pause(std::chrono::milliseconds delay) const;

    RecordingControllerEnvironment env_;
    const RecordingInteraction& ui_;
    std::unique_ptr<RecordingCountdownDisplay> countdown_;
    Phase phase_ = Phase::idle;
    std::uint64_t attempt_ = 0;  // the start under way (or the last one)
    bool stopWanted_ = false;    // a stop or abort came during the start
    std::string stopReason_;     // what the stopped start is answered (empty: that it was stopped)
    bool abortWanted_ = false;
    bool rendererStarting_ = false;  // the renderer's start is under way: it cannot be withdrawn
    bool startAfterStop_ = false;
    bool refusingStarts_ = false;
    bool abortAlertOpen_ = false;
    bool keyboardAwayForCountdown_ = false;  // told away for the start under way, not back yet
    std::vector<StartAnswer> startAnswers_;       // the start under way (or the one after the stop)
    std::shared_ptr<AlertHandle> startQuestion_;  // the question the start asks, while it is open
    std::string startQuestionText_;
    std::string lastStartFailure_;  // what the start under way last said it could not do
    std::uint64_t idleCount_ = 0;  // times the gate came back to idle
    std::shared_ptr<RecordingRenderer> recordingSide_;  // the renderer starting or recording
    std::optional<Recording> lastStopped_;
    std::optional<qtr::Timer> automaticStartTimer_;  // on the clock, while a start waits for its time
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
