#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "QTRShared2/Runtime/ConcurrentQueue.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

using namespace std::chrono_literals;

namespace {

// Many producers; each producer's jobs must run in its own submission order, never two
// at once, and none may be lost.
TEST(SerialQueue, KeepsPerProducerOrderAndExclusionUnderContention) {
    constexpr int kProducers = 16;
    constexpr int kPerProducer = 2000;
    std::vector<int> lastSeen(kProducers, -1);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> outOfOrder{false};
    int total = 0;
    {
        qtr::SerialQueue queue("test.serial");
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kPerProducer; ++i) {
                    queue.async([&, p, i] {
                        if (inside.fetch_add(1) != 0) overlapped = true;
                        if (lastSeen[p] != i - 1) outOfOrder = true;
                        lastSeen[p] = i;
                        ++total;
                        inside.fetch_sub(1);
                    });
                    if (i % 97 == 0) queue.sync([] {});  // interleave sync barriers
                }
            });
        }
        for (auto& t : producers) t.join();
    }  // the destructor drains
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(outOfOrder);
    EXPECT_EQ(total, kProducers * kPerProducer);
}

TEST(SerialQueue, SyncReturnsValueRethrowsAndKnowsItsLabel) {
    qtr::SerialQueue queue("com.qtr.test-label");
    std::string seen;
    const int v = queue.sync([&] {
        seen = std::string(qtr::currentQueueLabel());
        EXPECT_TRUE(queue.isCurrent());
        return 42;
    });
    EXPECT_EQ(v, 42);
    EXPECT_EQ(seen, "com.qtr.test-label");
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    // Still usable, and a nested sync from a job of the same queue does not deadlock.
    std::promise<int> done;
    queue.async([&] { done.set_value(queue.sync([] { return 7; })); });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(SerialQueue, AsyncAfterAndCancelledWorkItem) {
    qtr::SerialQueue queue("test.after");
    std::atomic<int> ran{0};
    qtr::WorkItem cancelled([&] { ran += 100; });
    queue.asyncAfter(20ms, cancelled);
    cancelled.cancel();
    const auto start = std::chrono::steady_clock::now();
    std::promise<void> done;
    queue.asyncAfter(30ms, [&] {
        ++ran;
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 29ms);
    queue.sync([] {});
    EXPECT_EQ(ran.load(), 1);
}

// Barrier rule: work submitted after asyncBarrier() returned, from any thread, sees the
// barrier's effect; readers overlap; a barrier never overlaps anything.
TEST(ConcurrentQueue, BarrierIsExclusiveAndOrdered) {
    qtr::ConcurrentQueue queue("test.concurrent");
    std::atomic<int> readers{0};
    std::atomic<int> maxReaders{0};
    std::atomic<bool> barrierOverlap{false};
    int value = 0;  // written only by barriers
    std::atomic<int> staleReads{0};
    // Real pool threads race here: the barrier and the readers each stay inside a little
    // while, so an overlap, if the queue allowed one, is seen.
    for (int round = 1; round <= 200; ++round) {
        queue.asyncBarrier([&, round] {
            if (readers.load() != 0) barrierOverlap = true;
            std::this_thread::sleep_for(std::chrono::microseconds(20));  // inside a while, for a reader to meet
            value = round;
            if (readers.load() != 0) barrierOverlap = true;
        });
        std::thread other([&, round] {
            queue.async([&, round] {
                if (value < round) ++staleReads;
            });
            if (queue.sync([&] { return value; }) < round) ++staleReads;
        });
        for (int r = 0; r < 4; ++r) {
            queue.async([&, round] {
                const int now = readers.fetch_add(1) + 1;
                int prev = maxReaders.load();
                while (now > prev && !maxReaders.compare_exchange_weak(prev, now)) {}
                if (value < round) ++staleReads;
                std::this_thread::sleep_for(std::chrono::microseconds(50));  // inside a while, for others to meet
                readers.fetch_sub(1);
            });
        }
        other.join();
    }
    queue.syncBarrier([] {});
    EXPECT_FALSE(barrierOverlap);
    EXPECT_EQ(staleReads.load(), 0);
    EXPECT_GT(maxReaders.load(), 1) << "reads never overlapped";
}

TEST(ConcurrentQueue, ThrowingSyncBarrierLeavesQueueUsable) {
    qtr::ConcurrentQueue queue("test.throw");
    EXPECT_THROW(queue.syncBarrier([] { throw std::logic_error("bad"); }), std::logic_error);
    EXPECT_EQ(queue.sync([] { return 3; }), 3);
}

TEST(GlobalQueue, BlockedJobsDoNotStarveTheQueuesTheyWaitFor) {
    // More blocking jobs than cores, each waiting on a serial queue: the pool must grow.
    qtr::SerialQueue queue("test.starve");
    const int n = static_cast<int>(std::thread::hardware_concurrency()) * 2 + 4;
    std::atomic<int> done{0};
    for (int i = 0; i < n; ++i) {
        qtr::globalQueue().post([&] {
            // Each job holds its pool thread for a real millisecond: the pool has to grow.
            queue.sync([] { std::this_thread::sleep_for(1ms); });
            ++done;
        });
    }
    EXPECT_TRUE(qtr::testing::eventually([&] { return done.load() == n; }, 5000ms)) << done.load() << " of " << n;
}

TEST(TestMainQueue, RunsOnlyWhenPumpedAndSwapsBehindTheHandle) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    std::vector<int> order;
    qtr::mainQueue().post([&] {
        order.push_back(1);
        EXPECT_TRUE(qtr::mainQueue().isCurrent());
        qtr::mainQueue().post([&] { order.push_back(3); });
    });
    qtr::mainQueue().post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(qtr::mainQueue().isCurrent());
    EXPECT_EQ(main->runUntilIdle(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // runFor picks up work posted from other threads while it pumps: the post has to come
    // in real time after the pump began, which nothing tells the poster.
    std::thread poster([] {
        std::this_thread::sleep_for(20ms);
        qtr::mainQueue().post([] {});
    });
    EXPECT_EQ(main->runFor(200ms), 1);
    poster.join();
    qtr::setMainQueue(nullptr);
}

}  // namespace
