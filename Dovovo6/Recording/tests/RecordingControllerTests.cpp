// The recording controller's gate on a renderer that takes its time on a virtual clock:
// sequences of starts, stops, aborts, pauses and the renderer's own reports, each with the
// phase, the recording store's status, what the renderer was asked and what the history
// holds at the end.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Recording/RecordingController.h"
#include "Dovovo6/Recording/RecordingMemory.h"
#include "Dovovo6/Rendering/RecordingRenderer.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;
using Phase = RecordingController::Phase;

// Starting and stopping each take `delay` on the clock; names what it is asked in `events`.
class SlowRecordingRenderer final : public RendererForPreset, public RecordingRenderer {
public:
    SlowRecordingRenderer(std::optional<Preset> preset, qtr::Executor& clock)
        : RendererForPreset(QUuid::createUuid(), std::move(preset), nullptr), clock_(clock) {}

    std::vector<std::string> events;
    std::chrono::milliseconds delay{50};
    std::string moviePath;
    int writers = 0;
    std::function<void()> pleaseStop;
    std::shared_ptr<V6VideoRecordingStore> store;
    std::exception_ptr startFails;  // thrown by the next start
    // The next start records nothing, its alert saying this (as a session whose writer
    // could not start).
    std::optional<std::string> refuses;
    std::optional<std::string> refused;
    std::optional<std::string> startFailure() const override { return refused; }

    qtr::Task<void> enterCountdown(std::shared_ptr<V6VideoRecordingStore> s) override {
        events.push_back("countdown");
        s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::countdown}));
        co_return;
    }
    qtr::Task<void> startRecording(std::shared_ptr<V6VideoRecordingStore> s, std::function<void()> stop) override {
        events.push_back("start");
        if (auto fails = std::exchange(startFails, nullptr)) std::rethrow_exception(fails);
        refused = std::exchange(refuses, std::nullopt);
        if (refused) {
            s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
            co_return;
        }
        store = s;
        pleaseStop = std::move(stop);
        s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::starting}));
        co_await qtr::SleepAwaiter{delay, &clock_};
        ++writers;
        std::ofstream(moviePath) << "movie";
        s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::recording}));
    }
    qtr::Task<std::optional<Recording>> stopRecording() override {
        events.push_back("stop");
        if (writers == 0) co_return std::nullopt;
        co_await qtr::SleepAwaiter{delay, &clock_};
        --writers;
        events.push_back("stopped");
        store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
        co_return Recording{qtr::BookmarkedURL(QUrl::fromLocalFile(QString::fromStdString(moviePath))),
                            std::chrono::system_clock::now()};
    }
    qtr::Task<void> pauseRecording() override {
        events.push_back("pause");
        co_return;
    }
    qtr::Task<void> resumeRecording() override {
        events.push_back("resume");
        co_return;
    }
    qtr::Task<void> stopAndCleanup() override { co_return; }
    qtr::Task<void> forceLayoutAndRender() override { co_return; }
    qtr::rx::Publisher<bool> nonZeroLayoutPerformed() const override { return laidOut_.publisher(); }

private:
    qtr::Executor& clock_;
    qtr::rx::CurrentValueSubject<bool> laidOut_{true};
};

// Keeps what follows the count; the test ends the count. An end after a cancel calls the
// last callback all the same, as a tick already on its way when the count was cancelled.
class FakeCountdown final : public RecordingCountdownDisplay {
public:
    void show(QScreen*, int, std::function<void()> then, int, qtr::Executor&) override {
        then_ = std::move(then);
        showing_ = true;
    }
    void cancel() override { showing_ = false; }
    bool isShowing() const override { return showing_; }
    void end() {
        showing_ = false;
        if (then_) then_();
    }

private:
    std::function<void()> then_;
    bool showing_ = false;
};

enum class Ev {
    start,
    stop,
    abort,
    pause,
    resume,
    run,             // the main thread finishes what it has, the clock standing still
    wait,            // 100 ms pass
    countdownEnds,   // the count reaches its end
    endsByItself,    // the writer gives up: the store says notRecording
    rendererAsksStop,
    refuseStarts,
};

struct Row {
    const char* what;
    bool countdown;
    std::vector<Ev> events;
    Phase phase;
    RecordingStatus status;
    std::string asked;  // the renderer's events, joined by ","
    std::size_t kept;   // recordings in the history
};

class RecordingControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::setMainQueue(loop);
        for (const auto* key : {"showCountdownTimer", "countdownTimerDuration", "showAlertWhenAbortingRecording",
                                "dontTryToSleepSystemOnRecord", "hideWhenRecording"})
            saved.emplace_back(key, qtr::UserDefaults::standard().object(key));
        auto& d = qtr::UserDefaults::standard();
        d.set("countdownTimerDuration", 1.0);
        d.set("showAlertWhenAbortingRecording", false);
        d.set("dontTryToSleepSystemOnRecord", false);
        folder = std::filesystem::temp_directory_path() /
                 ("controller-" + std::to_string(::getpid()) + "-" + std::to_string(loop->now()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        controller.reset();
        loop->advance(10s);
        for (const auto& [key, value] : saved) {
            if (value) qtr::UserDefaults::standard().set(key, *value);
            else qtr::UserDefaults::standard().remove(key);
        }
        std::filesystem::remove_all(folder);
        qtr::setMainQueue(nullptr);
    }

    void make(bool withCountdown) {
        qtr::UserDefaults::standard().set("showCountdownTimer", withCountdown);
        std::filesystem::remove(folder / "movie.mov");
        failures.clear();
        sleepPrevented = sleepAllowed = stopped = 0;
        presets = std::make_shared<Dovovo6Store>();
        Preset preset("P");
        // The application store takes actions on the main thread.
        loop->post([&] {
            presets->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
            presets->dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
        });
        loop->runUntilIdle();
        ASSERT_TRUE(presets->getState().presets.selectedPreset());
        recordingStore = std::make_shared<V6VideoRecordingStore>();
        history = std::make_shared<RecordingHistoryStore>();
        renderer = std::make_shared<SlowRecordingRenderer>(presets->getState().presets.selectedPreset(), *loop);
        renderer->moviePath = (folder / "movie.mov").string();
        interaction.preventSleep = [this] {
            ++sleepPrevented;
            return true;
        };
        interaction.allowSleep = [this] { ++sleepAllowed; };
        interaction.showStartFailure = [this](const std::string&, const std::string& text) { failures.push_back(text); };
        interaction.chooseRecordingFolder = [this]() -> qtr::Task<RecordingFolderChoice> {
            RecordingFolderChoice choice;
            choice.preferred = choice.fallback = choice.folder = folder.string();
            co_return choice;
        };
        RecordingControllerEnvironment env;
        env.presets = [this] { return presets; };
        env.recordingStore = [this] { return recordingStore; };
        env.history = [this] { return history; };
        env.renderer = [this] { return std::optional<std::shared_ptr<RendererForPreset>>(renderer); };
        env.clock = [this]() -> qtr::Executor& { return *loop; };
        env.now = [] { return std::chrono::system_clock::now(); };
        env.recordingStopped = [this](const Recording&) { ++stopped; };
        env.lackOfRoomToRecord = [this] { return lackOfRoom; };
        env.chooserAsking = [this] { return chooserAsking; };
        auto display = std::make_unique<FakeCountdown>();
        countdown = display.get();
        controller = std::make_unique<RecordingController>(env, interaction, std::move(display));
    }
    void play(Ev e) {
        switch (e) {
            case Ev::start: controller->startRecording(); break;
            case Ev::stop: controller->stopRecording(); break;
            case Ev::abort: controller->abortRecording(); break;
            case Ev::pause: controller->pauseRecording(); break;
            case Ev::resume: controller->resumeRecording(); break;
            case Ev::run: loop->runUntilIdle(); break;
            case Ev::wait: loop->advance(100ms); break;
            case Ev::countdownEnds: countdown->end(); break;
            case Ev::endsByItself:
                renderer->writers = 0;
                recordingStore->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
                break;
            case Ev::rendererAsksStop: renderer->pleaseStop(); break;
            case Ev::refuseStarts: controller->refuseStarts(); break;
        }
    }
    std::string asked() const {
        std::string joined;
        for (const auto& e : renderer->events) joined += (joined.empty() ? "" : ",") + e;
        return joined;
    }
    RecordingStatus status() const { return recordingStore->getState().recordingState; }

    std::shared_ptr<qtr::ManualExecutor> loop = std::make_shared<qtr::ManualExecutor>("com.qtr.main");
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> saved;
    std::filesystem::path folder;
    std::shared_ptr<Dovovo6Store> presets;
    std::shared_ptr<V6VideoRecordingStore> recordingStore;
    std::shared_ptr<RecordingHistoryStore> history;
    std::shared_ptr<SlowRecordingRenderer> renderer;
    RecordingInteraction interaction;
    FakeCountdown* countdown = nullptr;
    std::unique_ptr<RecordingController> controller;
    std::vector<std::string> failures;
    std::optional<std::string> lackOfRoom;
    bool chooserAsking = false;
    int sleepPrevented = 0, sleepAllowed = 0, stopped = 0;
};

TEST_F(RecordingControllerTest, EventSequencesEndInTheGatesAnswer) {
    using enum Ev;
    using S = RecordingStatus;
    const Row rows[] = {
        {"a start records", false, {start, wait}, Phase::recording, S::recording, "start", 0},
        {"a stop before the start ran withdraws it", false, {start, stop, wait}, Phase::idle, S::notRecording, "", 0},
        {"start then stop keeps the recording", false, {start, wait, stop, wait}, Phase::idle, S::notRecording,
         "start,stop,stopped", 1},
        {"a second start makes no second writer", false, {start, start, wait, start, wait}, Phase::recording,
         S::recording, "start", 0},
        {"a stop while the renderer starts stops what it became", false, {start, run, stop, wait, wait}, Phase::idle,
         S::notRecording, "start,stop,stopped", 1},
        {"a start while stopping begins after the stop", false, {start, wait, stop, run, start, wait, wait},
         Phase::recording, S::recording, "start,stop,stopped,start", 1},
        {"a stop while stopping withdraws the start asked for", false,
         {start, wait, stop, run, start, stop, wait, wait}, Phase::idle, S::notRecording, "start,stop,stopped", 1},
        {"the countdown waits for its end", true, {start, wait}, Phase::starting, S::countdown, "countdown", 0},
        {"a stop during the countdown records nothing", true, {start, wait, stop, wait}, Phase::idle, S::notRecording,
         "countdown", 0},
        {"the countdown's end starts the renderer", true, {start, wait, countdownEnds, wait}, Phase::recording,
         S::recording, "countdown,start", 0},
        {"an end of a withdrawn countdown starts nothing", true, {start, wait, stop, countdownEnds, wait}, Phase::idle,
         S::notRecording, "countdown", 0},
        {"pause and resume reach only a recording", true, {start, wait, pause, resume, countdownEnds, wait, pause, resume, run},
         Phase::recording, S::recording, "countdown,start,pause,resume", 0},
        {"an abort deletes what was recorded", false, {start, wait, abort, wait}, Phase::idle, S::notRecording,
         "start,stop,stopped", 0},
        {"an abort while the renderer starts deletes the recording", false, {start, run, abort, wait, wait},
         Phase::idle, S::notRecording, "start,stop,stopped", 0},
        {"an abort while stopping deletes the recording", false, {start, wait, stop, run, abort, wait}, Phase::idle,
         S::notRecording, "start,stop,stopped", 0},
        {"a recording that ended by itself frees the gate", false, {start, wait, endsByItself, start, wait},
         Phase::recording, S::recording, "start,start", 0},
        {"the renderer's own stop request stops it", false, {start, wait, rendererAsksStop, run, wait}, Phase::idle,
         S::notRecording, "start,stop,stopped", 1},
        {"no start once starts are refused", false, {refuseStarts, start, wait}, Phase::idle, S::notRecording, "", 0},
        {"a stop still works once starts are refused", false, {start, wait, refuseStarts, stop, start, wait},
         Phase::idle, S::notRecording, "start,stop,stopped", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        make(row.countdown);
        for (const auto e : row.events) play(e);
        EXPECT_EQ(controller->phase(), row.phase);
        EXPECT_EQ(status(), row.status);
        EXPECT_EQ(asked(), row.asked);
        EXPECT_EQ(history->getState().recordings.size(), row.kept);
        EXPECT_EQ(countdown->isShowing(), row.phase == Phase::starting && row.countdown);
        EXPECT_LE(renderer->writers, 1);
        EXPECT_EQ(renderer->writers, row.phase == Phase::recording ? 1 : 0);
        EXPECT_TRUE(failures.empty()) << failures.front();
        // A start that kept the system awake lets it sleep again once the gate is idle.
        if (row.phase == Phase::idle && sleepPrevented > 0) {
            EXPECT_GE(sleepAllowed, 1);
        }
        // Kept where it is listed or still being written; an abort deletes it.
        EXPECT_EQ(std::filesystem::exists(folder / "movie.mov"), row.kept > 0 || row.phase == Phase::recording);
        EXPECT_EQ(stopped, static_cast<int>(std::count(renderer->events.begin(), renderer->events.end(), "stopped")));
        controller.reset();
        loop->advance(10s);
    }
}

// With "Hide app when recording" the keyboard leaves our windows as the countdown begins (keys
// typed during the count edited the preset) and is given back only by a start that ends
// without its take; a take's own stop brings it back with our windows. With our windows left
// on the screen, or with no countdown, the count does not touch it.
TEST_F(RecordingControllerTest, TheKeyboardLeavesOurWindowsAsTheCountdownBegins) {
    using enum Ev;
    struct Case {
        const char* what;
        bool countdown, hide;
        std::vector<Ev> events;
        const char* keyboard;
    };
    const Case cases[] = {
        {"the count ends in the take", true, true, {start, wait, countdownEnds, wait, stop, wait}, "away"},
        {"a stop during the count", true, true, {start, wait, stop, wait}, "away,back"},
        {"an abort during the count", true, true, {start, wait, abort, wait}, "away,back"},
        {"our windows left on the screen", true, false, {start, wait, countdownEnds, wait, stop, wait}, ""},
        {"no countdown", false, true, {start, wait, stop, wait}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qtr::UserDefaults::standard().set("hideWhenRecording", c.hide);
        make(c.countdown);
        std::string keyboard;
        interaction.keyboardAwayForCountdown = [&](bool away) {
            keyboard += std::string(keyboard.empty() ? "" : ",") + (away ? "away" : "back");
        };
        for (const auto e : c.events) play(e);
        EXPECT_EQ(keyboard, c.keyboard);
        controller.reset();
        loop->advance(10s);
    }
}

// A renderer start that records nothing says why in its own alert: the caller is told the
// same reason (its cause, whatever memory is left), and the controller adds no alert.
TEST_F(RecordingControllerTest, ARendererThatRecordsNothingTellsTheCallerWhy) {
    for (const std::string& why :
         {std::string("Cannot create the movie file /m/Recording.mp4: No space left on device"),
          notEnoughMemoryToRecordText({})}) {
        SCOPED_TRACE(why);
        make(false);
        renderer->refuses = why;
        std::vector<StartOutcome> told;
        controller->startRecording([&told](const StartOutcome& o) { told.push_back(o); });
        loop->advance(200ms);
        EXPECT_EQ(asked(), "start");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, StartOutcome::Kind::notStarted);
        EXPECT_EQ(told[0].text, why);
        EXPECT_TRUE(failures.empty()) << "the renderer's alert said it";
        EXPECT_EQ(controller->phase(), Phase::idle);
        controller.reset();
        loop->advance(10s);
    }
}

// A start stopped before it recorded (the recorder ran short of memory during it) is told
// the stop's reason; without one, that it was stopped.
TEST_F(RecordingControllerTest, AStartStoppedWithAReasonIsToldIt) {
    for (const std::string& why :
         {notEnoughMemoryToRecordText("the recorder ran out of memory while the take started"), std::string()}) {
        SCOPED_TRACE(why);
        make(false);
        std::vector<StartOutcome> told;
        controller->startRecording([&told](const StartOutcome& o) { told.push_back(o); });
        std::optional<std::optional<Recording>> stopped;
        qtr::spawn(qtr::mainQueue(),
                   [](RecordingController* c, std::string why,
                      std::optional<std::optional<Recording>>* out) -> qtr::Task<void> {
                       *out = co_await c->stopCurrentRecording(why);
                   }(controller.get(), why, &stopped));
        loop->advance(200ms);
        ASSERT_TRUE(stopped.has_value());
        EXPECT_FALSE(stopped->has_value()) << "nothing was recorded";
        EXPECT_EQ(asked(), "");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, StartOutcome::Kind::notStarted);
        EXPECT_EQ(told[0].text, why.empty() ? "The start was stopped before anything was recorded." : why);
        EXPECT_EQ(controller->phase(), Phase::idle);
        controller.reset();
        loop->advance(10s);
    }
}

// A take without the memory it needs is refused before the renderer starts, and a renderer
// start that meets a shortage (a thread or memory that cannot be had) is said as one: an
// alert that names memory, the gate idle, and the next start with the room records.
TEST_F(RecordingControllerTest, AStartWithoutTheMemoryItNeedsSaysSoAndTheNextOneRecords) {
    struct Case {
        const char* what;
        std::optional<std::string> lack;
        std::exception_ptr fails;
        const char* asked;
    };
    const Case cases[] = {
        {"too little room", "less than 128 MB of memory is left to the recorder", nullptr, ""},
        {"no thread", std::nullopt,
         std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
         "start"},
        {"no memory", std::nullopt, std::make_exception_ptr(std::bad_alloc()), "start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make(false);
        lackOfRoom = c.lack;
        renderer->startFails = c.fails;
        std::vector<StartOutcome> told;
        controller->startRecording([&told](const StartOutcome& o) { told.push_back(o); });
        loop->advance(200ms);
        EXPECT_EQ(asked(), c.asked);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].rfind("There is not enough memory to record", 0), 0u) << failures[0];
        if (c.lack) {
            EXPECT_NE(failures[0].find(*c.lack), std::string::npos) << failures[0];
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, StartOutcome::Kind::notStarted);
        EXPECT_EQ(told[0].text, "Could not record: " + failures[0]);
        EXPECT_EQ(controller->phase(), Phase::idle);
        EXPECT_EQ(status(), RecordingStatus::notRecording);

        lackOfRoom.reset();
        controller->startRecording();
        loop->advance(200ms);
        EXPECT_EQ(status(), RecordingStatus::recording);
        EXPECT_EQ(failures.size(), 1u);
        controller.reset();
        loop->advance(10s);
    }
}

// What the controller answers when it cannot record: no renderer, or the renderer of another
// preset than the selected one; the store stays at notRecording and the gate idle.
TEST_F(RecordingControllerTest, AStartWithoutARendererOfTheSelectedPresetSaysWhy) {
    make(false);
    auto other = std::make_shared<SlowRecordingRenderer>(Preset("Other"), *loop);
    struct Case {
        const char* what;
        std::shared_ptr<SlowRecordingRenderer> current;
        std::string told;
    } cases[] = {
        {"no renderer", nullptr, "The preset \"P\" is not ready to record yet. Try again in a moment."},
        {"another preset's renderer", other, "The preset \"P\" is not ready to record yet. Try again in a moment."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        failures.clear();
        renderer = c.current;
        controller->startRecording();
        // The renderer is given a few seconds to be made.
        loop->advance(4900ms);
        EXPECT_EQ(controller->phase(), Phase::starting);
        EXPECT_TRUE(failures.empty());
        loop->advance(200ms);
        EXPECT_EQ(controller->phase(), Phase::idle);
        EXPECT_EQ(status(), RecordingStatus::notRecording);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0], c.told);
    }
    EXPECT_TRUE(other->events.empty());

    // Made during the wait (a start that launched the recorder): it records.
    auto made = renderer = std::make_shared<SlowRecordingRenderer>(presets->getState().presets.selectedPreset(), *loop);
    made->moviePath = (folder / "movie.mov").string();
    renderer = nullptr;
    failures.clear();
    controller->startRecording();
    loop->advance(2s);
    renderer = made;
    loop->advance(300ms);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(status(), RecordingStatus::recording);
    EXPECT_EQ(made->events, std::vector<std::string>{"start"});
}

// Each start asked for with an answer is told once what became of it: that it records, that
// it counts down, that it waits for the person (and why), or why it did not start.
TEST_F(RecordingControllerTest, EachStartIsToldWhatBecameOfIt) {
    std::vector<StartOutcome> told;
    const auto answer = [&told](const StartOutcome& o) { told.push_back(o); };
    const auto kinds = [&told] {
        std::string joined;
        for (const auto& o : told) joined += (joined.empty() ? "" : ",") + startOutcomeName(o.kind);
        return joined;
    };

    make(false);
    controller->startRecording(answer);
    EXPECT_TRUE(told.empty()) << "told before the renderer has started";
    loop->advance(100ms);
    controller->startRecording(answer);  // while recording
    EXPECT_EQ(kinds(), "recording,recording");
    EXPECT_EQ(told[0].text, "");

    // A start asked for during the stop is told when the start after the stop records; one
    // withdrawn by a second stop is told so.
    told.clear();
    controller->stopRecording();
    loop->runUntilIdle();
    controller->startRecording(answer);
    EXPECT_TRUE(told.empty());
    loop->advance(200ms);
    EXPECT_EQ(kinds(), "recording");
    controller->stopRecording();
    loop->runUntilIdle();
    controller->startRecording(answer);
    controller->stopRecording();
    loop->advance(200ms);
    EXPECT_EQ(kinds(), "recording,notStarted");
    EXPECT_NE(told[1].text.find("A stop withdrew the start"), std::string::npos) << told[1].text;

    // A stop before the start ran; a start with no renderer to record.
    told.clear();
    controller->startRecording(answer);
    controller->stopRecording();
    loop->advance(100ms);
    renderer = nullptr;
    controller->startRecording(answer);
    loop->advance(5200ms);
    EXPECT_EQ(kinds(), "notStarted,notStarted");
    EXPECT_EQ(told[0].text, "The start was stopped before anything was recorded.");
    EXPECT_EQ(told[1].text, "Could not record: The preset \"P\" is not ready to record yet. Try again in a moment.");

    // The countdown: told at once that it counts, and a start joining it is told the same.
    make(true);
    told.clear();
    controller->startRecording(answer);
    loop->advance(100ms);
    controller->startRecording(answer);
    EXPECT_EQ(kinds(), "countdown,countdown");
    EXPECT_EQ(told[0].text, "The recording starts when the countdown of 1 second ends.");
    EXPECT_EQ(status(), RecordingStatus::countdown);
}

// The start asks whether to carry on without sleep prevention: everyone asking for it is told
// it waits for that answer; a stop or an abort (without a question of its own) closes the
// question; "Carry On" records and "Cancel" does not.
TEST_F(RecordingControllerTest, TheSleepQuestionIsSaidClosedByAStopAndCarryOnRecords) {
    using K = StartOutcome::Kind;
    std::vector<StartOutcome> told;
    const auto answer = [&told](const StartOutcome& o) { told.push_back(o); };
    make(false);
    qtr::UserDefaults::standard().set("showAlertWhenAbortingRecording", true);
    interaction.preventSleep = [] { return false; };
    enum class During { stop, abort, carryOn, cancel };
    for (const auto during : {During::stop, During::abort, During::carryOn, During::cancel}) {
        SCOPED_TRACE(static_cast<int>(during));
        told.clear();
        std::vector<std::string> questions;
        int closed = 0;
        interaction.runAlert = [&](const AlertSpec& spec) {
            questions.push_back(spec.messageText);
            if (spec.messageText != "Could not prevent system sleep") return AlertAnswer{0, false};
            EXPECT_TRUE(spec.handle);
            if (!spec.handle) return AlertAnswer{};
            bool open = true;
            spec.handle->close = [&] { ++closed, open = false; };
            // While the question is open (its own event loop runs) a second start comes.
            controller->startRecording(answer);
            if (during == During::stop) controller->stopRecording();
            if (during == During::abort) controller->abortRecording();
            spec.handle->close = nullptr;
            if (!open) return AlertAnswer{};
            return AlertAnswer{during == During::cancel ? 1 : 0, false};
        };
        controller->startRecording(answer);
        loop->advance(200ms);
        ASSERT_EQ(told.size(), 2u);
        for (const auto& o : told) {
            EXPECT_EQ(o.kind, K::asking);
            EXPECT_EQ(o.text, "\"Could not prevent system sleep\" waits for an answer in the recorder's window "
                              "(\"Carry On\" or \"Cancel\").");
        }
        EXPECT_EQ(questions, std::vector<std::string>{"Could not prevent system sleep"}) << "no abort question";
        const bool records = during == During::carryOn;
        EXPECT_EQ(closed, during == During::stop || during == During::abort ? 1 : 0);
        EXPECT_EQ(status(), records ? RecordingStatus::recording : RecordingStatus::notRecording);
        EXPECT_EQ(controller->phase(), records ? Phase::recording : Phase::idle);
        if (records) {
            controller->stopRecording();
            loop->advance(200ms);
        }
        // The next start asks again.
        if (during == During::cancel) {
            interaction.runAlert = [](const AlertSpec&) { return AlertAnswer{1, false}; };
            std::vector<StartOutcome> second;
            controller->startRecording([&second](const StartOutcome& o) { second.push_back(o); });
            loop->advance(200ms);
            ASSERT_EQ(second.size(), 1u);
            EXPECT_EQ(second[0].kind, K::asking);
        }
    }
    EXPECT_EQ(std::count(renderer->events.begin(), renderer->events.end(), "start"), 1);
}

// While the desktop's chooser asks the person (a Record asked again for a capture they had
// refused), the start waits: the renderer is asked nothing, so our windows stay for the
// chooser that belongs to them; once it is answered the take records (counting down first
// when it does); a stop meanwhile ends the start with nothing recorded.
TEST_F(RecordingControllerTest, AStartWaitsForTheDesktopsChooser) {
    struct Case {
        const char* what;
        bool countdown;
        bool stopDuring;
        const char* asked;
        RecordingStatus status;
    };
    const Case cases[] = {
        {"answered", false, false, "start", RecordingStatus::recording},
        {"answered, then the countdown", true, false, "countdown", RecordingStatus::countdown},
        {"stopped while it asks", false, true, "", RecordingStatus::notRecording},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.countdown);
        chooserAsking = true;
        std::vector<StartOutcome> told;
        controller->startRecording([&told](const StartOutcome& o) { told.push_back(o); });
        loop->advance(5s);
        EXPECT_EQ(asked(), "");
        EXPECT_EQ(controller->phase(), Phase::starting);
        EXPECT_TRUE(told.empty());
        if (c.stopDuring) controller->stopRecording();
        loop->advance(200ms);
        chooserAsking = false;
        loop->advance(200ms);
        EXPECT_EQ(asked(), c.asked);
        EXPECT_EQ(status(), c.status);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, c.stopDuring ? StartOutcome::Kind::notStarted
                                             : (c.countdown ? StartOutcome::Kind::countdown : StartOutcome::Kind::recording));
        EXPECT_TRUE(failures.empty());
        controller.reset();
        loop->advance(10s);
    }
}

}  // namespace
}  // namespace dovovo
