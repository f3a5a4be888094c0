// The pending-synchronisation processor: merging, pacing on virtual time, one pass at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Dovovo6/Synchronization/PendingSyncProcessor.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;

class PendingSyncProcessorTest : public ::testing::Test {
protected:
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    std::shared_ptr<qtr::TestMainQueue> main = std::make_shared<qtr::TestMainQueue>();
    qtr::Executor& consumer = (qtr::setMainQueue(main), qtr::mainQueue());
    void TearDown() override {
        // The consumer resumes on the hand-pumped queue: let it see the end of its stream.
        processor.cancel();
        main->runUntilIdle();
        qtr::setMainQueue(nullptr);
    }
    std::vector<PendingSyncRequest> handled;
    PendingSyncProcessor processor{1.0 / 30, [this](PendingSyncRequest r) -> qtr::Task<void> {
                                       handled.push_back(std::move(r));
                                       co_return;
                                   },
                                   clock, &consumer};
    QUuid a = QUuid::createUuid(), b = QUuid::createUuid();

    void pump(std::chrono::nanoseconds t = 0ns) {
        clock->advance(t);
        main->runUntilIdle();
    }
};

TEST_F(PendingSyncProcessorTest, RequestsWithinOneIntervalMergeIntoOnePass) {
    Preset p("P"), q("Q");
    processor.startProcessing();
    processor.send({std::nullopt, {}, {"first"}});
    pump();
    ASSERT_EQ(handled.size(), 1u);  // the first leaves at once

    processor.send({p, {a}, {"one"}});
    processor.send({std::nullopt, {b}, {"two"}});
    pump(10ms);
    EXPECT_EQ(handled.size(), 1u);  // held back until the interval ends
    pump(30ms);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[1].preset->name, "P");  // a later request without preset keeps it
    EXPECT_EQ(handled[1].layers, (std::set<QUuid>{a, b}));
    EXPECT_EQ(handled[1].context, (std::set<std::string>{"one", "two"}));

    processor.send({p, {}, {"three"}});
    processor.send({q, {}, {}});
    pump(40ms);
    ASSERT_EQ(handled.size(), 3u);
    EXPECT_EQ(handled[2].preset->name, "Q");  // the newest preset wins
    EXPECT_TRUE(handled[2].layers.empty());   // nothing of the earlier pass is repeated
}

TEST_F(PendingSyncProcessorTest, NothingReachesTheHandlerBeforeStartOrAfterCancel) {
    processor.send({std::nullopt, {a}, {}});
    pump(1s);
    EXPECT_TRUE(handled.empty());
    processor.startProcessing();
    processor.send({std::nullopt, {a}, {}});
    pump();
    processor.send({std::nullopt, {b}, {}});  // waits for its interval...
    processor.cancel();                       // ...and is dropped
    processor.send({std::nullopt, {b}, {}});
    pump(1s);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].layers, std::set<QUuid>{a});
}

TEST_F(PendingSyncProcessorTest, PassesRunOneAfterAnotherAndTheBacklogIsCounted) {
    int running = 0, maxRunning = 0;
    auto [gate, open] = qtr::AsyncStream<int>::make();
    std::vector<std::set<QUuid>> order;
    PendingSyncProcessor slow(
        1.0 / 30,
        [&](PendingSyncRequest r) -> qtr::Task<void> {
            maxRunning = std::max(maxRunning, ++running);
            co_await gate.next();  // the pass waits until the test lets it finish
            order.push_back(r.layers);
            --running;
        },
        clock, &consumer);
    slow.startProcessing();
    slow.send({std::nullopt, {a}, {}});
    pump();
    slow.send({std::nullopt, {b}, {}});
    pump(40ms);
    EXPECT_EQ(slow.backlog(), 2u);
    EXPECT_EQ(maxRunning, 1);
    for (int i = 0; i < 2; ++i) {
        open.yield(i);
        main->runUntilIdle();
    }
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(order, (std::vector<std::set<QUuid>>{{a}, {b}}));
    EXPECT_EQ(slow.backlog(), 0u);
}

TEST(PendingSyncRequestTest, DescriptionOfTheEmptyRequest) {
    EXPECT_EQ(PendingSyncRequest{}.description(), "SyncRequest(preset: nil, layer: [], context: [])");
    PendingSyncRequest r{std::nullopt, {}, {"x"}};
    EXPECT_EQ(r.description(), "SyncRequest(preset: nil, layer: [], context: [\"x\"])");
}

}  // namespace
}  // namespace dovovo
