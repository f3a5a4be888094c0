#include <gtest/gtest.h>

#include <vector>

#include "QTRShared2/Runtime/rx/Subjects.h"
#include "LogCapture.h"

using namespace std::chrono_literals;
using qtr::rx::PassthroughSubject;
using qtr::rx::VirtualTimeScheduler;

namespace {

struct Stamp {
    int value;
    std::int64_t at;
    bool operator==(const Stamp&) const = default;
};

TEST(RxTime, ThrottleLatestLetsTheFirstThroughThenOnePerInterval) {
    auto clock = std::make_shared<VirtualTimeScheduler>();
    PassthroughSubject<int> subject;
    std::vector<Stamp> got;
    auto sub = subject.publisher().throttle(100ms, clock, true).sink([&](int v) {
        got.push_back({v, clock->now()});
    });
    subject.send(1);           // t=0: passes at once
    clock->advance(10ms);
    subject.send(2);           // t=10
    clock->advance(20ms);
    subject.send(3);           // t=30: newest of the interval
    clock->advance(100ms);     // t=130: 3 went out at t=100
    clock->advance(100ms);     // quiet
    subject.send(4);           // t=230: quiet for more than an interval: at once
    clock->runPending();
    const std::int64_t ms = 1'000'000;
    EXPECT_EQ(got, (std::vector<Stamp>{{1, 0}, {3, 100 * ms}, {4, 230 * ms}}));
}

TEST(RxTime, ThrottleFirstKeepsTheFirstOfTheInterval) {
    auto clock = std::make_shared<VirtualTimeScheduler>();
    PassthroughSubject<int> subject;
    std::vector<int> got;
    auto sub = subject.publisher().throttle(50ms, clock, false).sink([&](int v) { got.push_back(v); });
    for (int i = 1; i <= 5; ++i) {
        subject.send(i);
        clock->advance(5ms);
    }
    clock->advance(100ms);
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(RxTime, DebounceWaitsForQuietAndKeepsTheLast) {
    auto clock = std::make_shared<VirtualTimeScheduler>();
    PassthroughSubject<int> subject;
    std::vector<Stamp> got;
    auto sub = subject.publisher().debounce(100ms, clock).sink([&](int v) { got.push_back({v, clock->now()}); });
    subject.send(1);
    clock->advance(50ms);
    subject.send(2);
    clock->advance(50ms);
    subject.send(3);          // t=100
    clock->advance(99ms);
    EXPECT_TRUE(got.empty());
    clock->advance(1ms);      // t=200
    const std::int64_t ms = 1'000'000;
    EXPECT_EQ(got, (std::vector<Stamp>{{3, 200 * ms}}));
    sub.cancel();
    subject.send(4);
    clock->advance(1s);
    EXPECT_EQ(got.size(), 1u);
}

TEST(RxTime, NegativeIntervalIsClampedWithOneWarning) {
    qtr::testing::LogCapture capture(qtr::Shared2::timing());
    auto clock = std::make_shared<VirtualTimeScheduler>();
    PassthroughSubject<int> subject;
    std::vector<int> got;
    auto sub = subject.publisher().throttle(-5ms, clock).sink([&](int v) { got.push_back(v); });
    EXPECT_EQ(capture.count(qtr::log::Level::warning), 1u);
    subject.send(1);
    subject.send(2);
    clock->runPending();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST(RxOperators, CombineLatestWaitsForBothAndFinishesAfterBoth) {
    PassthroughSubject<int> a;
    qtr::rx::CurrentValueSubject<std::string> b("x");
    std::vector<std::pair<int, std::string>> got;
    int completions = 0;
    auto sub = qtr::rx::combineLatest(a.publisher(), b.publisher())
                   .sink([&](const auto& p) { got.push_back(p); }, [&](qtr::rx::Completion) { ++completions; });
    a.send(1);
    b.send("y");
    a.send(2);
    a.complete();
    EXPECT_EQ(completions, 0);
    b.send("z");
    b.complete();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{1, "x"}, {1, "y"}, {2, "y"}, {2, "z"}}));
}

TEST(RxOperators, SwitchToLatestFollowsOnlyTheNewestInner) {
    PassthroughSubject<qtr::rx::Publisher<int>> outer;
    PassthroughSubject<int> first, second;
    std::vector<int> got;
    auto sub = outer.publisher().switchToLatest().sink([&](int v) { got.push_back(v); });
    outer.send(first.publisher());
    first.send(1);
    outer.send(second.publisher());
    first.send(2);  // no longer followed
    second.send(3);
    EXPECT_EQ(got, (std::vector<int>{1, 3}));
    EXPECT_EQ(first.subscriberCount(), 0u);
}

TEST(RxOperators, FlatMapMergesAllInners) {
    PassthroughSubject<int> source;
    PassthroughSubject<int> shared;
    std::vector<int> got;
    auto sub = source.publisher()
                   .flatMap([&](int k) { return shared.publisher().map([k](int v) { return k * 100 + v; }); })
                   .sink([&](int v) { got.push_back(v); });
    source.send(1);
    source.send(2);
    shared.send(5);
    EXPECT_EQ(got, (std::vector<int>{105, 205}));
    sub.cancel();
    EXPECT_EQ(shared.subscriberCount(), 0u);
}

}  // namespace
