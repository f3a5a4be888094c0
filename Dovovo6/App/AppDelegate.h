// The application delegate: the launch chain (logging, launch count, loading the presets
// and the recording history, save-on-change listeners, default presets, readiness), the
// recording actions behind every trigger (menus, D-Bus, signals), the countdown and the
// quit sequence. Main thread.
//
//   AppDelegate delegate(context, hooks);
//   delegate.applicationDidFinishLaunching();     // context.appDelegate = &delegate
//   context.startUp(); context.completeStartUp();
//   delegate.startRecording();                  // returns at once; works on the main queue
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Dovovo6/App/CountdownTimer.h"
#include "Dovovo6/Models2/RecordingHistory.h"
#include "Dovovo6/App/RecordingOpener.h"
#include "Dovovo6/App/StorePersistence.h"
#include "Dovovo6/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/store/TracingSpan.h"
#include "Dovovo6/Recording/RecordingFolder.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

class QScreen;

namespace qtr {
class QTRUpdateController;
}

namespace dovovo {

struct QTRPresetsState;

class ApplicationContext;
class RecordingRenderer;
class RendererForPreset;
class V6VideoRecordingStore;

// The settings the shell reads, with their defaults (standard user defaults).
namespace shellprefs {
bool showCountdownTimer();
double countdownTimerDuration();
bool dontTryToSleepSystemOnRecord();
bool showAlertWhenAbortingRecording();
void setShowAlertWhenAbortingRecording(bool on);
bool haveSetupDefaults();
void setHaveSetupDefaults(bool on);
std::int64_t lastSavedVersion();
void setLastSavedVersion(std::int64_t v);
bool loggingEnabled();
bool hideFeedbackView();
}  // namespace shellprefs

// A modal question; answers the index of the button chosen (-1 when closed otherwise).
struct DOVOVO6_EXPORT AlertSpec {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    std::optional<std::string> suppressionTitle;  // a checkbox under the text
};
struct DOVOVO6_EXPORT AlertAnswer {
    int button = -1;
    bool suppressed = false;
};

class PresetLayerSynchronization;

class DOVOVO6_EXPORT AppDelegate : public QObject {
    Q_OBJECT
public:
    // The window system and timing the delegate uses; tests replace them.
    struct Hooks {
        std::function<AlertAnswer(const AlertSpec&)> runAlert;
        std::function<void(const std::string&)> showError;           // non-modal
        // Why a start cannot record (title, text); non-modal, one at a time. showError
        // (with the title before the text) where empty.
        std::function<void(const std::string&, const std::string&)> showStartFailure;
        std::function<bool()> preventSleep;                          // true when obtained
        std::function<void()> allowSleep;
        std::function<void()> terminate;                             // ends the event loop
        std::function<void()> restoreMainWindow;
        std::function<void()> toggleControlPanel;
        std::function<QScreen*(const std::optional<Preset>&)> countdownScreen;
        std::function<std::optional<std::pair<std::string, std::string>>()> browser;  // name, desktop id
        std::function<std::vector<std::pair<std::string, qtr::Size>>()> screensForDefaults;
        int countdownTickMilliseconds = 1000;
        int startWithPresetDelayMilliseconds = 1000;
        int shutdownPauseMilliseconds = 250;
        int readinessTimeoutMilliseconds = 5000;
        // Where a start records: the recording folder, else the default one (which it then
        // adopts). The folders of the settings where empty.
        std::function<qtr::Task<RecordingFolderChoice>()> chooseRecordingFolder;
        // How recordings are opened; the desktop's own services where a member is empty.
        RecordingOpener::Services recordingOpener;
    };

    // The context outlives the delegate.
    explicit AppDelegate(ApplicationContext& context);
    AppDelegate(ApplicationContext& context, Hooks hooks);
    ~AppDelegate() override;

    Hooks& hooks() { return hooks_; }
    ApplicationContext& context() const { return context_; }

    // --- launch ---
    void applicationDidFinishLaunching();
    void setupLogging();
    // The launch routine (after the context's start-up): loads, default presets, listeners,
    // readiness.
    void setupStateAndListeners();
    void loadPresetStateIntoStore();
    void loadRecordingHistory();
    void listenForRecordingHistoryChange(std::chrono::milliseconds interval = std::chrono::milliseconds(3000));
    void listenForPresetChangeNotifications(std::chrono::milliseconds interval = std::chrono::milliseconds(2000));
    void listenForRenderAndLayoutStartupThenForceARelayout();
    // A recording under way is noted in "recording-in-progress.json" beside the history
    // (removed once the stop or abort has dealt with it); a note left by a run that ended
    // without that (killed, crashed, or the writer gave up) puts its movie into the history
    // at the next launch or the next recording, when the movie is still there.
    void listenForRecordingInProgress();
    void recoverUnfinishedRecording();
    std::filesystem::path recordingInProgressFile() const;
    void setupDefaultPresets(bool force);
    void recreateDefaultPresets();
    // Launch count rule: true when the feedback window is due; the count is increased.
    static bool countLaunchAndAskForFeedback(std::int64_t& stored, bool hideFeedback);

    // --- recording actions (return at once) ---
    // Every start, stop, abort, pause and resume (menus, shortcuts, buttons, the tray, the
    // bus, the renderer's own stop request, the quit) passes one gate on the main thread:
    //   idle -> starting -> recording -> stopping -> idle
    // A start while one is under way, while recording or while stopping makes no second
    // writer (one asked for during a stop begins once the stop has finished, unless a later
    // stop withdraws it); a stop or abort during a start ends that start, or stops the
    // recording it became as soon as the renderer has started; pause and resume reach only
    // a recording. Each stop ends with the status back at notRecording.
    enum class RecordingPhase { idle, starting, recording, stopping };
    RecordingPhase recordingPhase() const { return phase_; }
    void startRecording();
    // Selects the preset (unless selected) and starts one second later; false (nothing
    // selected or started) for a preset the store does not hold.
    bool startRecordingWithPreset(const QUuid& presetID);
    void stopRecording();
    void abortRecording();
    void pauseRecording();
    void resumeRecording();
    void toggleControlPanel();

    // --- software updates ---
    // The application's update controller (made at launch); none: checks do nothing.
    std::shared_ptr<qtr::QTRUpdateController> updater;
    // The "check for updates" action of menus and controls: with beta releases.
    void checkForUpdatesAction();
    // Sends the system profile only when the updater's profile switch allows it.
    void checkForUpdates(bool beta, bool showDialogIfNoUpdate, std::function<void(bool)> callback);
    void restoreMainWindow();
    void doCountdown();

    qtr::Task<std::optional<Recording>> stopCurrentRecording();

    // --- stress test (AppDelegateStressTesting.cpp; main thread) ---
    // Iterations, one after another while the flag stays set: each makes the preset
    // "ContinuousStressPreset" anew (an entire-screen layer and a layer on the clock movie's
    // window), selects it, and checks that both layers get sources that deliver more than
    // 20 frames within 10 seconds; a failed check stops the test. Progress lines go to
    // standard output.
    static inline bool isStressTesting = false;
    static inline std::int64_t stressTestIteration = 0;
    // The synchroniser the iteration in progress checks.
    static inline std::shared_ptr<PresetLayerSynchronization> stressTestSynchronizer;
    // Nothing when running; otherwise opens the clock movie (throws when it cannot, and the
    // test does not start), sets the flag and runs the first iteration.
    qtr::Task<void> startStressTest();
    // Closes the clock movie and clears the flag; throws when the movie window stays open,
    // and the flag then stays set.
    void stopStressTest();
    // One iteration; the next one starts in its own task.
    qtr::Task<void> runStressTest();
    // The presets as they are saved: without the preset the stress test made (it lives in
    // memory only; a user's preset of the same name is kept), its selection given back to
    // the preset selected before the test.
    static QTRPresetsState presetsToSave(const QTRPresetsState& state);

    // --- opening recordings (main thread) ---
    // Opens the movie as the user chose once it can be read: up to `retry` + 1 attempts,
    // `delayBetween` seconds after each failed one. Never throws.
    qtr::Task<void> openRecording(std::filesystem::path url, int retry, double delayBetween);
    void openRecording(const std::filesystem::path& url, bool isAudioOnly);

    // --- quit ---
    // Any quit request (menu, window close, D-Bus, signal). `ask` false answers the
    // question a recording raises with "Save & Quit" (signals).
    void requestQuit(bool ask = true);
    void applicationWillTerminate();

    // Both files in another folder (tests, tools).
    void setDataFolder(const std::filesystem::path& folder);

    StorePersistence presetPersistence{"presets"};
    StorePersistence recordHistoryPersistence{"recordings"};
    CountdownTimer countdownTimer;

    // Inspection.
    bool isWaitingForReadiness() const { return readinessTimer_.has_value(); }
    std::string lastReadinessDescription() const { return lastReadiness_; }
    int quitRequests() const { return quitRequests_; }
    // Waits for the presets writes handed to the writer's queue (tests, tools).
    void waitForPresetWrites() { presetWriter_.sync([] {}); }

signals:
    void startupCompleted();

private:
    void beginStartAttempt(int delayMilliseconds);
    qtr::Task<void> beginStartSequence(std::uint64_t attempt, int delayMilliseconds);
    qtr::Task<void> startRecordingNow(std::uint64_t attempt);
    qtr::Task<void> startRenderer(std::uint64_t attempt, std::shared_ptr<RecordingRenderer> side,
                                  std::shared_ptr<V6VideoRecordingStore> store);
    // True while the start `attempt` is the one under way and no stop was asked for; a stop
    // asked for ends the attempt here.
    bool startGoesOn(std::uint64_t attempt);
    bool isCurrentStart(std::uint64_t attempt) const { return attempt == attempt_ && phase_ == RecordingPhase::starting; }
    void endStartWithoutRecording();
    void requestStop(bool abort);
    qtr::Task<void> stopTask(bool abort);
    // A recording that ended by itself (the writer gave up) frees the gate.
    void noticeRecordingEndedByItself();
    void becomeIdle();
    void showStartFailure(const std::string& text);
    std::string whyNothingCanRecord(const std::shared_ptr<RendererForPreset>& renderer) const;
    qtr::Task<std::optional<Recording>> stopRenderer(std::shared_ptr<RecordingRenderer> renderer);
    void discardRecording(const Recording& recording);
    qtr::Task<void> shutdownTask(std::shared_ptr<RecordingRenderer> renderer);
    qtr::Task<void> stopAndQuitTask();
    void scheduleAutomaticStart(std::chrono::system_clock::time_point at);
    void automaticStartTick();
    bool preventSleepForRecording();
    // Before any countdown: the recording folder (or, failing it, the default one, which
    // then becomes the recording folder) takes files. False, with the user told, when
    // neither does. A start withdrawn meanwhile (`attempt` no longer the one under way) says
    // nothing: the status and the alerts belong to the start that replaced it.
    qtr::Task<bool> recordingFolderIsUsable(std::uint64_t attempt);
    void noteRecordingInProgress(const std::string& path);
    void forgetRecordingInProgress(const Recording& recording);
    void checkReadiness();
    // `co_await shellPause(d)`: continues on the shell clock's executor once `d` has passed on it.
    qtr::SleepAwaiter shellPause(std::chrono::milliseconds delay) const;
    void replyToTerminate();
    void saveHistoryNow(const RecordingHistory& history);
    void savePresetsNow(const Json& presets);
    void reportSaveFailure(const std::string& what, const std::string& error, bool& reported);
    void checkAudioOnly(RecordingHistory history);
    std::shared_ptr<RendererForPreset> currentRenderer() const;
    RecordingOpener& recordingOpener();  // made on first use

    ApplicationContext& context_;
    Hooks hooks_;
    std::vector<qtr::rx::Cancellable> subscriptions_;
    std::unique_ptr<RecordingOpener> recordingOpener_;
    // On the context's shell clock, as are the delegate's pauses (shellPause).
    std::optional<qtr::Timer> automaticStartTimer_;
    std::optional<qtr::Timer> readinessTimer_;
    qtr::rx::Cancellable readinessStateSubscription_;
    std::int64_t readinessStart_ = 0;
    std::string lastReadiness_;
    std::shared_ptr<ManualTracingSpan> readinessSpan_;  // open while the wait lasts
    // The recording gate.
    RecordingPhase phase_ = RecordingPhase::idle;
    std::uint64_t attempt_ = 0;  // the start under way (or the last one)
    bool stopWanted_ = false;    // a stop or abort came during the start
    bool abortWanted_ = false;
    bool rendererStarting_ = false;  // the renderer's start is under way: it cannot be withdrawn
    bool startAfterStop_ = false;
    std::uint64_t idleCount_ = 0;  // times the gate came back to idle
    std::shared_ptr<RecordingRenderer> recordingSide_;  // the renderer starting or recording
    std::optional<Recording> lastStopped_;
    bool abortAlertOpen_ = false;
    bool quitAlertOpen_ = false;
    int pendingTerminateReplies_ = 0;
    bool terminating_ = false;
    bool presetsSaveFailureReported_ = false;
    bool historySaveFailureReported_ = false;
    int quitRequests_ = 0;
    int presetWritesInFlight_ = 0;
    std::optional<std::string> recordingInProgress_;  // the movie noted as under way
    qtr::SerialQueue presetWriter_{"com.dovovo.presets-writer"};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
