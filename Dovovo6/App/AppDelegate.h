// The application delegate: the launch chain (logging, launch count, loading the presets
// and the recording history, save-on-change listeners, default presets, readiness), the
// recording actions behind every trigger (menus, D-Bus, signals), which it hands to the
// recording controller, and the quit sequence. Main thread.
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
#include "Dovovo6/App/UnfinishedRecordingNote.h"
#include "Dovovo6/Models2/RecordingHistory.h"
#include "Dovovo6/App/RecordingOpener.h"
#include "Dovovo6/App/StorePersistence.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "Dovovo6/Recording/RecordingController.h"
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
bool haveSetupDefaults();
void setHaveSetupDefaults(bool on);
std::int64_t lastSavedVersion();
void setLastSavedVersion(std::int64_t v);
bool loggingEnabled();
bool hideFeedbackView();
}  // namespace shellprefs

class PresetLayerSynchronization;

class DOVOVO6_EXPORT AppDelegate : public QObject {
    Q_OBJECT
public:
    // The window system and timing the delegate uses; tests replace them. The recording
    // controller reads its part (alerts, sleep, the countdown's screen and pace, the folder
    // check) from here when it uses it; the sleep control, the countdown's screen and the
    // folders of the settings where the delegate is made without them.
    struct Hooks : RecordingInteraction {
        std::function<void()> terminate;                             // ends the event loop
        // Brings the main window back; the activation token a launcher gave a second start
        // (empty: none) lets a Wayland session raise it.
        std::function<void(const std::string& activationToken)> restoreMainWindow;
        std::function<void()> toggleControlPanel;
        std::function<std::optional<std::pair<std::string, std::string>>()> browser;  // name, desktop id
        std::function<std::vector<std::pair<std::string, qtr::Size>>()> screensForDefaults;
        int shutdownPauseMilliseconds = 250;
        int readinessTimeoutMilliseconds = 5000;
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
    // A recording under way is noted beside the history (UnfinishedRecordingNote); a note
    // left by a run that ended without its stop puts its movie into the history at the
    // next launch or the next recording.
    void listenForRecordingInProgress();
    void recoverUnfinishedRecording() { unfinishedRecording_.recover(); }
    std::filesystem::path recordingInProgressFile() const { return unfinishedRecording_.file(); }
    void setupDefaultPresets(bool force);
    void recreateDefaultPresets();
    // Launch count rule: true when the feedback window is due; the count is increased.
    static bool countLaunchAndAskForFeedback(std::int64_t& stored, bool hideFeedback);

    // --- recording actions (return at once): the recording controller's gate ---
    RecordingController& recording() const { return *recording_; }
    using RecordingPhase = RecordingController::Phase;
    RecordingPhase recordingPhase() const { return recording_->phase(); }
    void startRecording() { recording_->startRecording(); }
    // The same, telling `answer` what became of the start (the bus's start answers with it).
    void startRecordingAnswering(StartAnswer answer) { recording_->startRecording(std::move(answer)); }
    bool startRecordingWithPreset(const QUuid& presetID, StartAnswer answer = {}) {
        return recording_->startRecordingWithPreset(presetID, std::move(answer));
    }
    void stopRecording() { recording_->stopRecording(); }
    void abortRecording() { recording_->abortRecording(); }
    void pauseRecording() { recording_->pauseRecording(); }
    void resumeRecording() { recording_->resumeRecording(); }
    qtr::Task<std::optional<Recording>> stopCurrentRecording() { return recording_->stopCurrentRecording(); }
    // The controller's countdown window (the one the delegate gave it).
    CountdownTimer& countdownTimer() const { return static_cast<CountdownTimer&>(recording_->countdown()); }
    void toggleControlPanel();

    // --- software updates ---
    // The application's update controller (made at launch); none: checks do nothing.
    std::shared_ptr<qtr::QTRUpdateController> updater;
    // The "check for updates" action of menus and controls: with beta releases.
    void checkForUpdatesAction();
    // Sends the system profile only when the updater's profile switch allows it.
    void checkForUpdates(bool beta, bool showDialogIfNoUpdate, std::function<void(bool)> callback);
    void restoreMainWindow(const std::string& activationToken = {});
    // Shows the countdown alone (the help menu's demonstration), on one of the screens.
    void doCountdown();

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
    // The same for a take just finished ("Open files after recording"): a desktop that cannot
    // open it says so once per run, with how to turn the option off.
    qtr::Task<void> openFinishedRecording(std::filesystem::path url, int retry, double delayBetween);

    // --- quit ---
    // Any quit request (menu, window close, D-Bus, signal). `ask` false answers the
    // question a recording raises with "Save & Quit" (signals).
    void requestQuit(bool ask = true);
    void applicationWillTerminate();

    // Both files in another folder (tests, tools).
    void setDataFolder(const std::filesystem::path& folder);

    StorePersistence presetPersistence{"presets"};
    StorePersistence recordHistoryPersistence{"recordings"};

    // Inspection.
    bool isWaitingForReadiness() const { return readinessTimer_.has_value(); }
    std::string lastReadinessDescription() const { return lastReadiness_; }
    int quitRequests() const { return quitRequests_; }
    // Waits for the presets writes handed to the writer's queue (tests, tools).
    void waitForPresetWrites() { presetWriter_.sync([] {}); }

signals:
    void startupCompleted();

private:
    qtr::Task<void> shutdownTask(std::shared_ptr<RecordingRenderer> renderer);
    qtr::Task<void> stopAndQuitTask();
    RecordingControllerEnvironment recordingEnvironment();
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
    RecordingOpener& finishedRecordingOpener();

    ApplicationContext& context_;
    Hooks hooks_;
    std::vector<qtr::rx::Cancellable> subscriptions_;
    std::unique_ptr<RecordingOpener> recordingOpener_;
    std::unique_ptr<RecordingOpener> finishedRecordingOpener_;
    // On the context's shell clock, as are the delegate's pauses (shellPause).
    std::optional<qtr::Timer> readinessTimer_;
    qtr::rx::Cancellable readinessStateSubscription_;
    std::int64_t readinessStart_ = 0;
    std::string lastReadiness_;
    std::shared_ptr<ManualTracingSpan> readinessSpan_;  // open while the wait lasts
    UnfinishedRecordingNote unfinishedRecording_;
    std::unique_ptr<RecordingController> recording_;
    bool quitAlertOpen_ = false;
    int pendingTerminateReplies_ = 0;
    bool terminating_ = false;
    bool presetsSaveFailureReported_ = false;
    bool historySaveFailureReported_ = false;
    int quitRequests_ = 0;
    int presetWritesInFlight_ = 0;
    qtr::SerialQueue presetWriter_{"com.dovovo.presets-writer"};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
