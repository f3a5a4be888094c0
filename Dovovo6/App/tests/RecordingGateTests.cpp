// The recording gate: starts, stops, aborts, pauses and the renderer's own stop requests in
// any order and at any speed make one writer at most, end with nothing recording, and say
// why a start cannot record.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QApplication>

#include "Dovovo6/App/AppDelegateAlerts.h"
#include "Dovovo6/App/AppDelegateInstanceLock.h"
#include "Dovovo6/App/InstanceStart.h"
#include "Dovovo6/App/tests/ShellTestSupport.h"
#include "QTRShared2/Runtime/AsyncStream.h"

#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

using namespace dovovo;
using namespace dovovo::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class RecordingGateTest : public ShellTest {
protected:
    int starts(const FakeRecordingRenderer& r) const {
        return static_cast<int>(std::count(r.events.begin(), r.events.end(), "startRecording"));
    }
    int stopsDone(const FakeRecordingRenderer& r) const {
        return static_cast<int>(std::count(r.events.begin(), r.events.end(), "stopRecording done"));
    }
    bool settled() { return delegate->recordingPhase() == AppDelegate::RecordingPhase::idle && status() == RecordingStatus::notRecording; }
};

// Start and stop asked for alternately without waiting (as a client on the bus may), then one
// more stop: never two writers, every writer started is stopped, and nothing records at the
// end, with and without the countdown and with starts and stops of some length.
TEST_F(RecordingGateTest, AlternatingStartsAndStopsMakeOneWriterAtMostAndEndStopped) {
    struct Case {
        int pairs;
        bool countdown;
        int startMs, stopMs;
    };
    for (const Case c : {Case{1, false, 0, 0}, Case{1, false, 30, 30}, Case{10, false, 20, 20}, Case{10, true, 20, 20},
                         Case{100, false, 5, 5}, Case{100, true, 0, 10}}) {
        SCOPED_TRACE(::testing::Message() << c.pairs << " pairs, countdown " << c.countdown << ", start " << c.startMs
                                          << " ms, stop " << c.stopMs << " ms");
        qtr::UserDefaults::standard().set("showCountdownTimer", c.countdown);
        addPreset("P");
        auto renderer = installRenderer();
        renderer->startDelay = std::chrono::milliseconds(c.startMs);
        renderer->stopDelay = std::chrono::milliseconds(c.stopMs);
        for (int i = 0; i < c.pairs; ++i) {
            delegate->startRecording();
            delegate->stopRecording();
            // Some of the requests land while a start or a stop is under way.
            if (i % 3 == 1) advance(1ms);
        }
        delegate->stopRecording();
        ASSERT_TRUE(waitFor([&] { return settled(); }, 10000)) << "status " << caseName(status());
        advancePastEveryTimer();  // nothing starts afterwards
        EXPECT_TRUE(settled()) << caseName(status());
        EXPECT_LE(renderer->mostWriters, 1);
        EXPECT_EQ(renderer->writers, 0);
        EXPECT_EQ(stopsDone(*renderer), starts(*renderer));
        EXPECT_FALSE(delegate->countdownTimer().isShowing());
        EXPECT_GE(sleepAllowed, 1);
    }
}

// A stop while the renderer is still starting ends the recording that start becomes, once it
// has become one; an abort does the same and deletes the movie.
TEST_F(RecordingGateTest, StopDuringTheRenderersStartStopsTheRecordingItBecame) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    const fs::path data(dir.path().toStdString());
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort);
        qtr::UserDefaults::standard().set("showAlertWhenAbortingRecording", false);
        addPreset("P");
        auto renderer = installRenderer();
        renderer->startDelay = std::chrono::milliseconds(150);
        const auto movie = data / (abort ? "aborted.mov" : "stopped.mov");
        std::ofstream(movie) << "movie bytes";
        renderer->moviePath = movie.string();
        const auto historyBefore = context.recordingHistory()->getState().recordings.size();
        delegate->startRecording();
        ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::starting; }));
        if (abort) delegate->abortRecording();
        else delegate->stopRecording();
        delegate->startRecording();  // a start under way is not made twice
        ASSERT_TRUE(waitFor([&] { return settled(); }, 5000)) << caseName(status());
        EXPECT_EQ(renderer->events, (std::vector<std::string>{"startRecording", "stopRecording", "stopRecording done"}));
        EXPECT_EQ(context.recordingHistory()->getState().recordings.size(), historyBefore + (abort ? 0 : 1));
        EXPECT_EQ(fs::exists(movie), !abort);
    }
}

// A stop at any moment of the start, with and without the countdown, ends what the start
// became: before the renderer starts nothing is recorded, after it the recording it became
// is stopped; nothing records afterwards and no writer is left running.
TEST_F(RecordingGateTest, StopAtEveryStageOfTheStartEndsWhatTheStartBecame) {
    enum class Stage { asked, countdown, rendererStarting, noFirstFrame, recording };
    struct Case {
        bool countdown;
        Stage stage;
        bool writerMade;  // the stop comes once the renderer has begun its start
    };
    for (const Case c : {Case{true, Stage::asked, false}, Case{true, Stage::countdown, false},
                         Case{true, Stage::rendererStarting, true}, Case{true, Stage::noFirstFrame, true},
                         Case{true, Stage::recording, true}, Case{false, Stage::asked, false},
                         Case{false, Stage::rendererStarting, true}, Case{false, Stage::noFirstFrame, true},
                         Case{false, Stage::recording, true}}) {
        SCOPED_TRACE(::testing::Message() << "countdown " << c.countdown << ", stage " << static_cast<int>(c.stage));
        qtr::UserDefaults::standard().set("showCountdownTimer", c.countdown);
        addPreset("P");
        auto renderer = installRenderer();
        renderer->startDelay = std::chrono::milliseconds(c.stage == Stage::rendererStarting ? 300 : 0);
        renderer->firstFrame = c.stage != Stage::noFirstFrame;
        renderer->moviePath = dir.path().toStdString() + "/stage.mov";
        delegate->startRecording();
        switch (c.stage) {
            case Stage::asked: break;
            case Stage::countdown:
                ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::countdown && delegate->countdownTimer().isShowing(); }));
                break;
            case Stage::rendererStarting:
                ASSERT_TRUE(waitFor([&] { return starts(*renderer) == 1; }, 5000));
                ASSERT_EQ(renderer->writers, 0);
                break;
            case Stage::noFirstFrame:
                ASSERT_TRUE(waitFor([&] { return delegate->recordingPhase() == AppDelegate::RecordingPhase::recording; }, 5000));
                ASSERT_EQ(status(), RecordingStatus::starting);
                break;
            case Stage::recording:
                ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }, 5000));
                break;
        }
        delegate->stopRecording();
        ASSERT_TRUE(waitFor([&] { return settled() && renderer->writers == 0; }, 5000))
            << "status " << caseName(status()) << ", writers " << renderer->writers;
        advancePastEveryTimer();  // a countdown that was under way would have ended by now
        EXPECT_TRUE(settled()) << caseName(status());
        EXPECT_EQ(renderer->writers, 0);
        EXPECT_EQ(starts(*renderer), c.writerMade ? 1 : 0);
        EXPECT_EQ(stopsDone(*renderer), starts(*renderer));
        EXPECT_FALSE(delegate->countdownTimer().isShowing());
    }
}

// A stop before the writer's first frame leaves a movie without any stream: it is not kept
// nor listed. One that holds a picture is kept, however early the stop came.
TEST_F(RecordingGateTest, StopBeforeTheFirstFrameKeepsNoMovieThatCannotPlay) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    const fs::path data(dir.path().toStdString());
    const auto playable = data / "playable.mov";
    const int made = std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x64:d=0.2 -c:v mpeg4 '" + playable.string() +
                                  "' </dev/null").c_str());
    ASSERT_EQ(made, 0);
    for (const bool plays : {false, true}) {
        SCOPED_TRACE(plays);
        addPreset("P");
        auto renderer = installRenderer();
        renderer->firstFrame = false;
        const auto movie = plays ? playable : data / "empty.mp4";
        if (!plays) std::ofstream(movie) << "ftyp and nothing else";
        renderer->moviePath = movie.string();
        const auto historyBefore = context.recordingHistory()->getState().recordings.size();
        delegate->startRecording();
        ASSERT_TRUE(waitFor([&] { return delegate->recordingPhase() == AppDelegate::RecordingPhase::recording; }));
        EXPECT_EQ(status(), RecordingStatus::starting);
        delegate->stopRecording();
        ASSERT_TRUE(waitFor([&] { return settled(); }, 5000));
        EXPECT_EQ(fs::exists(movie), plays);
        EXPECT_EQ(context.recordingHistory()->getState().recordings.size(), historyBefore + (plays ? 1 : 0));
    }
}

// A start asked for while a stop is under way begins after it, unless a later stop withdraws
// it; the renderer's own stop request (its end time) is a stop like any other.
TEST_F(RecordingGateTest, StartDuringAStopFollowsItAndTheRenderersStopRequestIsHeard) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    addPreset("P");
    auto renderer = installRenderer();
    renderer->stopDelay = std::chrono::milliseconds(100);
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
    delegate->stopRecording();
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return starts(*renderer) == 2 && status() == RecordingStatus::recording; }));
    EXPECT_EQ(renderer->mostWriters, 1);

    delegate->stopRecording();
    delegate->startRecording();
    delegate->stopRecording();  // withdraws the start
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_EQ(starts(*renderer), 2);
    advancePastEveryTimer();  // nor does it start later
    EXPECT_TRUE(settled()) << caseName(status());
    EXPECT_EQ(starts(*renderer), 2);

    // The next start is the third: the withdrawn one did not start late in between.
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
    EXPECT_EQ(starts(*renderer), 3);
    ASSERT_TRUE(renderer->pleaseStop);
    renderer->pleaseStop();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_EQ(stopsDone(*renderer), 3);
}

// A folder check that answers late: the first check waits until it is released and then
// finds no folder that takes files; every later one finds the recording folder usable.
struct LateFolderCheck {
    LateFolderCheck() {
        auto [stream, feed] = qtr::AsyncStream<bool>::make();
        released = std::move(stream);
        releaseFeed = std::move(feed);
    }
    void release() { releaseFeed->yield(true); }
    std::optional<qtr::AsyncStream<bool>> released;
    std::optional<qtr::AsyncStream<bool>::Continuation> releaseFeed;
    bool answered = false;
    int checks = 0;
};
qtr::Task<RecordingFolderChoice> answerFolderCheck(std::shared_ptr<LateFolderCheck> late) {
    RecordingFolderChoice choice;
    choice.preferred = choice.fallback = "/media/removed-disk/movies";
    if (++late->checks == 1) {
        co_await late->released->next();
        co_await qtr::on(qtr::mainQueue());
        choice.problem = choice.fallbackProblem = "the disk went away";
        late->answered = true;
    } else {
        choice.folder = choice.preferred;
    }
    co_return choice;
}

// A start stopped during its folder check, and a newer start that records meanwhile: the old
// check's late "cannot be used" leaves the newer recording alone. It still reads as
// recording, no alert speaks of it, and the stop ends its writer.
TEST_F(RecordingGateTest, LateFolderAnswerOfAWithdrawnStartLeavesTheNewerRecordingAlone) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    std::vector<std::string> told;
    delegate->hooks().showStartFailure = [&](const std::string&, const std::string& text) { told.push_back(text); };
    auto late = std::make_shared<LateFolderCheck>();
    delegate->hooks().chooseRecordingFolder = [late] { return answerFolderCheck(late); };
    struct Release {
        std::shared_ptr<LateFolderCheck> late;
        ~Release() { late->release(); }
    } releaseAtTheEnd{late};
    addPreset("P");
    auto renderer = installRenderer();

    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return late->checks == 1; }));
    delegate->stopRecording();
    ASSERT_TRUE(settled()) << caseName(status());
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
    ASSERT_EQ(delegate->recordingPhase(), AppDelegate::RecordingPhase::recording);

    late->release();
    ASSERT_TRUE(waitFor([&] { return late->answered; }));
    // The answer's own turn on the main queue comes before this one.
    bool afterTheAnswer = false;
    qtr::mainQueue().post([&] { afterTheAnswer = true; });
    ASSERT_TRUE(waitFor([&] { return afterTheAnswer; }));
    EXPECT_EQ(status(), RecordingStatus::recording);
    EXPECT_EQ(delegate->recordingPhase(), AppDelegate::RecordingPhase::recording);
    EXPECT_TRUE(told.empty()) << told.front();

    delegate->stopRecording();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_EQ(starts(*renderer), 1);
    EXPECT_EQ(stopsDone(*renderer), 1);
    EXPECT_EQ(renderer->writers, 0);
    EXPECT_EQ(late->checks, 2);
}

// The alert saying the recording folder was replaced waits for its answer; a stop asked for
// meanwhile (the shortcut, the tray) ends the start: no countdown and no writer follow it.
TEST_F(RecordingGateTest, AStopWhileTheFolderAlertWaitsEndsTheStart) {
    delegate->hooks().chooseRecordingFolder = []() -> qtr::Task<RecordingFolderChoice> {
        RecordingFolderChoice choice;
        choice.preferred = "/media/read-only/movies";
        choice.fallback = choice.folder = "/home/someone/Videos/Dovovo6";
        choice.problem = "Cannot write to folder: /media/read-only/movies";
        co_return choice;
    };
    int asked = 0;
    delegate->hooks().runAlert = [&](const AlertSpec&) {
        ++asked;
        delegate->stopRecording();
        return AlertAnswer{0, false};
    };
    addPreset("P");
    auto renderer = installRenderer();
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return asked == 1; }));
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    advancePastEveryTimer();  // nothing starts afterwards
    EXPECT_TRUE(settled()) << caseName(status());
    EXPECT_FALSE(delegate->countdownTimer().isShowing());
    EXPECT_TRUE(renderer->events.empty());
    EXPECT_EQ(asked, 1);
}

// Pause and resume reach a recording only: during a countdown there is no writer to pause,
// and a paused status without one would never end.
TEST_F(RecordingGateTest, PauseAndResumeReachOnlyARecording) {
    addPreset("P");
    auto renderer = installRenderer();
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::countdown; }));
    delegate->pauseRecording();
    delegate->resumeRecording();
    // A pause the countdown let through reaches the renderer before its recording begins.
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
    EXPECT_EQ(std::count(renderer->events.begin(), renderer->events.end(), "pause"), 0);
    delegate->pauseRecording();
    ASSERT_TRUE(waitFor([&] { return std::count(renderer->events.begin(), renderer->events.end(), "pause") == 1; }));
    delegate->stopRecording();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
}

// A renderer whose start does not get as far as recording leaves the gate open for the next
// start; a writer that gives up by itself does too.
TEST_F(RecordingGateTest, AFailedStartOrAWriterThatGaveUpLeavesTheGateOpen) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    addPreset("P");
    auto renderer = installRenderer();
    renderer->failStart = true;
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return starts(*renderer) == 1; }));
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    renderer->failStart = false;
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
    // The writer ends on its own (it had no frames): the status says so, nothing stops it.
    renderer->writers = 0;
    renderer->store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return starts(*renderer) == 3 && status() == RecordingStatus::recording; }));
    delegate->stopRecording();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
}

// The quit during a start stops the recording the start became, then ends.
TEST_F(RecordingGateTest, QuitDuringTheStartSavesTheRecordingItBecame) {
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    addPreset("P");
    auto renderer = installRenderer();
    renderer->startDelay = std::chrono::milliseconds(150);
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::starting; }));
    delegate->requestQuit(false);
    delegate->startRecording();  // nothing starts once quitting
    ASSERT_TRUE(waitFor([&] { return terminated == 1; }, 5000));
    EXPECT_EQ(starts(*renderer), 1);
    EXPECT_EQ(stopsDone(*renderer), 1);
    EXPECT_EQ(renderer->writers, 0);
    EXPECT_EQ(context.recordingHistory()->getState().recordings.size(), 1u);
}

// A quit (or a stop) while the start waits for the answer to its sleep question ends that
// start at once: the quit does not wait for a question nobody may answer.
TEST_F(RecordingGateTest, QuitWhileTheStartAsksAboutSleepDoesNotWaitForTheAnswer) {
    addPreset("P");
    auto renderer = installRenderer();
    sleepPreventionWorks = false;
    bool endedWhileAsking = false;
    delegate->hooks().runAlert = [&](const AlertSpec& spec) {
        alerts.push_back(spec.messageText);
        // The question is open (its own event loop runs) when the quit comes.
        delegate->requestQuit(false);
        endedWhileAsking = waitFor([&] { return terminated == 1; }, 2000);
        return AlertAnswer{0, false};  // "Carry On", too late
    };
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts, std::vector<std::string>{"Could not prevent system sleep"});
    EXPECT_TRUE(endedWhileAsking);
    advancePastEveryTimer();
    EXPECT_EQ(starts(*renderer), 0);
    EXPECT_TRUE(settled());
}

// A start that cannot record says why, every time it is asked for.
TEST_F(RecordingGateTest, StartThatCannotRecordSaysWhy) {
    std::vector<std::pair<std::string, std::string>> told;
    delegate->hooks().showStartFailure = [&](const std::string& title, const std::string& text) { told.emplace_back(title, text); };
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    delegate->startRecording();  // no preset at all
    ASSERT_TRUE(waitFor([&] { return !told.empty(); }));
    EXPECT_EQ(told[0].first, "Could not record");
    EXPECT_NE(told[0].second.find("No preset is selected"), std::string::npos) << told[0].second;
    ASSERT_TRUE(waitFor([&] { return settled(); }));

    addPreset("Screen");  // selected, but its renderer is not made yet
    told.clear();
    delegate->startRecording();
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return told.size() >= 1; }));
    EXPECT_NE(told[0].second.find("\"Screen\" is not ready"), std::string::npos) << told[0].second;
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    delegate->startRecording();
    ASSERT_TRUE(waitFor([&] { return told.size() >= 2; }));
    EXPECT_TRUE(errors.empty());
}

// Alerts that do not wait do not pile up: one window per title, showing the newest text.
TEST(OneAlertPerKindTest, AskingAgainReusesTheOpenWindow) {
    qtr::testing::ensureApp();
    OneAlertPerKind alerts;
    auto* first = alerts.show("Could not record", "No preset is selected.");
    for (int i = 0; i < 20; ++i) alerts.show("Could not record", QString("Reason %1").arg(i));
    EXPECT_EQ(alerts.window("Could not record"), first);
    EXPECT_EQ(first->informativeText(), "Reason 19");
    // Its one button reads "OK" on every desktop (a desktop's own "&OK" would show its "&").
    ASSERT_EQ(first->buttons().size(), 1);
    EXPECT_EQ(first->buttons().front()->text(), "OK");
    EXPECT_EQ(first->windowTitle(), "Could not record");
    EXPECT_EQ(alerts.openCount(), 1);
    alerts.show("Recording aborted", "The disk is full.");
    EXPECT_EQ(alerts.openCount(), 2);
    first->close();  // deletes itself
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(alerts.window("Could not record"), nullptr);
    auto* again = alerts.show("Could not record", "Later.");
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(alerts.openCount(), 2);
    for (auto* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w)) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The instance lock: one holder at a time; a holder that was killed leaves the file behind
// but not the lock.
TEST(InstanceLockTest, OneHolderAndAKilledHolderDoesNotBlock) {
    QTemporaryDir tmp;
    const fs::path file = fs::path(tmp.path().toStdString()) / "data" / "instance.lock";
    {
        InstanceLock first(file), second(file);
        EXPECT_EQ(first.tryAcquire(), InstanceLock::Result::acquired);
        EXPECT_EQ(second.tryAcquire(), InstanceLock::Result::heldElsewhere);
        first.release();
        EXPECT_EQ(second.tryAcquire(), InstanceLock::Result::acquired);
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held(file);
        const char ok = held.tryAcquire() == InstanceLock::Result::acquired ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    InstanceLock mine(file);
    EXPECT_EQ(mine.tryAcquire(), InstanceLock::Result::heldElsewhere);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(mine.tryAcquire(), InstanceLock::Result::acquired);
    ::close(ready[0]);
    ::close(ready[1]);

    // A folder that cannot hold the file: said, not taken for another holder.
    InstanceLock nowhere(fs::path("/proc/no-such-folder/instance.lock"));
    EXPECT_EQ(nowhere.tryAcquire(), InstanceLock::Result::unavailable);
    EXPECT_FALSE(nowhere.error().empty());
}

// Who holds the lock, as the holder wrote it: read back by another process's reader; a later
// holder's record replaces a longer one; a record of another program's making (control
// characters, a huge line, no process id, not a file) is read as text or as nothing.
TEST(InstanceLockTest, TheHolderSaysWhoItIsAndWhatOthersWroteIsOnlyRead) {
    QTemporaryDir tmp;
    const fs::path file = fs::path(tmp.path().toStdString()) / "instance.lock";
    EXPECT_FALSE(InstanceLock::readHolder(file));
    {
        InstanceLock lock(file);
        EXPECT_FALSE(lock.writeHolder(InstanceHolder::current("bus-a"))) << "written without the lock";
        ASSERT_EQ(lock.tryAcquire(), InstanceLock::Result::acquired);
        InstanceHolder first = InstanceHolder::current("a-long-bus-id-of-the-first-holder");
        first.display = ":5";
        first.session = "c3";
        ASSERT_TRUE(lock.writeHolder(first));
        const auto read = InstanceLock::readHolder(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->pid, std::to_string(::getpid()));
        EXPECT_EQ(read->host, first.host);
        EXPECT_EQ(read->display, ":5");
        EXPECT_EQ(read->session, "c3");
        EXPECT_EQ(read->bus, "a-long-bus-id-of-the-first-holder");
        ASSERT_TRUE(lock.writeHolder(InstanceHolder::current("b")));
        EXPECT_EQ(InstanceLock::readHolder(file)->bus, "b");
    }
    const auto write = [&file](const std::string& text) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; };
    write("pid=12\x1b[2J\ndisplay=:1\rx\nnonsense\nhost=" + std::string(100000, 'h') + "\nbus=past-what-is-read\n");
    auto odd = InstanceLock::readHolder(file);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->pid, "12 [2J");
    EXPECT_LE(odd->host.size(), 200u);
    EXPECT_EQ(odd->display, ":1 x");
    EXPECT_EQ(odd->bus, "");
    write("host=somewhere\n");
    EXPECT_FALSE(InstanceLock::readHolder(file)) << "a record without a process id";
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(InstanceLock::readHolder(file));
}

// What the window says of a holder it cannot reach, and of one that did not say who it is.
TEST(InstanceLockTest, TheUnreachableHolderIsNamedWithWhereAndWhatToDo) {
    InstanceHolder holder{"4242", "box", ":5", "", "c3", ""};
    EXPECT_EQ(unreachableInstanceText(holder, "/home/u/.local/share/Dovovo6/instance.lock"),
              "Dovovo6 is already running for this user in a session this start cannot reach: process 4242 on box "
              "(display :5, login session c3, no session bus) holds /home/u/.local/share/Dovovo6/instance.lock. "
              "Quit Dovovo6 there (or end process 4242), then start Dovovo6 again here.");
    EXPECT_EQ(unreachableInstanceText(std::nullopt, "/l"),
              "Dovovo6 is already running for this user in a session this start cannot reach: a process that does "
              "not say who it is holds /l. Quit Dovovo6 there, then start Dovovo6 again here.");
}

}  // namespace
