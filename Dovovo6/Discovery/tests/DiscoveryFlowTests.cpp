#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "Dovovo6/Discovery/DiscoveryHandler.h"
#include "Dovovo6/Discovery/PendingActionExecution.h"
#include "Dovovo6/Discovery/tests/DiscoveryTestSupport.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::testing;
using namespace std::chrono_literals;

namespace {

class DiscoveryFlowTest : public AppStoreWithMiddlewareTest {
protected:
    void SetUp() override {
        AppStoreWithMiddlewareTest::SetUp();
        subscription =
            store->presetLayerMiddleware->layerDiscoveryComplete().sink([results = results](const DiscoveryResult& r) {
                std::lock_guard lock(results->mutex);
                results->list.push_back(r);
            });
    }
    std::size_t publishedCount() {
        std::lock_guard lock(results->mutex);
        return published.size();
    }
    static InputSpecificationState windowState() {
        return InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
    }
    PresetLayer current(const PresetLayer& layer) { return *store->layer(preset().id, layer.id); }

    // Shared with the sink: a discovery that ends on the pool while the fixture is torn down
    // still has somewhere to put its result.
    struct Results {
        std::mutex mutex;
        std::vector<DiscoveryResult> list;
    };
    std::shared_ptr<Results> results = std::make_shared<Results>();
    std::vector<DiscoveryResult>& published = results->list;
    qtr::rx::Cancellable subscription;
};

const std::vector<std::string> kFlow = {"setDiscoveryStarted", "setDiscoveryComplete", "resetScale", "fitToCanvasSize",
                                        "clearPendingOperations"};

TEST_F(DiscoveryFlowTest, AddedWindowIsDiscoveredPlacedAndPublishedOnceInOrder) {
    FakeDiscovery fake(store.get());
    auto source = std::make_shared<FakeDiscoverySource>();
    // An empty frame and an absent one come first: discovery waits for the real size.
    source->framesOnStart = {qtr::Size{0, 0}, std::nullopt, qtr::Size{640, 480}};
    fake.sources = {source};
    auto p = addPreset("P", {1280, 720});
    log.clear();

    auto layer = addLayer(*store, windowState(), p, true);
    ASSERT_TRUE(pumpUntil([&] { return publishedCount() == 1; }));
    main.queue().runFor(50ms);

    EXPECT_EQ(layerActionsNamed(kFlow), kFlow);
    EXPECT_EQ(publishedCount(), 1u);
    const auto placed = current(layer);
    EXPECT_EQ(discovery::nativeFrameSize(placed.specification.state()), (qtr::Size{640, 480}));
    EXPECT_EQ(discovery::discoveryState(placed.specification.state()), DiscoveryState::complete);
    EXPECT_TRUE(discovery::pendingActions(placed.specification.state()).empty());
    EXPECT_EQ(published[0].layer.id, layer.id);
    EXPECT_EQ(published[0].size, (qtr::Size{640, 480}));
    EXPECT_TRUE(fake.discovery->runningLayerIDs().empty());
    EXPECT_GE(source->stops.load(), 1) << "the temporary source is stopped when the process ends";

    // The whole addition is one undo step.
    EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Add Layer"});
    undo->undo();
    main.queue().runUntilIdle();
    EXPECT_FALSE(store->layer(preset().id, layer.id));
}

TEST_F(DiscoveryFlowTest, LayerWithoutDiscoveryGetsItsGuessedSizeAtOnce) {
    FakeDiscovery fake(store.get());  // no sources: none must be asked for
    auto p = addPreset("P");
    auto layer = addKeypressLayer(*store, p);
    ASSERT_TRUE(pumpUntil([&] { return publishedCount() == 1; }));
    EXPECT_EQ(fake.made.load(), 0);
    EXPECT_EQ(published[0].size, (qtr::Size{1800, 220}));
    EXPECT_TRUE(discovery::pendingActions(current(layer).specification.state()).empty());
}

TEST_F(DiscoveryFlowTest, SourceThatNeverDeliversTimesOutIsStoppedAndLeavesNoEntry) {
    FakeDiscovery fake(store.get(), 150ms);
    auto source = std::make_shared<FakeDiscoverySource>();
    source->framesOnStart = {qtr::Size{0, 0}};
    fake.sources = {source};
    qtr::testing::LogCapture capture(qtr::Logging::loggerWithID("discovery"));
    auto p = addPreset("P");
    auto layer = addLayer(*store, windowState(), p, true);
    ASSERT_TRUE(pumpUntil([&] { return source->stops.load() >= 1; }));
    // The source is stopped before its entry goes: the entry's removal may come a moment later.
    EXPECT_TRUE(pumpUntil([&] {
        fake.discovery->barrier();
        return fake.discovery->runningLayerIDs().empty();
    }));
    const auto lines = capture.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Error getting size in discovery handler: timedOut") != std::string::npos;
    }));
    // The placement still waits for a later discovery.
    EXPECT_EQ(discovery::pendingActions(current(layer).specification.state()).size(), 2u);
    EXPECT_EQ(publishedCount(), 0u);
}

TEST_F(DiscoveryFlowTest, FailuresReachTheHandlerAndLeaveNoEntry) {
    struct Case {
        std::string name;
        bool makeSource;
        bool failPrepare;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{{"no source", false, false, "couldNotCreateFrameSource"},
                                           {"prepare throws", true, true, "prepare failed"}}) {
        SCOPED_TRACE(c.name);
        FakeDiscovery fake(store.get());
        if (c.makeSource) {
            auto source = std::make_shared<FakeDiscoverySource>();
            source->failPrepare = c.failPrepare;
            fake.sources = {source};
        }
        std::optional<DiscoveryOutcome> outcome;
        std::mutex m;
        Preset p("P");
        PresetLayer layer = buildLayer(windowState(), "W", {100, 100});
        fake.discovery->initiateDiscoveryFor(p, layer, [&](const DiscoveryOutcome& o) {
            std::lock_guard lock(m);
            outcome = o;
        });
        fake.discovery->barrier();
        fake.discovery->barrier();
        std::lock_guard lock(m);
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(outcome->result);
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        EXPECT_TRUE(fake.discovery->runningLayerIDs().empty());
    }
}

TEST_F(DiscoveryFlowTest, SecondRequestUpdatesTheRunningProcessAndKeepsTheFirstHandler) {
    FakeDiscovery fake(store.get());
    auto source = std::make_shared<FakeDiscoverySource>();
    fake.sources = {source};
    Preset p("P");
    PresetLayer layer = buildLayer(windowState(), "First", {100, 100});
    std::atomic<int> first{0}, second{0};
    std::optional<DiscoveryResult> result;
    std::mutex m;
    fake.discovery->initiateDiscoveryFor(p, layer, [&](const DiscoveryOutcome& o) {
        ++first;
        std::lock_guard lock(m);
        result = o.result;
    });
    auto renamed = layer;
    renamed.name = "Renamed";
    fake.discovery->initiateDiscoveryFor(p, renamed, [&](const DiscoveryOutcome&) { ++second; });
    fake.discovery->barrier();
    EXPECT_EQ(source->updates.load(), 1);
    EXPECT_EQ(fake.made.load(), 1);
    source->send(qtr::Size{800, 600});
    ASSERT_TRUE(main.queue().runUntil([&] { return first.load() == 1; }, 2000ms));
    EXPECT_EQ(second.load(), 0);
    std::lock_guard lock(m);
    EXPECT_EQ(result->layer.name, "Renamed");
    EXPECT_EQ(result->size, (qtr::Size{800, 600}));
}

TEST_F(DiscoveryFlowTest, DisabledDiscoveryIgnoresRequestsButAnAddedLayerIsStillMarkedStarted) {
    FakeDiscovery fake(store.get());
    fake.discovery->enabled = false;
    auto p = addPreset("P");
    qtr::testing::LogCapture capture(qtr::Logging::loggerWithID("discovery"));
    log.clear();
    auto layer = addLayer(*store, windowState(), p, true);
    main.queue().runFor(100ms);
    fake.discovery->barrier();
    EXPECT_EQ(fake.made.load(), 0);
    EXPECT_EQ(discovery::discoveryState(current(layer).specification.state()), DiscoveryState::started);
    const auto lines = capture.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("IGNORED - DISCOVERY IS NOT ENABLED") != std::string::npos;
    }));
    // A layer marked as needing discovery is not even started while disabled.
    log.clear();
    store->dispatch(PresetStoreAction::layer(preset(), current(layer), PresetLayerAction::SetNeedsDiscovery{{}}));
    EXPECT_EQ(layerActionsNamed({"setDiscoveryStarted"}).size(), 0u);
}

TEST_F(DiscoveryFlowTest, ResultForADeletedLayerIsIgnored) {
    FakeDiscovery fake(store.get());
    auto source = std::make_shared<FakeDiscoverySource>();
    fake.sources = {source};
    auto p = addPreset("P");
    auto layer = addLayer(*store, windowState(), p, true);
    ASSERT_TRUE(pumpUntil([&] { return source->starts.load() == 1; }));
    store->dispatch(PresetStoreAction::preset(preset(), PresetAction::RemoveLayer{current(layer)}));
    log.clear();
    source->send(qtr::Size{640, 480});
    main.queue().runFor(100ms);
    EXPECT_TRUE(layerActionsNamed({"setDiscoveryComplete", "clearPendingOperations"}).empty());
    EXPECT_EQ(publishedCount(), 0u);
}

TEST_F(DiscoveryFlowTest, UnreadableOrSizelessImageAddsNothing) {
    auto p = addPreset("P");
    QTemporaryDir dir;
    const auto text = dir.filePath("notes.png");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image");
    }
    const auto before = preset().layers.size();
    EXPECT_ANY_THROW(addImageLayer(*store, QUrl::fromLocalFile(text), p));
    EXPECT_ANY_THROW(addImageLayer(*store, QUrl::fromLocalFile(dir.filePath("missing.png")), p));
    EXPECT_EQ(preset().layers.size(), before);
    EXPECT_EQ(undo->undoCount(), 0u);

    const auto png = dir.filePath("logo.png");
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    auto layer = addImageLayer(*store, QUrl::fromLocalFile(png), p);
    EXPECT_EQ(discovery::nativeFrameSize(layer.specification.state()), (qtr::Size{300, 200}));
    const auto ops = discovery::pendingActions(layer.specification.state());
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[2].caseName(), "endUndoToken");
}

TEST_F(DiscoveryFlowTest, ImageLayerPlacementClosesOneUndoStep) {
    FakeDiscovery fake(store.get());
    auto p = addPreset("P", {1280, 720});
    QTemporaryDir dir;
    const auto png = dir.filePath("logo.png");
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(png));
    auto layer = addImageLayer(*store, QUrl::fromLocalFile(png), p);
    ASSERT_TRUE(pumpUntil([&] { return publishedCount() == 1; }));
    main.queue().runUntilIdle();
    // The add and the end of the placement's undo group; undoing both removes the layer.
    const auto names = undo->undoNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "Add Layer");
    while (undo->canUndo()) undo->undo();
    main.queue().runUntilIdle();
    EXPECT_FALSE(store->layer(preset().id, layer.id));
}

TEST_F(DiscoveryFlowTest, EndUndoTokenFromAnEarlierRunIsDroppedAndPlacementStillRuns) {
    FakeDiscovery fake(store.get());
    auto p = addPreset("P", {1280, 720});
    auto layer = buildLayer(InputSpecificationState(LayerType::keypress()), "Keys", {1800, 220});
    UndoToken foreign{Dovovo6State{}.toJSON(), "earlier run"};
    addPendingActions(layer, {PendingActionOperation{PendingActionOperation::EndUndoToken{"Set Screen", foreign}},
                              PendingActionOperation{PendingActionOperation::FitToViewCanvas{{1280, 720}}}});
    qtr::testing::LogCapture capture(qtr::Logging::loggerWithID("undo"));
    log.clear();
    store->dispatch(PresetStoreAction::preset(p, PresetAction::AddLayer{layer}));
    ASSERT_TRUE(pumpUntil([&] { return publishedCount() == 1; }));
    EXPECT_EQ(layerActionsNamed({"fitToCanvasSize", "clearPendingOperations"}),
              (std::vector<std::string>{"fitToCanvasSize", "clearPendingOperations"}));
    EXPECT_EQ(undo->undoCount(), 0u);
}

}  // namespace
