// The keypress animation's render requests on a virtual clock: one per frame while it runs,
// one last request 1.5 s after it ends, and a running timer kept or replaced by the rate.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Dovovo6/Rendering/KeypressAnimationTrigger.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;

class KeypressTriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        subscription = KeypressAnimationTrigger::animationTrigger(animation.publisher(), [this] { return fps; }, clock)
                           .sink([this](const std::monostate&) { times.push_back(clock->now()); });
    }
    void at(double seconds) {
        const auto target = static_cast<std::int64_t>(seconds * 1e9);
        clock->advance(qtr::Nanoseconds(std::max<std::int64_t>(0, target - clock->now())));
    }
    // Requests in [from, to) seconds.
    int between(double from, double to) const {
        int n = 0;
        for (auto t : times)
            if (t >= from * 1e9 && t < to * 1e9) ++n;
        return n;
    }

    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    qtr::rx::PassthroughSubject<bool> animation;
    double fps = 30;
    std::vector<std::int64_t> times;
    qtr::rx::Cancellable subscription;
};

TEST_F(KeypressTriggerTest, RunsAtTheFrameRateUntilAStopThenOneLastRequestAfterTheDelay) {
    animation.send(true);
    at(10);
    EXPECT_NEAR(between(0, 10), 300, 1) << "30 a second for as long as it runs";
    animation.send(false);
    at(11.4);
    EXPECT_NEAR(between(10, 11.4), 42, 1) << "the ticks go on during the stop delay";
    at(11.5);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back(), 11'500'000'000) << "the last request, 1.5 s after the stop";
    const auto atStop = times.size();
    at(30);
    EXPECT_EQ(times.size(), atStop) << "silence afterwards";
}

TEST_F(KeypressTriggerTest, ADelayedStopStillEndsAnAnimationStartedAfterIt) {
    animation.send(false);
    at(1);
    animation.send(true);
    at(1);
    EXPECT_EQ(between(1, 1.001), 1) << "a start requests at once";
    at(1.49);
    EXPECT_GT(between(1, 1.5), 10);
    at(1.5);
    const auto atStop = times.size();
    at(5);
    EXPECT_EQ(times.size(), atStop) << "the stop sent before the start ended it at 1.5 s";
    EXPECT_EQ(times.back(), 1'500'000'000);
    animation.send(true);
    at(6);
    EXPECT_NEAR(between(5, 6), 30, 1) << "the next start runs it again";
}

TEST_F(KeypressTriggerTest, ASecondStartKeepsTheTimerAtTheSameRateAndReplacesItAtAnother) {
    animation.send(true);
    at(0.51);
    animation.send(true);  // same rate: the ticks keep their phase, nothing extra
    at(1);
    EXPECT_NEAR(between(0, 1), 30, 1);
    EXPECT_EQ(between(0.51, 0.5101), 0) << "no extra request at the second start";

    fps = 60;
    animation.send(true);
    at(1);
    EXPECT_EQ(between(1, 1.0001), 1) << "a new timer starts at once";
    at(2);
    EXPECT_NEAR(between(1, 2), 60, 1) << "at the new interval";
}

TEST_F(KeypressTriggerTest, AStopWithoutAnyStartGivesOneRequestAfterTheDelay) {
    animation.send(false);
    at(1.49);
    EXPECT_TRUE(times.empty());
    at(10);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], 1'500'000'000);
}

TEST_F(KeypressTriggerTest, NothingArrivesOnceTheSubscriptionIsCancelled) {
    animation.send(true);
    animation.send(false);
    at(0.2);
    subscription.cancel();
    const auto n = times.size();
    at(5);
    EXPECT_EQ(times.size(), n);
    EXPECT_EQ(clock->pendingCount(), 0u) << "ticks and stop delays are dropped";
}

// On real threads: the delayed stop cancels the ticking while a tick is still running (its
// request slow to be taken). The stop must not wait for that tick while holding what the
// tick needs next: the two stood still for good, and every later start (the recorder's main
// thread, at the next key) waited behind them.
// Real threads, with every cancel of a scheduled job told to the test as it begins.
class CancelWatchingScheduler final : public qtr::rx::Scheduler {
public:
    explicit CancelWatchingScheduler(std::function<void()> onCancel)
        : inner_(qtr::rx::executorScheduler(qtr::globalQueue())), onCancel_(std::move(onCancel)) {}
    std::int64_t now() const override { return inner_->now(); }
    void schedule(qtr::Job job) override { inner_->schedule(std::move(job)); }
    qtr::rx::Cancellable scheduleAfter(qtr::Nanoseconds delay, qtr::Job job) override {
        auto inner = std::make_shared<qtr::rx::Cancellable>(inner_->scheduleAfter(delay, std::move(job)));
        return qtr::rx::Cancellable([inner, tell = onCancel_] {
            tell();
            inner->cancel();
        });
    }

private:
    std::shared_ptr<qtr::rx::Scheduler> inner_;
    std::function<void()> onCancel_;
};

TEST(KeypressTriggerThreads, AStopWhileATickIsRunningEndsItAndLeavesLaterStartsFree) {
    qtr::rx::PassthroughSubject<bool> animation;
    // Shared with the scheduler, whose cancels may come from a thread that outlives the test.
    struct Flags {
        std::mutex m;
        std::condition_variable cv;
        bool holdNext = false, held = false, release = false, cancelling = false;
    };
    auto flags = std::make_shared<Flags>();
    auto& [m, cv, holdNext, held, release, cancelling] = *flags;
    auto scheduler = std::make_shared<CancelWatchingScheduler>([flags] {
        auto& [m, cv, holdNext, held, release, cancelling] = *flags;
        std::lock_guard lock(m);
        if (held && !release) cancelling = true;
        cv.notify_all();
    });
    auto subscription =
        KeypressAnimationTrigger::animationTrigger(animation.publisher(), [] { return 200.0; }, scheduler)
            .sink([&](const std::monostate&) {
                std::unique_lock lock(m);
                if (!holdNext) return;
                holdNext = false;
                held = true;
                cv.notify_all();
                cv.wait(lock, [&] { return release; });
            });
    animation.send(true);
    {
        std::unique_lock lock(m);
        holdNext = true;
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return held; })) << "no tick arrived";
    }
    // The stop comes 1.5 s later on the scheduler's threads and cancels the ticking while the
    // tick it cancels is still running; the tick goes on once the cancel has begun.
    animation.send(false);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return cancelling; })) << "the stop never cancelled the ticking";
        release = true;
    }
    cv.notify_all();
    auto restart = std::async(std::launch::async, [&] { animation.send(true); });
    if (restart.wait_for(10s) != std::future_status::ready) {
        // The trigger's threads are stuck for good: nothing would end this test otherwise.
        std::fprintf(stderr, "FAILED: a start waited 10 s behind the stop and the tick it cancelled\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    animation.send(false);
    subscription.cancel();
}

// Counts the timer handles its user still holds (made and neither cancelled nor dropped).
class HandleCountingScheduler final : public qtr::rx::Scheduler {
public:
    std::int64_t now() const override { return clock->now(); }
    void schedule(qtr::Job job) override { clock->schedule(std::move(job)); }
    qtr::rx::Cancellable scheduleAfter(qtr::Nanoseconds delay, qtr::Job job) override {
        auto inner = std::make_shared<qtr::rx::Cancellable>(clock->scheduleAfter(delay, std::move(job)));
        held->fetch_add(1);
        return qtr::rx::Cancellable([inner, count = held] {
            inner->cancel();
            count->fetch_sub(1);
        });
    }
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    std::shared_ptr<std::atomic<int>> held = std::make_shared<std::atomic<int>>(0);
};

// Typing goes on for hours with the preset selected: each burst of keys ends in a stop on
// its way, and a stop that has run lets its timer go, so the handles held stay as few as the
// stops still waiting.
TEST(KeypressTriggerHandles, StopsThatHaveRunAreNotKept) {
    auto scheduler = std::make_shared<HandleCountingScheduler>();
    qtr::rx::PassthroughSubject<bool> animation;
    int requests = 0;
    auto subscription = KeypressAnimationTrigger::animationTrigger(animation.publisher(), [] { return 30.0; }, scheduler)
                            .sink([&](const std::monostate&) { ++requests; });
    for (int burst = 0; burst < 200; ++burst) {
        animation.send(true);
        scheduler->clock->advance(100ms);
        animation.send(false);
        scheduler->clock->advance(2s);  // the stop has run
    }
    EXPECT_LE(scheduler->held->load(), 2) << "timer handles kept after 200 bursts";
    EXPECT_GT(requests, 200 * 3) << "the bursts rendered";
    animation.send(true);
    animation.send(false);
    animation.send(false);
    EXPECT_LE(scheduler->held->load(), 4) << "a tick and the two stops waiting";
    subscription.cancel();
    EXPECT_EQ(scheduler->held->load(), 0) << "an ended pipeline holds no timer";
}

}  // namespace
}  // namespace dovovo
