#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <optional>

#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/AsyncBridge.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

using namespace std::chrono_literals;

namespace {

qtr::Task<int> labelLength(qtr::SerialQueue& queue) {
    co_await qtr::on(queue);
    EXPECT_TRUE(queue.isCurrent());
    co_return static_cast<int>(qtr::currentQueueLabel().size());
}

qtr::Task<int> sumOnQueues(qtr::SerialQueue& a, qtr::SerialQueue& b) {
    const int x = co_await labelLength(a);
    const int y = co_await labelLength(b);
    co_return x + y;
}

TEST(Task, HopsBetweenExecutorsAndReturnsValues) {
    qtr::SerialQueue a("a.queue");
    qtr::SerialQueue b("bb.queue");
    EXPECT_EQ(qtr::syncWait(sumOnQueues(a, b)), 7 + 8);
}

qtr::Task<void> fails() {
    co_await qtr::on(qtr::globalQueue());
    throw std::runtime_error("inside");
}

TEST(Task, ExceptionsReachTheAwaiter) { EXPECT_THROW(qtr::syncWait(fails()), std::runtime_error); }

qtr::Task<void> bump(qtr::SerialQueue& queue, int& counter, std::atomic<int>& done) {
    co_await qtr::on(queue);
    ++counter;  // guarded by the queue
    co_await qtr::sleepFor(1ms);
    EXPECT_TRUE(queue.isCurrent());  // resumed on the queue it slept on
    ++counter;
    ++done;
}

// An argument whose destructor frees memory, passed by value (the sanitizer runs of this
// folder would see it freed twice). It has a constructor of its own: see the compiler
// fault in Task.h.
struct Owned {
    Owned() : text(std::make_shared<std::string>("owned")) {}
    std::shared_ptr<std::string> text;
};

qtr::Task<int> lengthOrThrow(Owned owned, bool fail) {
    co_await qtr::on(qtr::globalQueue());
    if (fail) throw std::runtime_error("no length for " + *owned.text);
    co_return static_cast<int>(owned.text->size());
}

qtr::Task<void> voidOrThrow(Owned owned, bool fail) {
    co_await qtr::on(qtr::globalQueue());
    if (fail) throw std::logic_error(*owned.text + " failed");
}

qtr::Task<std::vector<std::string>> attemptEach() {
    std::vector<std::string> seen;
    for (bool fail : {false, true, false, true}) {
        auto outcome = co_await qtr::attempt(lengthOrThrow(Owned{}, fail));
        seen.push_back(outcome ? std::to_string(*outcome) : "error: " + outcome.errorMessage());
    }
    auto done = co_await qtr::attempt(voidOrThrow(Owned{}, false));
    seen.push_back(done ? "void ok" : "void error");
    auto failed = co_await qtr::attempt(voidOrThrow(Owned{}, true));
    seen.push_back(failed ? "void ok" : "void error: " + failed.errorMessage());
    co_return seen;
}

TEST(Task, AttemptAnswersTheValueOrTheErrorWithoutThrowing) {
    const std::vector<std::string> expected{"5", "error: no length for owned", "5", "error: no length for owned",
                                            "void ok", "void error: owned failed"};
    EXPECT_EQ(qtr::syncWait(attemptEach()), expected);
}

// Not a coroutine: it may refuse before it hands over a task, as an interface can.
qtr::Task<int> refusesAtOnce(bool refuse) {
    if (refuse) throw std::invalid_argument("refused at once");
    return lengthOrThrow(Owned(), false);
}

TEST(Task, AttemptOfACallAlsoCatchesWhatTheCallThrowsBeforeItsTask) {
    auto both = qtr::syncWait([]() -> qtr::Task<std::vector<std::string>> {
        std::vector<std::string> seen;
        for (bool refuse : {true, false}) {
            auto outcome = co_await qtr::attempt([&] { return refusesAtOnce(refuse); });
            seen.push_back(outcome ? std::to_string(*outcome) : outcome.errorMessage());
        }
        co_return seen;
    }());
    EXPECT_EQ(both, (std::vector<std::string>{"refused at once", "5"}));
}

TEST(Task, AnOutcomeRethrowsItsErrorWhenItsValueIsRead) {
    auto failed = qtr::syncWait([]() -> qtr::Task<qtr::Outcome<int>> {
        co_return co_await qtr::attempt(lengthOrThrow(Owned{}, true));
    }());
    EXPECT_FALSE(failed.ok());
    EXPECT_THROW(failed.value(), std::runtime_error);
    auto thrownNonStandard = qtr::syncWait([]() -> qtr::Task<qtr::Outcome<void>> {
        co_return co_await qtr::attempt([]() -> qtr::Task<void> {
            co_await qtr::on(qtr::globalQueue());
            throw 42;
        }());
    }());
    EXPECT_EQ(thrownNonStandard.errorMessage(), "unknown error");
}

TEST(Task, SpawnedTasksOnOneQueueNeverRace) {
    qtr::SerialQueue queue("actor");
    int counter = 0;
    std::atomic<int> done{0};
    for (int i = 0; i < 200; ++i) qtr::spawn(qtr::globalQueue(), bump(queue, counter, done));
    EXPECT_TRUE(qtr::testing::eventually([&] { return done.load() == 200; }, 5000ms)) << done.load();
    EXPECT_EQ(queue.sync([&] { return counter; }), 400);
}

qtr::Task<std::vector<int>> drain(qtr::AsyncStream<int>& stream) {
    std::vector<int> got;
    while (auto v = co_await stream.next()) got.push_back(*v);
    co_return got;
}

TEST(AsyncStream, KeepNewestDropsTheOldest) {
    auto [stream, feed] = qtr::AsyncStream<int>::make(qtr::Buffering::newest(2));
    EXPECT_EQ(feed.yield(1), qtr::YieldResult::enqueued);
    EXPECT_EQ(feed.yield(2), qtr::YieldResult::enqueued);
    EXPECT_EQ(feed.yield(3), qtr::YieldResult::dropped);
    EXPECT_EQ(feed.yield(4), qtr::YieldResult::dropped);
    feed.finish();
    EXPECT_EQ(feed.yield(5), qtr::YieldResult::terminated);
    EXPECT_EQ(qtr::syncWait(drain(stream)), (std::vector<int>{3, 4}));
}

TEST(AsyncStream, KeepOldestRefusesNewerAndUnboundedKeepsAll) {
    auto oldest = qtr::AsyncStream<int>::make(qtr::Buffering::oldest(2));
    for (int i = 1; i <= 4; ++i) oldest.second.yield(i);
    oldest.second.finish();
    EXPECT_EQ(qtr::syncWait(drain(oldest.first)), (std::vector<int>{1, 2}));

    auto all = qtr::AsyncStream<int>::make();
    std::thread producer([feed = all.second] {
        for (int i = 0; i < 1000; ++i) feed.yield(i);
        feed.finish();
    });
    auto got = qtr::syncWait(drain(all.first));
    producer.join();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], i);
}

TEST(AsyncStream, ConsumerGoingAwayTerminatesTheProducer) {
    std::atomic<int> terminated{0};
    auto made = qtr::AsyncStream<int>::make();
    auto feed = made.second;
    feed.onTermination([&] { ++terminated; });
    { auto gone = std::move(made.first); }
    EXPECT_EQ(terminated.load(), 1);
    EXPECT_EQ(feed.yield(1), qtr::YieldResult::terminated);
}

// A consumer waiting on a stream whose every feed copy is gone ends instead of waiting for
// ever (its coroutine frame would otherwise never be freed).
TEST(AsyncStream, LastFeedGoingAwayFinishesTheStreamAfterItsValues) {
    auto made = qtr::AsyncStream<int>::make();
    std::optional<qtr::AsyncStream<int>::Continuation> feed = made.second;
    made.second.yield(1);
    { auto moved = std::move(made.second); }  // one copy gone: still open
    EXPECT_EQ(feed->yield(2), qtr::YieldResult::enqueued);
    std::atomic<int> finished{0};
    feed->onTermination([&] { ++finished; });
    std::thread producer([f = std::move(feed)]() mutable { f.reset(); });
    producer.join();
    ASSERT_EQ(finished.load(), 1);  // otherwise draining would wait for ever
    EXPECT_EQ(qtr::syncWait(drain(made.first)), (std::vector<int>{1, 2}));
}

TEST(AsyncStream, BridgeFromPublisherEndsWithTheSubjectAndCancelsWhenDropped) {
    qtr::rx::PassthroughSubject<int> subject;
    {
        auto stream = qtr::rx::toAsyncStream(subject.publisher(), qtr::Buffering::newest(3));
        for (int i = 0; i < 10; ++i) subject.send(i);
        subject.complete();
        EXPECT_EQ(qtr::syncWait(drain(stream)), (std::vector<int>{7, 8, 9}));
    }
    qtr::rx::PassthroughSubject<int> other;
    {
        auto stream = qtr::rx::toAsyncStream(other.publisher());
        EXPECT_EQ(other.subscriberCount(), 1u);
    }
    EXPECT_EQ(other.subscriberCount(), 0u);
}

}  // namespace
