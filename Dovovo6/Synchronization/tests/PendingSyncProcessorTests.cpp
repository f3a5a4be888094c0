// The pending-synchronisation processor: merging, pacing on virtual time, one pass at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Dovovo6/Synchronization/PendingSyncProcessor.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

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

    // Moves the virtual clock on by `t`, then runs what is ready on the main queue.
    void advance(std::chrono::nanoseconds t = 0ns) {
        clock->advance(t);
        main->runUntilIdle();
    }
};

TEST_F(PendingSyncProcessorTest, RequestsWithinOneIntervalMergeIntoOnePass) {
    Preset p("P"), q("Q");
    processor.startProcessing();
    processor.send({std::nullopt, {}, {"first"}});
    advance();
    ASSERT_EQ(handled.size(), 1u);  // the first leaves at once

    processor.send({p, {a}, {"one"}});
    processor.send({std::nullopt, {b}, {"two"}});
    advance(10ms);
    EXPECT_EQ(handled.size(), 1u);  // held back until the interval ends
    advance(30ms);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[1].preset->name, "P");  // a later request without preset keeps it
    EXPECT_EQ(handled[1].layers, (std::set<QUuid>{a, b}));
    EXPECT_EQ(handled[1].context, (std::set<std::string>{"one", "two"}));

    processor.send({p, {}, {"three"}});
    processor.send({q, {}, {}});
    advance(40ms);
    ASSERT_EQ(handled.size(), 3u);
    EXPECT_EQ(handled[2].preset->name, "Q");  // the newest preset wins
    EXPECT_TRUE(handled[2].layers.empty());   // nothing of the earlier pass is repeated
}

TEST_F(PendingSyncProcessorTest, NothingReachesTheHandlerBeforeStartOrAfterCancel) {
    processor.send({std::nullopt, {a}, {}});
    advance(1s);
    EXPECT_TRUE(handled.empty());
    processor.startProcessing();
    processor.send({std::nullopt, {a}, {}});
    advance();
    processor.send({std::nullopt, {b}, {}});  // waits for its interval...
    processor.cancel();                       // ...and is dropped
    processor.send({std::nullopt, {b}, {}});
    advance(1s);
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
    advance();
    slow.send({std::nullopt, {b}, {}});
    advance(40ms);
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

TEST_F(PendingSyncProcessorTest, CancelLetsDeliveredPassesFinishThenTheStreamEnds) {
    qtr::testing::LogCapture log("layerSync", qtr::log::Level::debug);
    auto [gate, open] = qtr::AsyncStream<int>::make();
    std::vector<std::set<QUuid>> order;
    PendingSyncProcessor slow(
        1.0 / 30,
        [&](PendingSyncRequest r) -> qtr::Task<void> {
            co_await gate.next();
            order.push_back(r.layers);
        },
        clock, &consumer);
    slow.startProcessing();
    slow.send({std::nullopt, {a}, {}});
    advance();
    slow.send({std::nullopt, {b}, {}});
    advance(40ms);  // two deliveries: the first pass runs, the second waits for it
    slow.send({std::nullopt, {a, b}, {"late"}});  // still in its interval when cancelled
    slow.cancel();
    EXPECT_EQ(log.count("PendingSync stream cancelled (via receiveCancel:)"), 1u);
    EXPECT_EQ(log.count("PendingSync stream finished"), 0u);
    for (int i = 0; i < 3; ++i) {
        open.yield(i);
        advance(40ms);
    }
    EXPECT_EQ(order, (std::vector<std::set<QUuid>>{{a}, {b}})) << "delivered passes run, the waiting one is dropped";
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "PendingSync stream finished");
}

TEST_F(PendingSyncProcessorTest, ASecondStartEndsTheFirstPipelineSoEachRequestRunsOnce) {
    qtr::testing::LogCapture log("layerSync", qtr::log::Level::debug);
    processor.startProcessing();
    processor.send({std::nullopt, {a}, {}});  // waits in the first pipeline's accumulator
    processor.startProcessing();
    advance();
    EXPECT_EQ(log.count("PendingSync stream finished"), 1u) << "the first consumer ended";
    processor.send({std::nullopt, {b}, {}});
    advance(1s);
    ASSERT_EQ(handled.size(), 1u) << "one pipeline, and the new one starts empty";
    EXPECT_EQ(handled[0].layers, std::set<QUuid>{b});
}

// The merge rule, one row per case: the newer request's preset when it has one, else the
// accumulated one; the layers and the contexts are the unions.
TEST(PendingSyncRequestTest, MergeTable) {
    const Preset p("P"), q("Q");
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    struct Row {
        const char* name;
        PendingSyncRequest accumulated, arriving;
        std::optional<std::string> preset;
        std::set<QUuid> layers;
        std::set<std::string> context;
    } rows[] = {
        {"empty into empty", {}, {}, std::nullopt, {}, {}},
        {"preset into empty", {}, {p, {a}, {"x"}}, "P", {a}, {"x"}},
        {"no preset keeps the accumulated one", {p, {a}, {"x"}}, {std::nullopt, {b}, {"y"}}, "P", {a, b}, {"x", "y"}},
        {"the newer preset wins", {p, {}, {"x"}}, {q, {}, {}}, "Q", {}, {"x"}},
        {"the same layer and context once", {std::nullopt, {a}, {"x"}}, {std::nullopt, {a}, {"x"}}, std::nullopt, {a},
         {"x"}},
        {"empty arriving changes nothing", {q, {a, b}, {"x", "y"}}, {}, "Q", {a, b}, {"x", "y"}},
    };
    for (const auto& row : rows) {
        const auto merged = row.accumulated.merged(row.arriving);
        EXPECT_EQ(merged.preset ? std::optional<std::string>(merged.preset->name) : std::nullopt, row.preset) << row.name;
        EXPECT_EQ(merged.layers, row.layers) << row.name;
        EXPECT_EQ(merged.context, row.context) << row.name;
    }
}

TEST(PendingSyncRequestTest, EqualityAndHashFollowAllThreeFields) {
    const Preset p("P");
    Preset renamed = p;
    renamed.name = "P2";
    const QUuid a = QUuid::createUuid();
    const PendingSyncRequest base{p, {a}, {"x"}};
    struct Row {
        const char* name;
        PendingSyncRequest other;
        bool equal;
    } rows[] = {
        {"same values", {p, {a}, {"x"}}, true},
        {"no preset", {std::nullopt, {a}, {"x"}}, false},
        {"another preset value", {renamed, {a}, {"x"}}, false},
        {"other layers", {p, {}, {"x"}}, false},
        {"other context", {p, {a}, {"y"}}, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(base == row.other, row.equal) << row.name;
        EXPECT_EQ(base.hashValue() == row.other.hashValue(), row.equal) << row.name;
    }
    EXPECT_EQ(PendingSyncRequest{}.hashValue(), PendingSyncRequest{}.hashValue());
}

TEST(PendingSyncRequestTest, DescriptionOfTheEmptyRequest) {
    EXPECT_EQ(PendingSyncRequest{}.description(), "SyncRequest(preset: nil, layer: [], context: [])");
    PendingSyncRequest r{std::nullopt, {}, {"x"}};
    EXPECT_EQ(r.description(), "SyncRequest(preset: nil, layer: [], context: [\"x\"])");
}

}  // namespace
}  // namespace dovovo
