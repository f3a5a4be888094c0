#include <gtest/gtest.h>

#include <cmath>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRVideo2/Capture2/FramePublishers.h"
#include "QTRVideo2/Capture2/SCKit/RenderedStreamObservable.h"
#include "QTRVideo2/Layout3/tests/MainQueueFixture.h"

using namespace qtr;

namespace {

CapturedFrame textFrame(const std::string& t) { return CapturedFrame(t); }

using MainQueueFixture = qtr::testing::MainQueueTest;

}  // namespace

TEST(FPSCounterLogic, ComputesTheRateOncePerIntervalWithAnInjectedClock) {
    std::int64_t now = 0;
    FPSCounterLogic logic(1.0, "test", false, [&] { return now; });
    for (int i = 0; i < 30; ++i) {
        now += 30'000'000;  // 30 frames over 0.9 s
        EXPECT_TRUE(std::isnan(logic.anotherFrame()));
    }
    now = 1'100'000'000;
    EXPECT_DOUBLE_EQ(logic.anotherFrame(), 31.0);
    EXPECT_DOUBLE_EQ(logic.storedRate(), 31.0);
    EXPECT_TRUE(std::isnan(logic.anotherFrame()));
    EXPECT_EQ(logic.totalFrameCount(), 32);
}

TEST(NamedFramePublisher, ReplacedReceiverAndCancel) {
    NamedFramePublisher named("First");
    std::vector<std::string> first, second;
    bool finished = false;
    auto watcher = named.frames().sink([](const CapturedFrame&) {}, [&](rx::Completion) { finished = true; });
    named.sendFramesTo([&](const CapturedFrame& f) { first.push_back(*f.text); });
    named.send(textFrame("a"));
    named.sendFramesTo([&](const CapturedFrame& f) { second.push_back(*f.text); });
    named.send(textFrame("b"));
    EXPECT_EQ(first, std::vector<std::string>{"a"});
    EXPECT_EQ(second, std::vector<std::string>{"b"});
    named.cancel();
    EXPECT_TRUE(finished);
    named.send(textFrame("c"));
    named.sendFramesTo([&](const CapturedFrame& f) { second.push_back(*f.text); });
    named.send(textFrame("d"));
    EXPECT_EQ(second, std::vector<std::string>{"b"}) << "a cancelled subscription stays finished";
    EXPECT_EQ(named.description(), "NamedPublisher(name: First)");
}

TEST(RenderedStreamAdapter, EverySubscriberGetsLaterFramesOnly) {
    RenderedStreamAdapter adapter;
    adapter.sendFrame(textFrame("before"));
    std::vector<std::string> a, b;
    auto sa = adapter.framePublisher().sink([&](const CapturedFrame& f) { a.push_back(*f.text); });
    auto sb = adapter.framePublisher().sink([&](const CapturedFrame& f) { b.push_back(*f.text); });
    adapter.sendFrame(textFrame("x"));
    EXPECT_EQ(a, std::vector<std::string>{"x"});
    EXPECT_EQ(b, std::vector<std::string>{"x"});
}

TEST_F(MainQueueFixture, ObservableDeliversOnTheMainQueueToNamedSubscriptions) {
    auto adapter = std::make_shared<RenderedStreamAdapter>();
    auto observable = RenderedStreamObservable::make(adapter);
    EXPECT_FALSE(observable->currentFrame());
    EXPECT_EQ(observable->subscriberCount(), 0);

    auto one = observable->getOrCreateTrackedObserver("preview");
    auto two = observable->getOrCreateTrackedObserver("preview");
    EXPECT_EQ(observable->subscriberCount(), 1);
    std::vector<std::string> viaOne, viaTwo;
    auto s1 = one.frames().sink([&](const CapturedFrame& f) { viaOne.push_back(*f.text); });
    auto s2 = two.frames().sink([&](const CapturedFrame& f) { viaTwo.push_back(*f.text); });

    std::vector<std::string> firstClosure, secondClosure;
    observable->trackCallingClosure("named", [&](const CapturedFrame& f) { firstClosure.push_back(*f.text); });
    observable->trackCallingClosure("named", [&](const CapturedFrame& f) { secondClosure.push_back(*f.text); });
    EXPECT_EQ(observable->subscriberCount(), 2);

    adapter->sendFrame(textFrame("f1"));
    EXPECT_TRUE(viaOne.empty()) << "nothing before the main queue runs";
    main->runUntilIdle();
    EXPECT_EQ(viaOne, std::vector<std::string>{"f1"});
    EXPECT_EQ(viaTwo, std::vector<std::string>{"f1"});
    EXPECT_TRUE(firstClosure.empty());
    EXPECT_EQ(secondClosure, std::vector<std::string>{"f1"});
    ASSERT_TRUE(observable->currentFrame());
    EXPECT_EQ(*observable->currentFrame()->text, "f1");

    observable->cancelSubscriptionNamed("absent");
    EXPECT_EQ(observable->subscriberCount(), 2);
    observable->cancelSubscriptionNamed("preview");
    EXPECT_EQ(observable->subscriberCount(), 1);
    auto fresh = observable->getOrCreateTrackedObserver("preview");
    std::vector<std::string> viaFresh;
    auto s3 = fresh.frames().sink([&](const CapturedFrame& f) { viaFresh.push_back(*f.text); });
    adapter->sendFrame(textFrame("f2"));
    main->runUntilIdle();
    EXPECT_EQ(viaOne, std::vector<std::string>{"f1"});
    EXPECT_EQ(viaFresh, std::vector<std::string>{"f2"});

    adapter->sendFrame(textFrame("late"));
    observable.reset();
    EXPECT_NO_THROW(main->runUntilIdle());
    EXPECT_EQ(viaFresh, std::vector<std::string>{"f2"});
}

TEST_F(MainQueueFixture, DebugLinesLandLaterOnTheMainQueue) {
    auto debugger = SimpleStreamDebugger::make();
    EXPECT_FALSE(debugger->line("ctx"));
    debugger->setDebugLine("ctx", "one");
    EXPECT_FALSE(debugger->line("ctx"));
    main->runUntilIdle();
    EXPECT_EQ(debugger->line("ctx"), "ctx: one");
    auto other = SimpleStreamDebugger::make();
    other->takeStateFrom(*debugger);
    EXPECT_EQ(other->line("ctx"), "ctx: one");
    EXPECT_EQ(other->contextName, "Not Set");
}
