// The application shell on the offscreen platform: the stores in the process's context, a delegate whose
// alerts, sleep control and termination are recorded, its files in a temporary folder, and
// a renderer whose recording side the test drives. The shell's timers run on a virtual clock
// that moves only when the test moves it (a fixture whose windows or capture deliver in real
// time asks for the real one):
//
//   delegate->startRecording();
//   advance(199ms);                       // every timer due on the way fires, and what it causes runs
//   EXPECT_EQ(status(), RecordingStatus::countdown);
//   waitFor([&] { return settled(); });   // moves to the next timer whenever the main thread is idle
//   advancePastEveryTimer();              // nothing more happens afterwards
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Rendering/RecordingRenderer.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo::testing {

// The shell's clock in a test: its jobs run on the main thread (through the main queue), its
// timers wait on a virtual clock.
class VirtualShellClock final : public qtr::Executor {
public:
    void post(qtr::Job job) override { qtr::mainQueue().post(std::move(job)); }
    bool isCurrent() const override { return qtr::mainQueue().isCurrent(); }
    std::string_view label() const override { return "com.qtr.main"; }
    qtr::TimerClock& timers() const override { return clock_; }
    qtr::VirtualClock& clock() const { return clock_; }

private:
    // Starts at the host clock's reading, as a hand-pumped executor's does.
    mutable qtr::VirtualClock clock_{qtr::monotonicNanoseconds()};
};

// The Qt main queue, counting the jobs handed to it that have not begun: the main thread has
// nothing left to do when none is waiting (a job that runs a nested event loop has begun).
class CountingMainQueue final : public qtr::Executor {
public:
    void post(qtr::Job job) override {
        ++*waiting_;
        qt_.post([waiting = waiting_, job = std::move(job)]() mutable {
            --*waiting;
            job();
        });
    }
    bool isCurrent() const override { return qt_.isCurrent(); }
    std::string_view label() const override { return "com.qtr.main"; }
    int waiting() const { return waiting_->load(); }

private:
    qtr::QtMainQueue qt_;
    // Shared with the jobs, which may outlive the queue.
    std::shared_ptr<std::atomic<int>> waiting_ = std::make_shared<std::atomic<int>>(0);
};

// Records what the shell asks of it; stopRecording takes `stopDelay` and answers a recording.
class FakeRecordingRenderer final : public RendererForPreset, public RecordingRenderer {
public:
    explicit FakeRecordingRenderer(std::optional<Preset> preset = std::nullopt)
        : RendererForPreset(QUuid::createUuid(), std::move(preset), nullptr) {}

    std::vector<std::string> events;
    std::chrono::milliseconds stopDelay{0};
    std::shared_ptr<V6VideoRecordingStore> store;
    qtr::rx::CurrentValueSubject<bool> laidOut{false};

    qtr::Task<void> enterCountdown(std::shared_ptr<V6VideoRecordingStore> s) override {
        events.push_back("enterCountdown");
        store = s;
        s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::countdown}));
        co_return;
    }
    // The movie announced as being written (none: no recording URL).
    std::optional<std::string> moviePath;
    // The start takes `startDelay` before its writer exists (a real renderer first checks
    // the folder), and a stop meanwhile finds nothing to stop; `failStart` makes it end
    // without recording, as a renderer that cannot.
    std::chrono::milliseconds startDelay{0};
    // Where the delays pass (none: the host clock).
    qtr::Executor* clock = nullptr;
    bool failStart = false;
    bool firstFrame = true;  // false: the writer stays "starting" (no frame written)
    bool keepsNothing = false;         // the stop keeps no movie (nothing had reached it), as a session's can
    int writers = 0, mostWriters = 0;  // writers at the same time, now and at most
    std::function<void()> pleaseStop;
    qtr::Task<void> startRecording(std::shared_ptr<V6VideoRecordingStore> s, std::function<void()> stop) override {
        events.push_back("startRecording");
        store = s;
        pleaseStop = std::move(stop);
        if (failStart) {
            s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
            co_return;
        }
        s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::starting}));
        if (startDelay.count()) {
            co_await pause(startDelay);
            co_await qtr::on(qtr::mainQueue());
        }
        mostWriters = std::max(mostWriters, ++writers);
        if (moviePath) s->dispatch(V6RecordingAction(V6RecordingAction::SetRecordingURL{*moviePath}));
        if (firstFrame) s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::recording}));
        co_return;
    }
    qtr::Task<std::optional<Recording>> stopRecording() override {
        events.push_back("stopRecording");
        // Like the real renderer: nothing to stop without a writer.
        if (writers == 0) co_return std::nullopt;
        if (stopDelay.count()) co_await pause(stopDelay);
        co_await qtr::on(qtr::mainQueue());
        --writers;
        events.push_back("stopRecording done");
        if (store) store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
        if (keepsNothing) co_return std::nullopt;
        Recording r{qtr::BookmarkedURL(QUrl::fromLocalFile(QString::fromStdString(moviePath.value_or("/tmp/movie.mov")))),
                    std::chrono::system_clock::now()};
        co_return r;
    }
    qtr::Task<void> pauseRecording() override {
        events.push_back("pause");
        co_return;
    }
    qtr::Task<void> resumeRecording() override {
        events.push_back("resume");
        co_return;
    }
    qtr::Task<void> stopAndCleanup() override {
        events.push_back("stopAndCleanup");
        co_return;
    }
    qtr::Task<void> forceLayoutAndRender() override {
        events.push_back("forceLayoutAndRender");
        co_return;
    }
    qtr::rx::Publisher<bool> nonZeroLayoutPerformed() const override { return laidOut.publisher(); }

private:
    qtr::SleepAwaiter pause(std::chrono::milliseconds delay) const {
        return qtr::SleepAwaiter{delay, clock ? clock : &qtr::mainQueue()};
    }
};

class ShellTest : public ModelTest {
protected:
    enum class Clock { virtualTime, realTime };
    explicit ShellTest(Clock clock = Clock::virtualTime) : clockKind_(clock) {}

    void SetUp() override {
        qtr::testing::ensureApp();
        ModelTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        qtr::UserDefaults::standard().remove("lastSavedVersion");
        qtr::UserDefaults::standard().remove("haveSetupDefaults");
        qtr::UserDefaults::standard().set("showCountdownTimer", true);
        qtr::UserDefaults::standard().set("countdownTimerDuration", 1.0);
        qtr::UserDefaults::standard().set("movieOutputFolderPath", dir.path().toStdString() + "/movies");
        if (virtualTime()) {
            qtr::setMainQueue(mainQueue_);
            context.shellClock = shellClock_;
            // Whole seconds, so a date a whole number of seconds later is one exactly.
            const auto wallStart = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
            const auto clockStart = shellClock_->clock().now();
            context.shellWallClock = [wallStart, clockStart, clock = shellClock_] {
                return wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                       std::chrono::nanoseconds(clock->clock().now() - clockStart));
            };
        }
        context.reset();
        context.setCaptureDevices(deviceDirectory);
        context.startUp();
        makeDelegate();
    }
    void TearDown() override {
        // What still waits for its time ends while the delegate and the renderers are there
        // (the quit's waits read the delegate when they end).
        if (virtualTime()) advancePastEveryTimer();
        delegate.reset();
        context.reset();
        QCoreApplication::processEvents();
        if (virtualTime()) {
            advancePastEveryTimer();
            qtr::setMainQueue(nullptr);
        }
        ModelTest::TearDown();
    }
    void makeDelegate() {
        AppDelegate::Hooks hooks;
        hooks.runAlert = [this](const AlertSpec& spec) {
            alerts.push_back(spec.messageText);
            // What reaches the main thread while the alert's own loop runs (a signal, say).
            if (whileAlertOpen) std::exchange(whileAlertOpen, nullptr)();
            return AlertAnswer{alertAnswer, false};
        };
        hooks.showError = [this](const std::string& m) { errors.push_back(m); };
        hooks.preventSleep = [this] {
            ++sleepPrevented;
            return sleepPreventionWorks;
        };
        hooks.allowSleep = [this] { ++sleepAllowed; };
        hooks.terminate = [this] { ++terminated; };
        hooks.browser = [] { return std::optional<std::pair<std::string, std::string>>(); };
        hooks.screensForDefaults = [] { return std::vector<std::pair<std::string, qtr::Size>>{}; };
        hooks.countdownTickMilliseconds = 50;
        hooks.startWithPresetDelayMilliseconds = 50;
        hooks.shutdownPauseMilliseconds = 10;
        hooks.readinessTimeoutMilliseconds = 300;
        delegate = std::make_unique<AppDelegate>(context, hooks);
        delegate->setDataFolder(std::filesystem::path(dir.path().toStdString()));
        context.appDelegate = delegate.get();
    }

    bool virtualTime() const { return clockKind_ == Clock::virtualTime; }
    // The shell's clock, and the time on it.
    qtr::Executor& shellClock() { return context.shellExecutor(); }
    std::chrono::nanoseconds shellTime() const { return std::chrono::nanoseconds(context.shellExecutor().timers().now()); }

    // Until `done`; on the virtual clock time moves to the next timer whenever the main
    // thread has nothing left to do. `ms` (real time) only bounds a failure.
    template <class Pred>
    bool waitFor(Pred done, int ms = 10000) {
        return waitUntil(done, ms, true);
    }
    // Until `done`, the virtual clock standing still: what is waited for follows from what is
    // already under way, not from a timer.
    template <class Pred>
    bool waitForAtThisTime(Pred done, int ms = 10000) {
        return waitUntil(done, ms, false);
    }
    // Moves the virtual clock on by `d`, stopping at each timer due on the way to let what it
    // caused run on the main thread before the next.
    void advance(std::chrono::nanoseconds d) {
        ASSERT_TRUE(virtualTime()) << "advance() needs the virtual clock";
        auto& clock = shellClock_->clock();
        const auto end = clock.now() + d.count();
        finishMainThread();
        while (clock.fireNextDueBy(end)) finishMainThread();
        clock.moveTo(end);
        finishMainThread();
    }
    // Moves past every timer armed (and every one they arm), letting the main thread finish
    // after each: what a "nothing happens afterwards" check looks after. On the real clock it
    // pumps for `ms` instead.
    void advancePastEveryTimer(int ms = 200) {
        if (!virtualTime()) return pump(ms);
        auto& clock = shellClock_->clock();
        finishMainThread();
        // A timer that re-arms for ever (a start still waiting for its date) is the test's fault.
        constexpr int kMostFirings = 100000;
        int fired = 0;
        while (auto next = clock.nextDeadline()) {
            if (++fired > kMostFirings) {
                ADD_FAILURE() << "timers still armed after " << kMostFirings << " firings";
                return;
            }
            clock.fireNextDueBy(*next);
            finishMainThread();
        }
    }
    // Real time (fixtures whose windows or capture deliver in real time).
    void pump(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Puts a renderer into the rendering owner's place as the current one.
    std::shared_ptr<FakeRecordingRenderer> installRenderer() {
        auto renderer = std::make_shared<FakeRecordingRenderer>(context.optionalStore()->getState().presets.selectedPreset());
        renderer->clock = &shellClock();
        context.rendering()->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{renderer}));
        return renderer;
    }
    RecordingStatus status() { return context.optionalGlobalRecordingStore()->getState().recordingState; }
    Preset addPreset(const std::string& name) {
        Preset p(name);
        p.mode = PresetMode::advanced;
        context.optionalStore()->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        return p;
    }

    QTemporaryDir dir;
    // The test's own context: the delegate's, the windows' and the menus'.
    ApplicationContext context;
    std::unique_ptr<AppDelegate> delegate;
    std::vector<std::string> alerts, errors;
    int alertAnswer = 0;
    std::function<void()> whileAlertOpen;  // run once, inside the next alert
    bool sleepPreventionWorks = true;
    int sleepPrevented = 0, sleepAllowed = 0, terminated = 0;

private:
    template <class Pred>
    bool waitUntil(Pred& done, int ms, bool moveTime) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return done();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!moveTime || !virtualTime() || done() || mainQueue_->waiting() > 0) continue;
            if (auto next = shellClock_->clock().nextDeadline()) shellClock_->clock().fireNextDueBy(*next);
        }
        return true;
    }
    // Runs the main thread until no job handed to it waits (what other threads do meanwhile
    // is not waited for); 10 s of real time bound a failure.
    void finishMainThread() {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        } while (mainQueue_->waiting() > 0 && t.elapsed() < 10000);
        EXPECT_EQ(mainQueue_->waiting(), 0) << "the main thread did not finish";
    }

    Clock clockKind_;
    std::shared_ptr<CountingMainQueue> mainQueue_ = std::make_shared<CountingMainQueue>();
    std::shared_ptr<VirtualShellClock> shellClock_ = std::make_shared<VirtualShellClock>();
};

}  // namespace dovovo::testing
