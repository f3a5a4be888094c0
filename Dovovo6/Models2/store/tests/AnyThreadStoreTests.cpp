#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

TEST(AnyThreadStore, DispatchesFromSeveralThreadsAreAllAppliedWhileReadersSeeWholeStates) {
    qtr::testing::LogCapture log(storelog::state(), qtr::log::Level::error);
    AnyThreadStore<Counter> store(countReducer, Counter{});
    std::atomic<int> published{0};
    std::atomic<bool> sawBackwards{false};
    int lastSeen = 0;  // only the dispatching thread of the moment writes it
    auto sub = store.stateChanged.sink([&](const Counter& c) {
        if (c.value < lastSeen) sawBackwards = true;
        lastSeen = c.value;
        ++published;
    });
    constexpr int kEach = 2000;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int previous = 0;
        while (!done.load()) {
            const int v = store.getState().value;
            if (v < previous) sawBackwards = true;
            previous = v;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) store.dispatch(Add(1));
        });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
    EXPECT_EQ(store.getState().value, 2 * kEach);
    EXPECT_EQ(store.stateCount(), 2 * kEach);
    EXPECT_EQ(published.load(), 2 * kEach);
    EXPECT_FALSE(sawBackwards.load());
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST(AnyThreadStore, AReducerDispatchingIntoItsOwnStoreIsStillRefused) {
    qtr::testing::LogCapture log(storelog::state(), qtr::log::Level::error);
    AnyThreadStore<Counter>* self = nullptr;
    AnyThreadStore<Counter> store(
        [&](const Action& a, const Counter& s) {
            if (actionAs<Add>(a) && self) self->dispatch(Add(100));
            return countReducer(a, s);
        },
        Counter{});
    self = &store;
    store.dispatch(Add(1));
    EXPECT_EQ(store.getState().value, 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Redux:ConcurrentMutationError"), std::string::npos);
}

TEST(AnyThreadStore, ASubscriberMayDispatchAfterTheReduction) {
    AnyThreadStore<Counter> store(countReducer, Counter{});
    auto sub = store.stateChanged.sink([&](const Counter& c) {
        if (c.value == 1) store.dispatch(Add(10));
    });
    store.dispatch(Add(1));
    EXPECT_EQ(store.getState().value, 11);
}

}  // namespace
