#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "QTRShared2/Runtime/ConcurrentQueue.h"
#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "Eventually.h"
#include "LogCapture.h"

using namespace std::chrono_literals;

namespace {

TEST(Timer, TenMillisecondRepeatTicksAboutFiftyTimesInHalfASecond) {
    qtr::SerialQueue queue("test.ticks");
    std::atomic<int> ticks{0};
    const auto start = std::chrono::steady_clock::now();
    auto timer = qtr::Timer::repeating(queue, 10ms, [&] { ++ticks; });
    // The pacing of the real timer thread is what is measured here.
    std::this_thread::sleep_for(500ms);
    timer.cancel();
    // The sleep may overrun on a loaded machine: judge against the time that passed.
    const auto periods = static_cast<int>((std::chrono::steady_clock::now() - start) / 10ms);
    EXPECT_LT(periods, 80) << "the test thread overslept too far to judge";
    EXPECT_GE(ticks.load(), periods * (qtr::testing::kInstrumentedBuild ? 6 : 8) / 10) << periods;
    EXPECT_LE(ticks.load(), periods + 1) << periods;
}

TEST(Timer, NoHandlerRunsOrIsRunningAfterCancelReturns) {
    qtr::ConcurrentQueue queue("test.cancel");
    for (int round = 0; round < 50; ++round) {
        std::atomic<bool> cancelled{false};
        std::atomic<int> late{0};
        std::atomic<int> inside{0};
        // A race of the real timer thread against cancel(): handlers take a while and the
        // cancel comes at a different moment each round.
        auto timer = qtr::Timer::repeating(queue, 1ms, [&] {
            ++inside;
            std::this_thread::sleep_for(200us);
            if (cancelled.load()) ++late;
            --inside;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 97 * round % 1500));
        timer.cancel();
        cancelled = true;
        EXPECT_EQ(inside.load(), 0);
        queue.syncBarrier([] {});  // whatever was already handed to the queue has run
        EXPECT_EQ(late.load(), 0) << "round " << round;
    }
}

TEST(Timer, CancelFromInsideTheHandlerDoesNotDeadlock) {
    qtr::ManualExecutor queue;
    std::atomic<int> ticks{0};
    qtr::TimerSource source(queue, {});
    source.setHandler([&] {
        ++ticks;
        source.cancel();
    });
    source.schedule(0ms, 1ms);
    source.resume();
    queue.runUntilIdle();
    EXPECT_EQ(ticks.load(), 1);
    queue.advance(20ms);
    EXPECT_EQ(ticks.load(), 1);
}

TEST(Timer, OneShotSuspendAndResume) {
    qtr::ManualExecutor queue;
    std::atomic<int> fired{0};
    qtr::TimerSource source(queue, [&] { ++fired; });
    source.schedule(20ms);
    queue.advance(40ms);
    EXPECT_EQ(fired.load(), 0) << "a new source is suspended";
    source.resume();  // the deadline has passed: fires at once
    queue.runUntilIdle();
    EXPECT_EQ(fired.load(), 1);
    queue.advance(30ms);
    EXPECT_EQ(fired.load(), 1) << "one-shot";
    auto once = qtr::Timer::oneShot(queue, 10ms, [&] { fired += 10; });
    once.cancel();
    queue.advance(30ms);
    EXPECT_EQ(fired.load(), 1);
}

TEST(Timer, SlowHandlerMergesFiringsInsteadOfQueueingThem) {
    qtr::SerialQueue queue("test.slow");
    std::atomic<int> ticks{0};
    const auto start = std::chrono::steady_clock::now();
    // Firings merge while one waits behind a busy queue: the real timer thread has to
    // keep firing while a handler really takes its time.
    auto timer = qtr::Timer::repeating(queue, 1ms, [&] {
        ++ticks;
        std::this_thread::sleep_for(20ms);
    });
    std::this_thread::sleep_for(100ms);
    timer.cancel();
    // One handler per 20 ms that passed (about 5), never one per millisecond (about 100).
    const auto handlerTimes = static_cast<int>((std::chrono::steady_clock::now() - start) / 20ms);
    EXPECT_LE(ticks.load(), handlerTimes + 2) << handlerTimes;
    // Nothing piled up behind the cancelled timer.
    const int before = ticks.load();
    queue.sync([] {});
    EXPECT_EQ(ticks.load(), before);
}

TEST(Timer, BadIntervalsAreClampedOrRefusedWithOneWarning) {
    qtr::testing::LogCapture capture(qtr::Shared2::timing());
    qtr::SerialQueue queue("test.bad");
    std::atomic<int> ticks{0};
    const auto start = std::chrono::steady_clock::now();
    {
        auto timer = qtr::Timer::repeating(queue, 0ns, [&] { ++ticks; });
        // On the real timer thread a zero interval that is not clamped spins.
        std::this_thread::sleep_for(50ms);
    }
    const auto elapsedMs = static_cast<int>((std::chrono::steady_clock::now() - start) / 1ms);
    EXPECT_EQ(capture.count(qtr::log::Level::warning), 1u);
    EXPECT_LE(ticks.load(), elapsedMs + 2) << "a zero interval must not spin";

    struct Case {
        double seconds;
        std::optional<std::int64_t> expectNs;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{std::nan(""), std::nullopt}, {inf, 86400'000'000'000LL}, {-inf, 0}, {-2.5, 0},
                          {0.25, 250'000'000}};
    for (const auto& c : cases) {
        const auto before = capture.count(qtr::log::Level::warning);
        auto d = qtr::durationFromSeconds(c.seconds, "test");
        EXPECT_EQ(d.has_value(), c.expectNs.has_value()) << c.seconds;
        if (d && c.expectNs) {
            EXPECT_EQ(d->count(), *c.expectNs) << c.seconds;
        }
        EXPECT_EQ(capture.count(qtr::log::Level::warning) - before, c.seconds == 0.25 ? 0u : 1u) << c.seconds;
    }
}

}  // namespace
