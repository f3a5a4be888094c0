#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/Once.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRShared2/Timing/Debouncer.h"
#include "QTRShared2/Timing/QTRTimer2.h"
#include "QTRShared2/Timing/Throttler.h"

using namespace std::chrono_literals;

namespace {

TEST(QTRTimer2, StartsStoppedFiresAtOnceOnStartAndStopsCleanly) {
    qtr::ManualExecutor loop;
    int ticks = 0;
    qtr::QTRTimer2 timer([&] { ++ticks; }, 0.3f, false, &loop);
    loop.advance(1s);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(timer.isRunning());
    timer.start();
    timer.start();
    loop.runUntilIdle();
    EXPECT_EQ(ticks, 1) << "fires at once on start";
    loop.advance(300ms);
    EXPECT_EQ(ticks, 2) << "then once per interval";
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    timer.stop();
    loop.advance(1s);
    EXPECT_EQ(ticks, 2);
    timer.setInterval(0.01f);  // stopped: nothing runs
    loop.advance(100ms);
    EXPECT_EQ(ticks, 2);
    timer.start();
    loop.runUntilIdle();
    EXPECT_EQ(ticks, 3) << "a restart fires at once";
    loop.advance(100ms);
    EXPECT_EQ(ticks, 13) << "then once per 10 ms";
}

TEST(QTRTimer2, MillisecondTruncationAndBadIntervals) {
    qtr::testing::LogCapture capture(qtr::Shared2::timing());
    qtr::ManualExecutor loop;
    std::atomic<int> ticks{0};
    qtr::QTRTimer2 timer([&] { ++ticks; }, 0.0015f, false, &loop);
    EXPECT_EQ(timer.repeatMilliseconds(), 1);
    EXPECT_EQ(capture.count(qtr::log::Level::warning), 0u);
    timer.setInterval(0.0004f);  // would be 0 ms: a busy loop
    EXPECT_EQ(timer.repeatMilliseconds(), 1);
    EXPECT_EQ(capture.count(qtr::log::Level::warning), 1u);
    for (float bad : {NAN, INFINITY, -INFINITY, 1e20f}) {
        timer.setInterval(bad);
        EXPECT_EQ(timer.interval(), 0.0004f) << bad;
    }
    EXPECT_EQ(capture.count(qtr::log::Level::warning), 5u);
    timer.start();
    loop.advance(50ms);
    timer.stop();
    EXPECT_GE(ticks.load(), 1);
    EXPECT_LE(ticks.load(), 51) << "a sub-millisecond interval must not spin";
}

TEST(QTRTimer2, DestroyedWhileRunningRunsNoMoreWork) {
    qtr::SerialQueue queue("test.release");
    std::atomic<int> ticks{0};
    std::atomic<bool> released{false};
    std::atomic<int> late{0};
    {
        qtr::QTRTimer2 timer(
            [&] {
                ++ticks;
                // Real queue and timer thread: the work takes a while, so the destruction
                // below meets it running.
                std::this_thread::sleep_for(1ms);
                if (released) ++late;
            },
            0.001f, true, &queue);
        timer.start();
        EXPECT_TRUE(qtr::testing::eventually([&] { return ticks.load() >= 3; }));
    }
    released = true;
    queue.sync([] {});  // whatever was already handed to the queue has run
    EXPECT_GT(ticks.load(), 0);
    EXPECT_EQ(late.load(), 0);
}

// Handler calls are recorded with their start and end.
struct Recorder {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> calls{0};
};

// The handlers hold `owner`; once the throttler is gone and its consumer has handled
// everything left in its stream, only the test holds it.
template <class T>
bool consumerFinished(const std::shared_ptr<T>& owner) {
    return qtr::testing::eventually([&] { return owner.use_count() == 1; }, 10000ms);
}

TEST(QTRThrottler, HundredSignalsInFiftyMillisecondsGiveAtMostTwoCalls) {
    qtr::testing::LogCapture capture(qtr::Shared2::timing(), qtr::log::Level::debug);
    qtr::ManualExecutor loop;
    auto rec = std::make_shared<Recorder>();
    std::int64_t firstSignal = 0;
    {
        qtr::QTRThrottler<qtr::VoidThrottleable> throttler(
            0.1, &loop, "layout", [rec, &loop](qtr::VoidThrottleable) -> qtr::Task<void> {
                {
                    std::lock_guard lock(rec->mutex);
                    rec->starts.push_back(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(loop.now())));
                }
                ++rec->calls;
                co_return;
            });
        throttler.acceptMoreWork({});  // before start: lost
        throttler.start();
        firstSignal = loop.now();
        for (int i = 0; i < 100; ++i) {
            throttler.acceptMoreWork({});
            loop.advance(500us);
        }
        loop.advance(250ms);
        EXPECT_TRUE(qtr::testing::eventually([&] { return rec->calls.load() >= 2; }));
        throttler.stop();
        throttler.acceptMoreWork({});  // after stop: lost
        loop.advance(150ms);
    }
    ASSERT_TRUE(consumerFinished(rec));
    EXPECT_EQ(rec->calls.load(), 2) << "once at once, once more at the end of the interval";
    std::lock_guard lock(rec->mutex);
    // Intervals run from the first signal, not from a handler's start: each call is
    // bounded from the first signal.
    const auto first = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(firstSignal));
    for (std::size_t i = 1; i < rec->starts.size(); ++i) {
        EXPECT_GE(rec->starts[i] - first, static_cast<int>(i) * 90ms) << "call " << i;
    }
    const auto lines = capture.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Throttling stream cancelled (via receiveCancel:)"), 1);
}

TEST(QTRThrottler, SlowHandlerSeesEveryEmittedValueOneAtATimeAndDoublesAccumulate) {
    qtr::ManualExecutor loop;
    auto rec = std::make_shared<Recorder>();
    auto values = std::make_shared<std::vector<double>>();
    double sent = 0;
    {
        // The handler runs on the global queue in real time, slower than the interval.
        qtr::QTRThrottler<double> throttler(0.01, &loop, "sum", [rec, values](double v) -> qtr::Task<void> {
            if (rec->running.fetch_add(1) != 0) rec->overlapped = true;
            co_await qtr::sleepFor(30ms);
            {
                std::lock_guard lock(rec->mutex);
                values->push_back(v);
            }
            rec->running.fetch_sub(1);
            ++rec->calls;
        });
        throttler.start();
        for (int i = 0; i < 40; ++i) {
            throttler.acceptMoreWork(1.0);
            sent += 1.0;
            loop.advance(2ms);
        }
        // Every folded value leaves within an interval of the last send.
        loop.advance(10ms);
        EXPECT_TRUE(qtr::testing::eventually([&] {
            std::lock_guard lock(rec->mutex);
            double total = 0;
            for (double v : *values) total += v;
            return total == sent;
        }, 10000ms));
        throttler.stop();
        loop.advance(1s);
    }
    ASSERT_TRUE(consumerFinished(rec));
    EXPECT_FALSE(rec->overlapped);
    std::lock_guard lock(rec->mutex);
    double total = 0;
    for (double v : *values) total += v;
    EXPECT_EQ(total, sent) << "every signal is folded into exactly one emitted value";
    EXPECT_GE(values->size(), 3u);
}

TEST(QTRThrottler, ValueWithoutHandlerIsDroppedAndNumbersAreUnique) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    {
        qtr::QTRThrottler<qtr::VoidThrottleable> a(0.01, &qtr::ThrottlerActor::of(*qtr::ActorFactory::processDefault()),
                                                   "a");
        qtr::QTRThrottler<qtr::VoidThrottleable> b(0.01, nullptr, "b");
        EXPECT_EQ(b.uniqueNum(), a.uniqueNum() + 1);
        a.start();
        a.acceptMoreWork({});
        // The consumer takes the value on the global queue and tells no one when it finds
        // no handler: it is given real time to do so before one is set.
        std::this_thread::sleep_for(200ms);
        a.setAsyncClosure([calls](qtr::VoidThrottleable) -> qtr::Task<void> {
            ++*calls;
            co_return;
        });
        a.acceptMoreWork({});
        EXPECT_TRUE(qtr::testing::eventually([&] { return calls->load() >= 1; }));
        a.stop();
    }
    ASSERT_TRUE(consumerFinished(calls));
    EXPECT_EQ(calls->load(), 1);
}

TEST(Debouncer, OnlyTheLastOfABurstRunsAfterTheDelay) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    auto d1 = qtr::Debouncer::debouncerWithName("com.qtr.propertychange", 0.3);
    auto d2 = qtr::Debouncer::debouncerWithName("com.qtr.propertychange", 0.3);
    EXPECT_NE(d1, d2);
    std::vector<int> ran;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration thirdAt{}, ranAt{};
    std::vector<std::chrono::steady_clock::time_point> calls;
    for (int i = 1; i <= 3; ++i) {
        if (i == 3) thirdAt = std::chrono::steady_clock::now() - start;
        calls.push_back(std::chrono::steady_clock::now());
        d1->debounce([&, i] {
            ran.push_back(i);
            ranAt = std::chrono::steady_clock::now() - start;
        });
        main->runFor(50ms);
    }
    d2->debounce([&] { ran.push_back(20); });  // independent of d1
    // About 50 ms apart, only the last of the burst runs. On a loaded machine a gap may
    // pass the delay; the call before such a gap then runs too.
    std::vector<int> expected;
    for (std::size_t i = 0; i + 1 < calls.size(); ++i)
        if (calls[i + 1] - calls[i] >= 300ms) expected.push_back(static_cast<int>(i) + 1);
    expected.push_back(3);
    expected.push_back(20);
    main->runUntil([&] { return ran.size() >= expected.size(); }, 3000ms);
    EXPECT_EQ(ran, expected);
    EXPECT_GE(ranAt - thirdAt, 295ms);
    qtr::setMainQueue(nullptr);
}

TEST(Debouncer, BadDelayIsRefusedWithOneWarningAndStillRuns) {
    qtr::testing::LogCapture capture(qtr::Shared2::timing());
    qtr::SerialQueue queue("test.debounce");
    std::atomic<int> ran{0};
    qtr::Debouncer d("bad", std::nan(""), &queue);
    EXPECT_EQ(capture.count(qtr::log::Level::warning), 1u);
    d.debounce([&] { ++ran; });
    EXPECT_TRUE(qtr::testing::eventually([&] { return ran.load() == 1; }));
}

// Tokens live for the whole process: each run of a test needs fresh ones.
std::string freshToken(const char* base) {
    static std::atomic<int> n{0};
    return std::string(base) + "." + std::to_string(n++);
}

TEST(Once, RunsOncePerTokenAcrossThreadsAndNestedCallsProceed) {
    const std::string token = freshToken("test.once.token");
    std::atomic<int> runs{0};
    std::atomic<bool> secondReturnedEarly{false};
    std::atomic<bool> firstDone{false};
    std::atomic<bool> firstInside{false};
    std::thread a([&] {
        qtr::once(token, [&] {
            firstInside = true;
            // Holds the token on a real thread long enough for the second one to arrive
            // and wait for it.
            std::this_thread::sleep_for(30ms);
            ++runs;
            qtr::once(token, [&] { ++runs; });  // same token, nested: returns
            firstDone = true;
        });
    });
    qtr::testing::eventually([&] { return firstInside.load(); });
    std::thread b([&] {
        qtr::once(token, [&] { ++runs; });
        if (!firstDone) secondReturnedEarly = true;
    });
    a.join();
    b.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(secondReturnedEarly);
    int fileRuns = 0;
    const std::string file = freshToken("A");
    qtr::once(file, "f()", 12, [&] { ++fileRuns; });
    qtr::once(file + ":f():12", [&] { ++fileRuns; });
    EXPECT_EQ(fileRuns, 1);
}

qtr::Task<void> countAsync(int& n) {
    ++n;
    co_return;
}

TEST(Once, AsyncFormRecordsTheToken) {
    int n = 0;
    const std::string token = freshToken("test.once.async");
    qtr::syncWait(qtr::onceAsync(token, [&] { return countAsync(n); }));
    qtr::syncWait(qtr::onceAsync(token, [&] { return countAsync(n); }));
    qtr::once(token, [&] { ++n; });
    EXPECT_EQ(n, 1);
}

}  // namespace
