#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

using namespace std::chrono_literals;
using qtr::rx::CurrentValueSubject;
using qtr::rx::PassthroughSubject;

namespace {

TEST(Rx, PassthroughDropsWithoutSubscribersAndStopsAfterCancel) {
    PassthroughSubject<int> subject;
    subject.send(1);  // nobody listens: lost
    std::vector<int> got;
    auto sub = subject.sink([&](int v) { got.push_back(v); });
    subject.send(2);
    sub.cancel();
    subject.send(3);
    EXPECT_EQ(got, std::vector<int>{2});
    EXPECT_EQ(subject.subscriberCount(), 0u);
    {
        auto scoped = subject.sink([&](int v) { got.push_back(v * 10); });
        subject.send(4);
    }  // destroyed: cancelled
    subject.send(5);
    EXPECT_EQ(got, (std::vector<int>{2, 40}));
}

TEST(Rx, CompletionReachesLateSubscribersAndEndsDelivery) {
    PassthroughSubject<int> subject;
    int completions = 0;
    std::vector<int> got;
    auto a = subject.sink([&](int v) { got.push_back(v); }, [&](qtr::rx::Completion c) {
        EXPECT_FALSE(c);
        ++completions;
    });
    subject.complete();
    subject.send(1);
    auto late = subject.sink([&](int v) { got.push_back(v); }, [&](qtr::rx::Completion) { ++completions; });
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(got.empty());
}

TEST(Rx, CurrentValueGivesValueToNewSubscribersAndChainsOperators) {
    CurrentValueSubject<int> subject(1);
    std::vector<std::string> got;
    qtr::rx::CancellableSet bag;
    subject.publisher()
        .removeDuplicates()
        .filter([](int v) { return v % 2 == 1; })
        .map([](int v) { return "v" + std::to_string(v); })
        .sink([&](const std::string& s) { got.push_back(s); })
        .store(bag);
    for (int v : {1, 3, 3, 4, 5, 5, 7}) subject.send(v);
    EXPECT_EQ(got, (std::vector<std::string>{"v1", "v3", "v5", "v7"}));
    EXPECT_EQ(subject.value(), 7);
    std::vector<int> compact;
    subject.publisher()
        .compactMap([](int v) -> std::optional<int> { return v > 7 ? std::optional<int>(v) : std::nullopt; })
        .sink([&](int v) { compact.push_back(v); })
        .store(bag);
    subject.send(2);
    subject.send(9);
    EXPECT_EQ(compact, std::vector<int>{9});
    bag.cancelAll();
    subject.send(11);
    EXPECT_EQ(compact, std::vector<int>{9});
}

TEST(Rx, ReceiveOnMovesDeliveryToTheExecutorInOrder) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    PassthroughSubject<int> subject;
    std::vector<int> got;
    bool onMain = true;
    auto sub = subject.publisher().receiveOn(qtr::mainQueue()).sink([&](int v) {
        onMain = onMain && qtr::mainQueue().isCurrent();
        got.push_back(v);
    });
    std::thread sender([&] {
        for (int i = 0; i < 100; ++i) subject.send(i);
    });
    sender.join();
    EXPECT_TRUE(got.empty());
    main->runUntilIdle();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
    EXPECT_TRUE(onMain);
    // Cancelled before the pump: values already posted are not delivered.
    subject.send(100);
    sub.cancel();
    main->runUntilIdle();
    EXPECT_EQ(got.size(), 100u);
    qtr::setMainQueue(nullptr);
}

TEST(Rx, ObserverMaySendAndSubscribeFromInsideADelivery) {
    PassthroughSubject<int> subject;
    std::vector<int> got;
    qtr::rx::Cancellable inner;
    auto outer = subject.sink([&](int v) {
        got.push_back(v);
        if (v == 1) {
            inner = subject.sink([&](int w) { got.push_back(100 + w); });
            subject.send(2);
        }
    });
    subject.send(1);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 102}));
}

}  // namespace
