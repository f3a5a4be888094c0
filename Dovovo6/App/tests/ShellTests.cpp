#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <fstream>

#include "Dovovo6/App/tests/ShellTestSupport.h"
#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

using namespace dovovo;
using namespace dovovo::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using qtr::testing::readFile;
using qtr::testing::writeFile;

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- the persistence slice ----

class PersistenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        unsetenv("QTR_TESTING");
    }
    void TearDown() override { setenv("QTR_TESTING", "1", 1); }
    fs::path folder() const { return fs::path(tmp.path().toStdString()) / "data"; }
    QTemporaryDir tmp;
};

TEST_F(PersistenceTest, RoundTripCreatesTheFolderAndFollowsTheTestMarker) {
    StorePersistence slice("presets", folder());
    slice.save(Json{{"a", 1}});
    EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"presets.json"});
    StorePersistence again("presets", folder());
    EXPECT_EQ(again.load(), (Json{{"a", 1}}));
    EXPECT_EQ(again.status(), StorePersistence::LoadStatus::loaded);
    setenv("QTR_TESTING", "1", 1);
    EXPECT_EQ(slice.fileName(), "presets-testing.json");
}

TEST_F(PersistenceTest, CorruptFileIsKeptAsideAndReported) {
    fs::create_directories(folder());
    writeFile(folder() / "presets.json", "{ not json");
    StorePersistence slice("presets", folder());
    std::vector<std::string> notices;
    slice.setNoticeHandler([&](const std::string& m) { notices.push_back(m); });
    EXPECT_FALSE(slice.load());
    EXPECT_EQ(slice.status(), StorePersistence::LoadStatus::unreadable);
    ASSERT_EQ(notices.size(), 1u);
    const auto names = filesIn(folder());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("presets.json.unreadable-")) << names[0];
    EXPECT_EQ(readFile(folder() / names[0]), "{ not json");
    // The next save writes a fresh file beside the kept one.
    slice.save(Json{{"b", 2}});
    EXPECT_EQ(filesIn(folder()).size(), 2u);
}

TEST_F(PersistenceTest, FileChangedOnDiskSinceReadIsNotSilentlyOverwritten) {
    StorePersistence slice("presets", folder());
    slice.save(Json{{"v", 1}});
    ASSERT_TRUE(slice.load());
    writeFile(folder() / "presets.json", "{\"edited\": true}");
    std::vector<std::string> notices;
    slice.setNoticeHandler([&](const std::string& m) { notices.push_back(m); });
    slice.save(Json{{"v", 2}});
    EXPECT_EQ(notices.size(), 1u);
    const auto names = filesIn(folder());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("presets.json.changed-")) << names[1];
    EXPECT_EQ(readFile(folder() / names[1]), "{\"edited\": true}");
    EXPECT_EQ(Json::parse(readFile(folder() / "presets.json")), (Json{{"v", 2}}));
    // Our own later saves replace our own file without a notice.
    slice.save(Json{{"v", 3}});
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(PersistenceTest, UnwritableFolderThrows) {
    writeFile(fs::path(tmp.path().toStdString()) / "file", "x");
    StorePersistence slice("presets", fs::path(tmp.path().toStdString()) / "file" / "data");
    EXPECT_ANY_THROW(slice.save(Json::object()));
    EXPECT_ANY_THROW(slice.load());
}

// ---- launch chain ----

TEST(LaunchCount, FeedbackIsDueAtTheEleventhLaunchThenEveryFiftieth) {
    for (std::int64_t n = 0; n < 260; ++n) {
        auto stored = n;
        const bool due = AppDelegate::countLaunchAndAskForFeedback(stored, false);
        EXPECT_EQ(stored, n + 1);
        EXPECT_EQ(due, n == 10 || n == 50 || n == 100 || n == 150 || n == 200 || n == 250) << n;
        auto hidden = n;
        EXPECT_FALSE(AppDelegate::countLaunchAndAskForFeedback(hidden, true));
        EXPECT_EQ(hidden, n + 1);
    }
}

TEST_F(ShellTest, PresetsAreWrittenOncePerIntervalWithTheLastState) {
    addPreset("Start");
    delegate->listenForPresetChangeNotifications(std::chrono::milliseconds(300));
    for (int i = 0; i < 10; ++i) addPreset("P" + std::to_string(i));
    advance(299ms);
    delegate->waitForPresetWrites();
    EXPECT_EQ(delegate->presetPersistence.saveCount(), 0);
    advance(1ms);
    delegate->waitForPresetWrites();
    ASSERT_EQ(delegate->presetPersistence.saveCount(), 1) << "written at the end of the interval";
    advance(1s);  // a quiet second
    delegate->waitForPresetWrites();
    EXPECT_EQ(delegate->presetPersistence.saveCount(), 1);
    const auto saved = QTRPresetsState::fromJSON(delegate->presetPersistence.load().value(), *deviceDirectory);
    EXPECT_EQ(saved.presets.size(), 11u);
    EXPECT_EQ(saved.presets.back().name, "P9");
}

// A write that fails is tried again with the presets as they are then: a change made while
// the failed write was under way is not replaced by the older state.
TEST_F(ShellTest, AFailedPresetsWriteIsRetriedWithTheNewestPresets) {
    const fs::path folder = fs::path(dir.path().toStdString()) / "data";
    writeFile(folder, "a file where the data folder should be");
    delegate->setDataFolder(folder);
    delegate->listenForPresetChangeNotifications(std::chrono::milliseconds(300));
    addPreset("Older");
    advance(300ms);
    delegate->waitForPresetWrites();  // failed; its report has not reached the main thread yet
    addPreset("Newer");
    ASSERT_TRUE(waitForAtThisTime([&] { return !errors.empty(); })) << "the failure is reported";
    fs::remove(folder);  // the folder can be made again
    advancePastEveryTimer();
    delegate->waitForPresetWrites();
    advancePastEveryTimer();
    delegate->waitForPresetWrites();
    const auto json = StorePersistence("presets", folder).load();
    ASSERT_TRUE(json);
    const auto saved = QTRPresetsState::fromJSON(*json, *deviceDirectory);
    ASSERT_EQ(saved.presets.size(), 2u);
    EXPECT_EQ(saved.presets.back().name, "Newer");
}

TEST_F(ShellTest, LoadingKeepsIdsAndAnUndecodablePresetsFileAside) {
    addPreset("Kept");
    const auto id = context.optionalStore()->getState().presets.presets[0].id;
    delegate->presetPersistence.save(context.optionalStore()->getState().presets.toJSON());
    qtr::UserDefaults::standard().set("lastSavedVersion", 3);
    context.reset();
    context.startUp();
    makeDelegate();
    delegate->loadPresetStateIntoStore();
    const auto presets = context.optionalStore()->getState().presets.presets;
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].id, id);

    // JSON, but not presets: kept aside, the user told, the store untouched.
    writeFile(fs::path(dir.path().toStdString()) / delegate->presetPersistence.fileName(), "{\"presets\": 5}");
    context.reset();
    context.startUp();
    makeDelegate();
    delegate->loadPresetStateIntoStore();
    EXPECT_TRUE(context.optionalStore()->getState().presets.presets.empty());
    EXPECT_EQ(errors.size(), 1u);
    const auto names = filesIn(fs::path(dir.path().toStdString()));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find(".unreadable-") != std::string::npos; }));
}

TEST_F(ShellTest, ReadinessCompletesAfterTheTimeOutWithSilentStores) {
    addPreset("Advanced");  // selected, advanced mode: waits for renderer and interface
    const auto start = shellTime();
    delegate->listenForRenderAndLayoutStartupThenForceARelayout();
    EXPECT_TRUE(delegate->isWaitingForReadiness());
    // Checked every 250 ms: the check at 250 ms comes before the 300-ms time-out.
    advance(499ms);
    EXPECT_FALSE(context.optionalStore()->getState().ui.startupComplete);
    EXPECT_TRUE(delegate->isWaitingForReadiness());
    ASSERT_TRUE(waitFor([&] { return context.optionalStore()->getState().ui.startupComplete; }, 3000));
    EXPECT_GE(shellTime() - start, 250ms);
    EXPECT_EQ(shellTime() - start, 500ms) << "the first check after the time-out";
    EXPECT_FALSE(delegate->isWaitingForReadiness());
    EXPECT_NE(delegate->lastReadinessDescription().find("timed out: true"), std::string::npos);
}

TEST_F(ShellTest, ReadinessIsImmediateInSimpleModeAndWhenRendererAndInterfaceAreReady) {
    Preset simple("Simple");
    simple.mode = PresetMode::simple;
    context.optionalStore()->dispatch(PresetStoreAction(PresetStoreAction::Add{simple}));
    delegate->listenForRenderAndLayoutStartupThenForceARelayout();
    EXPECT_TRUE(context.optionalStore()->getState().ui.startupComplete);
    EXPECT_EQ(delegate->lastReadinessDescription(),
              "READY: true - renderer: false, ui: false, timed out: false, mode: simple");

    context.reset();
    context.startUp();
    makeDelegate();
    addPreset("Advanced");
    auto renderer = installRenderer();
    delegate->listenForRenderAndLayoutStartupThenForceARelayout();
    EXPECT_FALSE(context.optionalStore()->getState().ui.startupComplete);
    renderer->laidOut.send(true);
    context.optionalStore()->dispatch(UIAction(UIAction::SetViewCanvasSize{{800, 450}}));
    // Readiness follows the change itself, not the next check.
    ASSERT_TRUE(waitForAtThisTime([&] { return context.optionalStore()->getState().ui.startupComplete; }));
    EXPECT_EQ(std::count(renderer->events.begin(), renderer->events.end(), "forceLayoutAndRender"), 1);
}

// ---- recording actions ----

TEST_F(ShellTest, StartCountsDownThenRecordsAndStopAddsToTheHistory) {
    qtr::UserDefaults::standard().set("countdownTimerDuration", 3.0);  // four 50-ms ticks: 3, 2, 1, 0
    addPreset("P");
    auto renderer = installRenderer();
    delegate->startRecording();
    ASSERT_TRUE(waitForAtThisTime([&] { return status() == RecordingStatus::countdown; }));
    EXPECT_TRUE(delegate->countdownTimer().isShowing());
    delegate->startRecording();  // busy: ignored
    advance(199ms);
    EXPECT_EQ(status(), RecordingStatus::countdown) << caseName(status());
    EXPECT_TRUE(delegate->countdownTimer().isShowing());
    advance(1ms);
    ASSERT_EQ(status(), RecordingStatus::recording) << caseName(status());
    EXPECT_EQ(renderer->events, (std::vector<std::string>{"enterCountdown", "startRecording"}));
    delegate->stopRecording();
    ASSERT_TRUE(waitFor([&] { return context.recordingHistory()->getState().recordings.size() == 1; }));
    EXPECT_EQ(sleepPrevented, 1);
    EXPECT_GE(sleepAllowed, 1);
}

// A recording the writer gave up on (a full disk) is in the history as soon as it ended,
// with no relaunch, when its movie was kept; one whose movie was removed adds nothing. The
// note of the recording under way goes either way.
TEST_F(ShellTest, ARecordingTheWriterGaveUpOnIsListedAtOnce) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    const fs::path data(dir.path().toStdString());
    for (const bool movieKept : {true, false}) {
        SCOPED_TRACE(movieKept);
        addPreset("P");
        auto renderer = installRenderer();
        const auto movie = data / (movieKept ? "Kept.mp4" : "Removed.mp4");
        writeFile(movie, "some movie bytes");
        renderer->moviePath = movie.string();
        const auto note = delegate->recordingInProgressFile();
        delegate->listenForRecordingInProgress();
        delegate->startRecording();
        ASSERT_TRUE(waitFor([&] { return fs::exists(note); }));
        ASSERT_EQ(status(), RecordingStatus::recording);
        const auto before = context.recordingHistory()->getState().recordings.size();
        // The writer gives up: it keeps or removes the file, then its times are reset.
        if (!movieKept) fs::remove(movie);
        renderer->store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
        renderer->store->dispatch(V6RecordingAction(V6RecordingAction::ResetTimeVariables{}));
        ASSERT_TRUE(waitFor([&] { return !fs::exists(note); }));
        const auto history = context.recordingHistory()->getState().recordings;
        ASSERT_EQ(history.size(), before + (movieKept ? 1 : 0));
        const auto saved = readFile(data / delegate->recordHistoryPersistence.fileName());
        if (movieKept) {
            EXPECT_EQ(history.back().url.url()->toLocalFile().toStdString(), movie.string());
            EXPECT_NE(saved.find("Kept.mp4"), std::string::npos) << "written at once: " << saved;
        }
        EXPECT_EQ(saved.find("Removed.mp4"), std::string::npos) << saved;
        // The gate is free again: the next start records.
        EXPECT_EQ(delegate->recording().phase(), RecordingController::Phase::idle);
    }
}

// A recording the process never got to stop (killed) is put into the history by the next
// launch, once; a stopped one leaves no note behind; a note whose movie is gone adds nothing.
TEST_F(ShellTest, RecordingNeverStoppedReturnsToTheHistoryAtTheNextLaunch) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    const fs::path data(dir.path().toStdString());
    for (const bool movieKept : {true, false}) {
        SCOPED_TRACE(movieKept);
        addPreset("P");
        auto renderer = installRenderer();
        const auto movie = data / (movieKept ? "Killed.mp4" : "Gone.mp4");
        writeFile(movie, "some movie bytes");
        renderer->moviePath = movie.string();
        const auto note = delegate->recordingInProgressFile();
        delegate->listenForRecordingInProgress();
        delegate->startRecording();
        ASSERT_TRUE(waitFor([&] { return fs::exists(note); }));
        EXPECT_NE(readFile(note).find(movie.filename().string()), std::string::npos) << readFile(note);

        // The process ends without a stop; the next one starts.
        if (!movieKept) fs::remove(movie);
        delegate.reset();
        context.reset();
        context.startUp();
        makeDelegate();
        delegate->loadRecordingHistory();
        delegate->recoverUnfinishedRecording();
        EXPECT_FALSE(fs::exists(note));
        const auto history = context.recordingHistory()->getState().recordings;
        const auto saved = readFile(data / delegate->recordHistoryPersistence.fileName());
        // (The second launch also loads the first one's history.)
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].url.url()->toLocalFile().toStdString(), (data / "Killed.mp4").string());
        EXPECT_NE(saved.find("Killed.mp4"), std::string::npos) << "written at once: " << saved;
        EXPECT_EQ(saved.find("Gone.mp4"), std::string::npos) << saved;
        delegate->recoverUnfinishedRecording();  // nothing left to do
        EXPECT_EQ(context.recordingHistory()->getState().recordings.size(), history.size());
    }

    // A recording stopped as usual: in the history, no note left.
    addPreset("P");  // the new launch's store: a preset to record
    auto renderer = installRenderer();
    renderer->moviePath = (data / "Stopped.mp4").string();
    writeFile(*renderer->moviePath, "bytes");
    delegate->listenForRecordingInProgress();
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return fs::exists(delegate->recordingInProgressFile()); }));
    delegate->stopRecording();
    ASSERT_TRUE(waitFor([&] { return context.recordingHistory()->getState().recordings.size() == 2; }));
    const auto historyFile = data / delegate->recordHistoryPersistence.fileName();
    EXPECT_TRUE(waitFor([&] {
        return !fs::exists(delegate->recordingInProgressFile()) && fs::exists(historyFile) &&
               readFile(historyFile).find("Stopped.mp4") != std::string::npos;
    }));
    EXPECT_FALSE(fs::exists(delegate->recordingInProgressFile()));
    EXPECT_NE(readFile(historyFile).find("Stopped.mp4"), std::string::npos);
}

// A recording folder that takes no file is reported before the countdown: the default folder
// takes its place when it can, in an alert that is answered before the countdown shows (it
// would lie under it), else nothing starts.
TEST_F(ShellTest, UnusableRecordingFolderIsReportedBeforeTheCountdown) {
    const fs::path root(dir.path().toStdString());
    writeFile(root / "a-file", "x");
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    struct Case {
        bool defaultUsable;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.defaultUsable);
        const auto home = root / (c.defaultUsable ? "home-ok" : "home-bad");
        fs::create_directories(home / "config");
        if (!c.defaultUsable) writeFile(home / "Videos", "not a folder");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        qtr::UserDefaults::standard().set("movieOutputFolderPath", (root / "a-file" / "movies").string());
        errors.clear();
        addPreset("P");
        auto renderer = installRenderer();
        // What stood on the screen while the alert waited for its answer.
        std::vector<std::string> asked;
        bool countdownUnderTheAlert = false;
        std::vector<std::string> eventsUnderTheAlert;
        delegate->hooks().runAlert = [&](const AlertSpec& spec) {
            asked.push_back(spec.messageText);
            countdownUnderTheAlert = delegate->countdownTimer().isShowing() || status() == RecordingStatus::countdown;
            eventsUnderTheAlert = renderer->events;
            return AlertAnswer{0, false};
        };
        delegate->startRecording();
        ASSERT_TRUE(waitFor([&] { return !errors.empty() || !asked.empty(); }));
        const std::string told = asked.empty() ? errors[0] : asked[0];
        EXPECT_NE(told.find((root / "a-file" / "movies").string()), std::string::npos) << told;
        if (c.defaultUsable) {
            EXPECT_EQ(told.find("Could not record"), std::string::npos) << told;
            EXPECT_NE(told.find(home.string() + "/Videos/Dovovo6"), std::string::npos) << told;
            ASSERT_EQ(asked.size(), 1u) << "the folder taken instead is not said in an alert that waits";
            EXPECT_FALSE(countdownUnderTheAlert);
            EXPECT_TRUE(eventsUnderTheAlert.empty());
            ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
            EXPECT_EQ(renderer->events, (std::vector<std::string>{"enterCountdown", "startRecording"}));
            EXPECT_EQ(Preferences::shared().recordingOutputFolderPath(), home.string() + "/Videos/Dovovo6");
            delegate->stopRecording();
            ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::notRecording; }));
        } else {
            EXPECT_EQ(told.rfind("Could not record", 0), 0u) << told;
            advancePastEveryTimer();
            EXPECT_TRUE(renderer->events.empty());
            EXPECT_FALSE(delegate->countdownTimer().isShowing());
            EXPECT_EQ(status(), RecordingStatus::notRecording);
            EXPECT_GE(sleepAllowed, 1);
        }
    }
    setenv("HOME", oldHome.c_str(), 1);
    if (oldConfig.empty()) unsetenv("XDG_CONFIG_HOME");
    else setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
}

TEST_F(ShellTest, StopDuringTheCountdownCancelsTheStart) {
    addPreset("P");
    auto renderer = installRenderer();
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::countdown; }));
    delegate->stopRecording();
    EXPECT_FALSE(delegate->countdownTimer().isShowing());
    advancePastEveryTimer();
    EXPECT_EQ(status(), RecordingStatus::notRecording);
    EXPECT_EQ(std::count(renderer->events.begin(), renderer->events.end(), "startRecording"), 0);
}

TEST_F(ShellTest, CountdownThatIsNoNumberStartsAtOnce) {
    qtr::UserDefaults::standard().set("countdownTimerDuration", -2.0);
    addPreset("P");
    auto renderer = installRenderer();
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
    EXPECT_FALSE(delegate->countdownTimer().isShowing());
    EXPECT_EQ(renderer->events, std::vector<std::string>{"startRecording"});
}

TEST_F(ShellTest, SleepAlertCancelAbandonsTheStart) {
    sleepPreventionWorks = false;
    alertAnswer = 1;  // "Cancel"
    addPreset("P");
    auto renderer = installRenderer();
    delegate->startRecording();
    advancePastEveryTimer();
    EXPECT_EQ(alerts, std::vector<std::string>{"Could not prevent system sleep"});
    EXPECT_TRUE(renderer->events.empty());
}

TEST_F(ShellTest, ScheduledStartWaitsThenStarts) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    Preset p("Timed");
    p.mode = PresetMode::advanced;
    const double now2001 = std::chrono::duration<double>(context.shellNow().time_since_epoch()).count() -
                           coding::kSecondsFrom1970To2001;
    p.renderSettings.timerSettings.start.type = TimerInstruction::TimeType::atTime;
    p.renderSettings.timerSettings.start.date = now2001 + 2.0;
    context.optionalStore()->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
    auto renderer = installRenderer();
    delegate->startRecording();
    ASSERT_TRUE(waitForAtThisTime([&] { return status() == RecordingStatus::waitingToStart; }));
    EXPECT_TRUE(renderer->events.empty());
    // Checked every second.
    advance(1999ms);
    EXPECT_EQ(status(), RecordingStatus::waitingToStart) << caseName(status());
    EXPECT_TRUE(renderer->events.empty());
    advance(1ms);
    ASSERT_EQ(status(), RecordingStatus::recording) << caseName(status());
    EXPECT_EQ(renderer->events, std::vector<std::string>{"startRecording"});
}

// A start centuries ahead, past what the wall clock can count, is waited for, not taken at once.
TEST_F(ShellTest, AScheduledStartCenturiesAheadKeepsWaiting) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    Preset p("Far");
    p.mode = PresetMode::advanced;
    const double now2001 = std::chrono::duration<double>(context.shellNow().time_since_epoch()).count() -
                           coding::kSecondsFrom1970To2001;
    p.renderSettings.timerSettings.start.type = TimerInstruction::TimeType::atTime;
    p.renderSettings.timerSettings.start.date = now2001 + 600.0 * 365 * 86400;
    context.optionalStore()->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
    auto renderer = installRenderer();
    delegate->startRecording();
    ASSERT_TRUE(waitForAtThisTime([&] { return status() == RecordingStatus::waitingToStart; }));
    advance(5000ms);
    EXPECT_EQ(status(), RecordingStatus::waitingToStart) << caseName(status());
    EXPECT_TRUE(renderer->events.empty());
    const auto at = context.optionalGlobalRecordingStore()->getState().automaticStartTime;
    ASSERT_TRUE(at.has_value());
    EXPECT_GT(*at, context.shellNow() + std::chrono::hours(24 * 365 * 200));
    delegate->stopRecording();
    advance(2000ms);
    EXPECT_EQ(status(), RecordingStatus::notRecording) << caseName(status());
}

TEST_F(ShellTest, StartWithPresetSelectsItFirstAndRefusesAnUnknownOne) {
    auto a = addPreset("A");
    auto b = addPreset("B");  // selected
    auto renderer = installRenderer();
    EXPECT_FALSE(delegate->startRecordingWithPreset(QUuid::createUuid()));
    EXPECT_EQ(context.optionalStore()->getState().presets.selectedPresetID, b.id);
    EXPECT_TRUE(delegate->startRecordingWithPreset(a.id));
    EXPECT_EQ(context.optionalStore()->getState().presets.selectedPresetID, a.id);
    EXPECT_TRUE(renderer->events.empty()) << "the start follows a pause";
    // Meanwhile the rendering owner makes the renderer of the newly selected preset.
    auto renderingA = installRenderer();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::countdown; }));
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
    EXPECT_EQ(renderingA->events, (std::vector<std::string>{"enterCountdown", "startRecording"}));
    EXPECT_TRUE(renderer->events.empty()) << "the renderer of the preset selected before records nothing";
}

TEST_F(ShellTest, StartWithPresetRecordsNothingThroughTheRendererOfThePresetSelectedBefore) {
    auto a = addPreset("A");
    addPreset("B");  // selected
    auto renderer = installRenderer();
    EXPECT_TRUE(delegate->startRecordingWithPreset(a.id));
    // The wait ends and the current renderer is still B's.
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<std::string>{"Could not record: The preset \"A\" is not ready to record yet. Try "
                                               "again in a moment."});
    advancePastEveryTimer();
    EXPECT_TRUE(renderer->events.empty());
    EXPECT_EQ(status(), RecordingStatus::notRecording);
    // Once the right renderer is there, the next start records.
    auto renderingA = installRenderer();
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
    EXPECT_EQ(renderingA->events, (std::vector<std::string>{"enterCountdown", "startRecording"}));
}

// ---- quit ----

TEST_F(ShellTest, SaveAndQuitWaitsForTheStopThenSavesEverything) {
    addPreset("P");
    auto renderer = installRenderer();
    renderer->stopDelay = std::chrono::milliseconds(200);
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));

    alertAnswer = 1;  // "Continue Recording"
    delegate->requestQuit(true);
    EXPECT_EQ(alerts, std::vector<std::string>{"Are you sure you want to quit?"});
    advancePastEveryTimer();
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(status(), RecordingStatus::recording);

    alertAnswer = 0;  // "Save & Quit"
    delegate->requestQuit(true);
    ASSERT_TRUE(waitFor([&] { return terminated == 1; }));
    const auto& e = renderer->events;
    const auto done = std::find(e.begin(), e.end(), "stopRecording done");
    const auto cleanup = std::find(e.begin(), e.end(), "stopAndCleanup");
    ASSERT_NE(done, e.end());
    ASSERT_NE(cleanup, e.end());
    EXPECT_LT(done, cleanup) << "rendering stops after the recording was saved";
    // The history, with the saved recording, was written at termination.
    const auto history = RecordingHistory::fromJSON(delegate->recordHistoryPersistence.load().value());
    EXPECT_EQ(history.recordings.size(), 1u);
    EXPECT_TRUE(delegate->presetPersistence.load().has_value());
}

// SIGTERM and SIGINT quit without asking, also while the person is being asked: the recording
// is saved and the process ends, whatever the open alert is answered later.
TEST_F(ShellTest, AQuitWithoutAskingWhileTheQuitAlertIsOpenSavesAndQuits) {
    addPreset("P");
    auto renderer = installRenderer();
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));

    alertAnswer = 1;  // "Continue Recording", answered after the signal came
    whileAlertOpen = [&] { delegate->requestQuit(false); };
    delegate->requestQuit(true);
    EXPECT_EQ(alerts, std::vector<std::string>{"Are you sure you want to quit?"}) << "asked once, not again";
    ASSERT_TRUE(waitFor([&] { return terminated == 1; }));
    const auto& e = renderer->events;
    EXPECT_NE(std::find(e.begin(), e.end(), "stopRecording done"), e.end()) << "the recording was saved";
    const auto history = RecordingHistory::fromJSON(delegate->recordHistoryPersistence.load().value());
    EXPECT_EQ(history.recordings.size(), 1u);
}

TEST_F(ShellTest, QuitWithoutRecordingOrRendererEndsAtOnce) {
    delegate->requestQuit(true);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(terminated, 1);
}

}  // namespace

namespace {

TEST_F(ShellTest, CountdownWindowIsFramelessOnTopCentredAndCountsDownOnce) {
    int done = 0;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    delegate->countdownTimer().show(screen, 3, [&] { ++done; }, 60, shellClock());
    auto* view = delegate->countdownTimer().window();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(800, 800));
    const auto centre = QRectF(view->geometry()).center() - QRectF(screen->availableGeometry()).center();
    EXPECT_LE(std::abs(centre.x()) + std::abs(centre.y()), 1.0);
    EXPECT_TRUE(view->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(view->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(view->windowTitle(), "Countdown");

    // The picture: transparent corners, the ring and digits in the middle.
    const QImage image = view->grab().toImage();
    if (const char* out = std::getenv("QTR_SCREENSHOT_DIR")) image.save(QString(out) + "/countdown.png");
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
    EXPECT_GT(qAlpha(image.pixel(400, 380)), 0);

    std::vector<int> shown{view->secondsShown()};
    while (waitFor([&] { return done > 0 || (delegate->countdownTimer().window() &&
                                             delegate->countdownTimer().window()->secondsShown() != shown.back()); },
                   1000) &&
           done == 0)
        shown.push_back(delegate->countdownTimer().window()->secondsShown());
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(delegate->countdownTimer().isShowing());
    advancePastEveryTimer();
    EXPECT_EQ(done, 1);

    // A new countdown replaces one still showing; only the new callback runs.
    int first = 0, second = 0;
    delegate->countdownTimer().show(screen, 2, [&] { ++first; }, 40, shellClock());
    delegate->countdownTimer().show(screen, 0, [&] { ++second; }, 40, shellClock());
    ASSERT_TRUE(waitFor([&] { return second == 1; }));
    advancePastEveryTimer();
    EXPECT_EQ(first, 0);
}

// Composited, the disc hides what lies beneath it (the main window's "RECORDING" read through
// the digits of a disc a little translucent): over white and over black it is the same.
TEST_F(ShellTest, TheComposedCountdownsDiscHidesWhatLiesBeneath) {
    CountdownView view(3, true);
    auto over = [&](QColor beneath) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(beneath);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage white = over(Qt::white), black = over(Qt::black);

    const auto colour = [](const QImage& image, QPoint at) { return image.pixelColor(at).name().toStdString(); };
    for (const QPoint at : {QPoint(200, 367), QPoint(400, 200)})
        EXPECT_EQ(colour(white, at), colour(black, at)) << at.x() << "," << at.y();
    // Around the disc the window stays see-through.
    EXPECT_EQ(white.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(black.pixelColor(5, 5), QColor(Qt::black));
}

// The countdown keeps clear of our floating windows: centred where nothing lies, else the
// nearest place on the area clear of them, centred when there is none.
TEST_F(ShellTest, TheCountdownPlaceKeepsClearOfFloatingWindows) {
    const QRect area(0, 0, 1920, 1080);
    const QSize size(800, 800);
    struct Case {
        const char* what;
        std::vector<QRect> keepClear;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {560, 140}},
        {"a panel off the centre's place", {{0, 0, 300, 100}}, {560, 140}},
        {"the control panel at the bottom right", {{1155, 759, 509, 197}}, {355, 140}},
        {"a panel at the bottom left", {{100, 800, 500, 200}}, {600, 140}},
        {"no room anywhere", {{0, 0, 1920, 1080}}, {560, 140}},
    };
    for (const auto& c : cases) EXPECT_EQ(countdownPlace(area, size, c.keepClear), c.expected) << c.what;
    // Places stay on the area.
    const QPoint at = countdownPlace(QRect(100, 50, 1820, 1030), size, {{1000, 500, 400, 200}});
    EXPECT_TRUE(QRect(100, 50, 1820, 1030).contains(QRect(at, size)));
    EXPECT_FALSE(QRect(at, size).intersects(QRect(1000, 500, 400, 200)));
}

// What the countdown keeps clear of: our shown windows that stay on top, not the others.
TEST_F(ShellTest, TheCountdownKeepsClearOfOurShownFloatingWindowsOnly) {
    QWidget panel(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), hidden(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint),
        ordinary;
    panel.setGeometry(500, 400, 300, 150);
    ordinary.setGeometry(10, 10, 200, 100);
    panel.show();
    ordinary.show();
    CountdownView countdown(3);
    countdown.show();
    ASSERT_TRUE(waitFor([&] { return panel.isVisible() && countdown.isVisible(); }));
    EXPECT_EQ(floatingWindowFrames(), std::vector<QRect>{panel.frameGeometry()});
}

// Without a compositing manager the countdown is cut to its disc and hint plate and painted
// opaque there: nothing of it (no black square) shows around them.
TEST_F(ShellTest, WithoutACompositorTheCountdownIsOnlyItsDiscAndPlate) {
    CountdownView composited(3, true);
    EXPECT_TRUE(composited.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(composited.mask().isEmpty());

    CountdownView view(3, false);
    EXPECT_FALSE(view.testAttribute(Qt::WA_TranslucentBackground));
    const QRegion shape = view.mask();
    ASSERT_FALSE(shape.isEmpty());
    for (const QPoint outside : {QPoint(5, 5), QPoint(795, 5), QPoint(5, 795), QPoint(795, 795), QPoint(40, 370)})
        EXPECT_FALSE(shape.contains(outside)) << outside.x() << "," << outside.y();
    const QPoint digits(400, 380), hint(400, 780);
    EXPECT_TRUE(shape.contains(digits));
    EXPECT_TRUE(shape.contains(hint));
    const QImage image = view.grab().toImage();
    if (const char* out = std::getenv("QTR_SCREENSHOT_DIR")) image.save(QString(out) + "/countdown-uncomposited.png");
    EXPECT_EQ(qAlpha(image.pixel(digits)), 255) << "opaque inside its shape";
    EXPECT_EQ(qAlpha(image.pixel(hint)), 255);
}

// The device services the context holds reach the store its start-up makes, and the next
// one after a reset: the reducers name a device layer by the context's directory and
// resolve a chosen output by its resolver, and the store sizes images by its services.
TEST_F(ShellTest, StartUpGivesTheStoreTheContextsDeviceServices) {
    auto devices = std::make_shared<FixedCaptureDeviceDirectory>(
        std::vector<CaptureDeviceInfo>{{"context-cam", "Context Camera", false, true, false}});
    auto outputs = std::make_shared<FixedOutputDevices>();
    outputs->devices = {{"context_out", "Context Output"}};
    NativeSizingServices sizing;
    sizing.imageSize = [](const QUrl&) { return qtr::Size{123, 45}; };
    context.reset();
    context.setCaptureDevices(devices);
    context.setOutputDevices(outputs);
    context.setNativeSizing(sizing);
    // The test looks at no layer size: a discovery over the real frame sources would still be
    // starting the camera's source on the pool (listing the sound server's devices) as the test
    // process ends and destroys its statics.
    context.setDiscovery(std::make_shared<LayerDiscovery>(
        [](const Preset&, const PresetLayer&) { return std::shared_ptr<DiscoverySource>(); }));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "after a reset");
        if (start == 1) context.reset();
        context.startUp();
        auto& store = *context.optionalStore();
        EXPECT_EQ(store.captureDeviceDirectory(), devices);
        EXPECT_EQ(store.nativeSizing()->imageSize(QUrl()), (qtr::Size{123, 45}));
        auto p = addPreset("Devices");
        store.dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
        auto layer = buildLayer(InputSpecificationState(LayerType::image()), "L", {100, 100});
        store.dispatch(PresetStoreAction::preset(p, PresetAction::AddLayer{layer}));
        p = *store.getState().presets.selectedPreset();
        store.dispatch(PresetStoreAction::layer(p, layer, PresetLayerAction::ChangeLayerType{LayerType::avfDevice("context-cam"), {}}));
        store.dispatch(PresetStoreAction::preset(p, PresetAction::SetAudioOutputDevice{"context_out"}));
        const auto after = *store.getState().presets.selectedPreset();
        EXPECT_EQ(after.layers[0].state().parameter("computedLayerName"), "Context Camera");
        EXPECT_EQ(after.renderSettings.audioSettings.selectedOutput, (OutputDeviceRef{"context_out", "Context Output"}));
    }
}

}  // namespace
