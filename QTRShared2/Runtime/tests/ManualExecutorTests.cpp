// The hand-pumped executor and its virtual clock, the actor factory, and where an awaiter of
// a task goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

using namespace std::chrono_literals;

namespace {

TEST(ManualExecutor, TimersOfEveryKindFireOnlyAsVirtualTimeReachesThem) {
    auto loop = std::make_shared<qtr::ManualExecutor>();
    qtr::SerialQueue actor("com.qtr.test.actor", *loop);
    std::vector<std::string> fired;
    const auto start = loop->now();
    auto when = [&] { return std::to_string((loop->now() - start) / 1'000'000); };

    auto oneShot = qtr::Timer::oneShot(actor, 300ms, [&] { fired.push_back("once@" + when()); });
    auto repeating = qtr::Timer::repeating(*loop, 200ms, [&] { fired.push_back("tick@" + when()); });
    qtr::postAfter(actor, 100ms, [&] { fired.push_back("post@" + when()); });
    actor.asyncAfter(250ms, [&] { fired.push_back("after@" + when()); });
    auto scheduler = qtr::rx::executorScheduler(actor);
    auto cancellable = scheduler->scheduleAfter(150ms, [&] { fired.push_back("sched@" + when()); });

    loop->runUntilIdle();
    EXPECT_TRUE(fired.empty());  // time stands still

    loop->advance(99ms);
    EXPECT_TRUE(fired.empty());
    loop->advance(351ms);  // to 450 ms
    EXPECT_EQ(fired, (std::vector<std::string>{"post@100", "sched@150", "tick@200", "after@250", "once@300",
                                               "tick@400"}));
    EXPECT_EQ(scheduler->now() - start, 450'000'000);
    repeating.cancel();
    loop->advance(1s);
    EXPECT_EQ(fired.size(), 6u);
}

qtr::Task<std::int64_t> sleepTwice(qtr::Executor& on) {
    co_await qtr::on(on);
    co_await qtr::sleepFor(1s);
    co_await qtr::sleepFor(500ms);
    co_return on.timers().now();
}

TEST(ManualExecutor, SleepsWaitForVirtualTimeAndRunReturnsTheTasksValue) {
    auto loop = std::make_shared<qtr::ManualExecutor>("com.qtr.test.loop", 1'000);
    qtr::SerialQueue actor("com.qtr.test.actor", *loop);
    std::optional<std::int64_t> woke;
    qtr::spawn(actor, [](qtr::Executor& on, std::optional<std::int64_t>& woke) -> qtr::Task<void> {
        woke = co_await sleepTwice(on);
    }(actor, woke));
    loop->runUntilIdle();
    loop->advance(1499ms);
    EXPECT_FALSE(woke);
    loop->advance(1ms);
    ASSERT_TRUE(woke);
    EXPECT_EQ(*woke, 1'000 + 1'500'000'000);

    // run() pumps without moving time: a task that only sleeps cannot end...
    EXPECT_THROW(loop->run(sleepTwice(actor), 20ms), std::runtime_error);
    loop->advance(2s);  // ...until time moves (and it ends, leaving nothing behind)
    EXPECT_EQ(loop->armedTimers(), 0u);
}

TEST(ManualExecutor, QueuesOnOneLoopKeepTheirOrderLabelsAndOneAtATime) {
    auto loop = std::make_shared<qtr::ManualExecutor>();
    qtr::SerialQueue a("com.qtr.test.a", *loop), b("com.qtr.test.b", *loop);
    std::vector<std::string> ran;
    for (int i = 0; i < 3; ++i) {
        a.async([&, i] { ran.push_back(std::string(qtr::currentQueueLabel()) + std::to_string(i) +
                                      (a.isCurrent() && !b.isCurrent() ? "" : "!")); });
        b.async([&, i] { ran.push_back(std::string(qtr::currentQueueLabel()) + std::to_string(i) +
                                      (b.isCurrent() && !a.isCurrent() ? "" : "!")); });
    }
    EXPECT_TRUE(ran.empty());  // nothing runs until pumped
    EXPECT_EQ(loop->runUntilIdle() > 0, true);
    std::vector<std::string> ofA, ofB;
    for (const auto& r : ran) (r.rfind("com.qtr.test.a", 0) == 0 ? ofA : ofB).push_back(r);
    EXPECT_EQ(ofA, (std::vector<std::string>{"com.qtr.test.a0", "com.qtr.test.a1", "com.qtr.test.a2"}));
    EXPECT_EQ(ofB, (std::vector<std::string>{"com.qtr.test.b0", "com.qtr.test.b1", "com.qtr.test.b2"}));
}

TEST(ManualExecutor, ASyncCallFromThePumpingThreadRunsWhatIsQueuedFirst) {
    auto loop = std::make_shared<qtr::ManualExecutor>();
    qtr::SerialQueue actor("com.qtr.test.actor", *loop);
    std::vector<int> order;
    actor.async([&] { order.push_back(1); });
    actor.async([&] { order.push_back(2); });
    // Without the pumping thread's help this would wait for ever: nobody else runs the loop.
    const int seen = actor.sync([&] {
        order.push_back(3);
        return static_cast<int>(order.size());
    });
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualExecutor, RunUntilWaitsForJobsFromOtherThreadsWithoutMovingTime) {
    auto loop = std::make_shared<qtr::ManualExecutor>();
    const auto before = loop->now();
    std::atomic<bool> ran{false}, pumping{false};
    std::thread poster([&] {
        // A real thread arrives late: once the loop has looked and found nothing ready.
        while (!pumping.load()) std::this_thread::yield();
        loop->post([&] { ran = loop->isCurrent(); });
    });
    EXPECT_TRUE(loop->runUntil(
        [&] {
            pumping = true;
            return ran.load();
        },
        5s));
    poster.join();
    EXPECT_EQ(loop->now(), before);
    EXPECT_FALSE(loop->runUntil([] { return false; }, 10ms));
}

TEST(ActorFactory, OneActorPerLabelRunningOnTheFactorysTarget) {
    auto loop = std::make_shared<qtr::ManualExecutor>();
    qtr::ActorFactory factory(loop);
    qtr::SerialQueue& first = factory.actor("com.qtr.test.one");
    EXPECT_EQ(&first, &factory.actor("com.qtr.test.one"));
    EXPECT_NE(&first, &factory.actor("com.qtr.test.two"));
    EXPECT_EQ(first.label(), "com.qtr.test.one");
    EXPECT_EQ(&first.timers(), &loop->timers());
    bool ran = false;
    first.async([&] { ran = true; });
    EXPECT_FALSE(ran);
    loop->runUntilIdle();
    EXPECT_TRUE(ran);

    struct Other final : qtr::Executor {
        Other(std::string, qtr::Executor*) {}
        void post(qtr::Job) override {}
        bool isCurrent() const override { return false; }
    };
    EXPECT_THROW(factory.actorOf<Other>("com.qtr.test.one"), std::logic_error);
}

TEST(ActorFactory, APartHandedNoFactoryGetsTheProcessDefaultsActorsAndAFactoryDrainsAsItGoes) {
    qtr::SerialQueue& byDefault = qtr::ActorFactory::orDefault(nullptr).actor("com.qtr.test.process");
    EXPECT_EQ(&byDefault, &qtr::ActorFactory::processDefault()->actor("com.qtr.test.process"));
    EXPECT_EQ(&byDefault.timers(), &qtr::hostTimers());
    auto loop = std::make_shared<qtr::ManualExecutor>();
    auto handed = std::make_shared<qtr::ActorFactory>(loop);
    qtr::SerialQueue& own = qtr::ActorFactory::orDefault(handed).actor("com.qtr.test.process");
    EXPECT_NE(&own, &byDefault);
    EXPECT_EQ(&own.timers(), &loop->timers());
    int ran = 0;
    own.async([&] { ++ran; });
    handed.reset();  // the last owner: its queues drain as it goes
    EXPECT_EQ(ran, 1);
}

// Ends on `elsewhere`, having hopped there.
qtr::Task<std::string> endOn(qtr::Executor& elsewhere) {
    co_await qtr::on(elsewhere);
    co_return std::string(qtr::currentQueueLabel());
}

qtr::Task<void> failOn(qtr::Executor& elsewhere) {
    co_await qtr::on(elsewhere);
    throw std::runtime_error("failed elsewhere");
}

TEST(Task, AnAwaiterGoesOnWhereItAwaitedWhereverTheTaskEnded) {
    auto loop = std::make_shared<qtr::ManualExecutor>();
    qtr::SerialQueue home("com.qtr.test.home", *loop), other("com.qtr.test.other", *loop);
    qtr::SerialQueue pooled("com.qtr.test.pooled");
    std::vector<std::string> seen;
    qtr::spawn(home, [](qtr::SerialQueue& home, qtr::SerialQueue& other, qtr::SerialQueue& pooled,
                        std::vector<std::string>& seen) -> qtr::Task<void> {
        seen.push_back(co_await endOn(other));
        seen.push_back(std::string(qtr::currentQueueLabel()));
        seen.push_back(co_await endOn(pooled));  // ends on a pool thread
        seen.push_back(home.isCurrent() ? "home" : "not home");
        auto outcome = co_await qtr::attempt(failOn(other));
        seen.push_back(outcome.errorMessage());
        seen.push_back(std::string(qtr::currentQueueLabel()));
    }(home, other, pooled, seen));
    ASSERT_TRUE(loop->runUntil([&] { return seen.size() == 6; }, 10s));
    EXPECT_EQ(seen, (std::vector<std::string>{"com.qtr.test.other", "com.qtr.test.home", "com.qtr.test.pooled", "home",
                                              "failed elsewhere", "com.qtr.test.home"}));
}

// Awaits, before any hop of its own, a task that ends on `elsewhere`.
qtr::Task<std::string> awaitEndOn(qtr::Executor& elsewhere) { co_return co_await endOn(elsewhere); }

TEST(Task, SyncWaitFromAQueuesJobStillEndsWhenTheTaskEndsElsewhere) {
    // The waiting job holds its queue: neither the task's end nor an await made inside it
    // while it started on that queue may be posted back there.
    qtr::SerialQueue caller("com.qtr.test.caller"), callee("com.qtr.test.callee");
    EXPECT_EQ(caller.sync([&] { return qtr::syncWait(endOn(callee)); }), "com.qtr.test.callee");
    EXPECT_EQ(caller.sync([&] { return qtr::syncWait(awaitEndOn(callee)); }), "com.qtr.test.callee");
    // After syncWait the queue's own awaits go back to it again.
    auto loop = std::make_shared<qtr::ManualExecutor>();
    qtr::SerialQueue home("com.qtr.test.home", *loop);
    std::string after;
    home.async([&] {
        (void)qtr::syncWait(endOn(callee));
        qtr::spawn(home, [](qtr::Executor& callee, std::string& after) -> qtr::Task<void> {
            co_await endOn(callee);
            after = std::string(qtr::currentQueueLabel());
        }(callee, after));
    });
    ASSERT_TRUE(loop->runUntil([&] { return !after.empty(); }));
    EXPECT_EQ(after, "com.qtr.test.home");
}

TEST(CheckOn, PassesOnTheExecutorAndStopsTheProcessElsewhere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qtr::SerialQueue actor("com.qtr.test.checked");
    actor.sync([&] { qtr::detail::checkOn(actor, "actor", "here.cpp", 1); });
    EXPECT_DEATH(qtr::detail::checkOn(actor, "actor", "Place.cpp", 42),
                 "Place.cpp:42: QTR_DCHECK_ON\\(actor\\) failed: not on com.qtr.test.checked");
}

}  // namespace
