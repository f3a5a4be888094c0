#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "QTRShared2/Utils/AtomicProperty.h"
#include "QTRShared2/Utils/DispatchLock.h"
#include "QTRShared2/Utils/NormalLock.h"
#include "QTRShared2/Utils/Serial.h"

using namespace std::chrono_literals;

namespace {

TEST(DispatchLock, ReadAfterAsyncWriteSeesItFromAnyThread) {
    qtr::DispatchLock lock("test");
    EXPECT_EQ(lock.label(), "com.qtr.locking.test");
    EXPECT_EQ(qtr::DispatchLock("").label(), "com.qtr.locking.");
    const std::string random = qtr::DispatchLock().label();
    const int number = std::stoi(random.substr(std::string("com.qtr.locking.").size()));
    EXPECT_GE(number, 0);
    EXPECT_LE(number, 100000);

    std::vector<int> log;  // written only under the lock
    std::atomic<int> inWrite{0};
    std::atomic<bool> overlap{false};
    for (int i = 0; i < 300; ++i) {
        lock.asyncWrite([&, i] {
            if (inWrite.fetch_add(1) != 0) overlap = true;
            log.push_back(i);
            inWrite.fetch_sub(1);
        });
        std::thread other([&, i] {
            const int last = lock.read([&] {
                if (inWrite.load() != 0) overlap = true;
                return log.back();
            });
            EXPECT_GE(last, i);
        });
        other.join();
    }
    lock.syncWrite([] {});
    EXPECT_FALSE(overlap);
    ASSERT_EQ(log.size(), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(log[i], i) << "writes in submission order";
}

TEST(DispatchLock, ThrowingSyncWriteDeliversTheErrorAndTheLockStaysUsable) {
    qtr::DispatchLock lock("throwing");
    EXPECT_THROW(lock.syncWrite([]() -> int { throw std::runtime_error("disk"); }), std::runtime_error);
    EXPECT_EQ(lock.read([] { return 5; }), 5);
}

qtr::Task<int> readTwice(qtr::DispatchLock& lock, int& value) {
    const int a = co_await lock.readAsync([&] { return value; });
    co_await lock.readAsync([&] { value += 0; });
    co_return a;
}

TEST(DispatchLock, ReadAsyncSuspendsAndTheCompletionFormReturnsAtOnce) {
    qtr::DispatchLock lock("async");
    int value = 0;
    lock.asyncWrite([&] { value = 9; });
    EXPECT_EQ(qtr::syncWait(readTwice(lock, value)), 9);

    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<bool> workDone{false};
    std::promise<bool> completionSawWork;
    lock.readAsyncWithCompletion(
        [&, gate] {
            gate.wait();
            workDone = true;
        },
        [&] { completionSawWork.set_value(workDone.load()); });
    EXPECT_FALSE(workDone.load()) << "returned without waiting for the work";
    release.set_value();
    auto seen = completionSawWork.get_future();
    ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(seen.get());
}

TEST(NormalLock, IsRecursiveAndReturnsValues) {
    qtr::NormalLock lock;
    const int v = lock.read([&] { return lock.write([&] { return lock.syncWrite([] { return 3; }); }); });
    EXPECT_EQ(v, 3);
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                lock.read([&] {
                    if (inside.fetch_add(1) != 0) overlap = true;
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlap) << "reads do not run in parallel";
}

TEST(AtomicProperty, EmptyUntilSetAndPerformAtomicIsExclusive) {
    qtr::AtomicProperty<int> property;
    EXPECT_FALSE(property.get());
    bool called = false;
    property.performAtomic([&](int&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(property.get());
    property.set(5);
    property.performAtomic([](int& v) { v += 1; });
    EXPECT_EQ(property.get(), 6);
    EXPECT_EQ(property.label().rfind("\u201CAtomicProperty", 0), 0u);
    EXPECT_EQ(property.label().substr(property.label().size() - 3), "int");

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) property.performAtomic([](int& v) { ++v; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(property.get(), 6 + 8 * 500);
}

TEST(Serial, TrimmedCachedAndFailuresNotCached) {
    int calls = 0;
    std::optional<std::string> next;
    qtr::Serial::setSourceForTesting([&] {
        ++calls;
        return next;
    });
    EXPECT_FALSE(qtr::Serial::serialNumber());
    next = "  C02XYZ123\n";
    EXPECT_EQ(qtr::Serial::serialNumber(), "C02XYZ123");
    next = "OTHER";
    EXPECT_EQ(qtr::Serial::serialNumber(), "C02XYZ123");
    EXPECT_EQ(calls, 2);
    qtr::Serial::setSourceForTesting(nullptr);
}

}  // namespace
