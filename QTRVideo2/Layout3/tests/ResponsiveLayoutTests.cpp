#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRVideo2/Layout3/Layout3TransformsStore.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3.h"

#include <chrono>
#include <thread>

#include "QTRShared2/Runtime/ManualExecutor.h"

#include "GeometryExpectations.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "MainQueueFixture.h"

using qtr::Layout3TransformsStore;
using qtr::ResponsiveLayerLayout3;
using qtr::ResponsiveLayerLayout3Transform;
using qtr::layout::Point;
using qtr::layout::Rect;
using qtr::layout::Size;
using qtr::platform::Layer;
using qtr::platform::LayerRef;
using qtr::testing::expectPoint;
using qtr::testing::expectRect;
using qtr::testing::expectSize;

namespace {
struct RecordingDelegate : qtr::ResponsiveLayerLayout3Delegate {
    std::vector<std::pair<std::string, Rect>> calls;
    qtr::Task<void> layoutPerformed(ResponsiveLayerLayout3&, std::string name, Rect frame) override {
        calls.emplace_back(name, frame);
        co_return;
    }
};

class ResponsiveLayout : public qtr::testing::MainQueueTest {
protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        manager->setTransformStore(store);
        manager->setDelegate(delegate);
        root->setLayoutManager(manager);
        auto& centre = qtr::NotificationCenter::defaultCenter();
        tokens.push_back(centre.addObserver(ResponsiveLayerLayout3::layerFrameUpdated, nullptr,
                                            [this](const qtr::Notification& n) {
                                                frameUpdates.push_back(
                                                    std::any_cast<std::optional<std::string>>(n.object));
                                            }));
        tokens.push_back(centre.addObserver(ResponsiveLayerLayout3::layoutPerformed, nullptr,
                                            [this](const qtr::Notification&) { ++performed; }));
        tokens.push_back(centre.addObserver(ResponsiveLayerLayout3::layoutModified, nullptr,
                                            [this](const qtr::Notification&) { ++modified; }));
    }
    void addTransform(const std::string& name, const ResponsiveLayerLayout3Transform& t) {
        await(store->add(name, t));
    }
    void setCanvas(Size size, bool adjust) {
        await(manager->setCanvasSize(size, adjust));
    }
    void layoutOnMain() {
        onMain([&] { manager->layoutSublayers(*root); });
    }

    std::shared_ptr<Layout3TransformsStore> store = Layout3TransformsStore::make();
    std::shared_ptr<ResponsiveLayerLayout3> manager = ResponsiveLayerLayout3::make();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    LayerRef root = Layer::make(ResponsiveLayerLayout3::rootLayerName);
    std::vector<std::optional<std::string>> frameUpdates;
    int performed = 0;
    int modified = 0;
    std::vector<qtr::rx::Cancellable> tokens;
};
}  // namespace

TEST_F(ResponsiveLayout, FrameRule) {
    setCanvas({1920, 1080}, false);
    struct Case { Point offset; Point realtimeScale; Rect frame; } cases[] = {
        {{0, 0}, {1, 1}, Rect(640, 360, 640, 360)},
        {{100, -50}, {1, 1}, Rect(740, 310, 640, 360)},
        {{0, 0}, {0.5, 2}, Rect(800, 180, 320, 720)},
    };
    for (const auto& c : cases) {
        ResponsiveLayerLayout3Transform t(Size{640, 360});
        t.addToOffsetAndResetRealtimeDragging(c.offset);
        t.startRealtimeResize();
        t.setRealtimeResizeScale({c.realtimeScale.x, c.realtimeScale.y}, {0, 0});
        expectRect(manager->computeLayerRectForTransform(t), c.frame);
        const Rect centred = manager->computeLayerPositionAndSize(t);
        EXPECT_DOUBLE_EQ(centred.origin.x, 960 + c.offset.x);
        EXPECT_DOUBLE_EQ(centred.origin.y, 540 + c.offset.y);
    }
}

TEST_F(ResponsiveLayout, PassPlacesSublayersAndReports) {
    setCanvas({1920, 1080}, false);
    ResponsiveLayerLayout3Transform camera(Size{640, 360});
    camera.addToOffsetAndResetRealtimeDragging({100, -50});
    addTransform("camera", camera);
    addTransform("screen", ResponsiveLayerLayout3Transform(Size{1920, 1080}, 0.5, 0.5));
    auto a = Layer::make("camera");
    auto b = Layer::make("screen");
    root->addSublayer(a);
    root->addSublayer(b);
    layoutOnMain();
    expectRect(root->frame(), Rect(0, 0, 1920, 1080));
    expectRect(a->frame(), Rect(740, 310, 640, 360));
    expectRect(b->frame(), Rect(480, 270, 960, 540));
    EXPECT_EQ(frameUpdates, (std::vector<std::optional<std::string>>{"camera", "screen"}));
    EXPECT_EQ(performed, 1);
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(manager->numTimesLayoutCalled(), 1);
}

TEST_F(ResponsiveLayout, MissingTransformStopsPlacementButStillNotifies) {
    setCanvas({1920, 1080}, false);
    addTransform("first", ResponsiveLayerLayout3Transform(Size{100, 100}));
    addTransform("third", ResponsiveLayerLayout3Transform(Size{300, 300}));
    auto first = Layer::make("first");
    auto second = Layer::make("second");
    auto third = Layer::make("third");
    third->setFrame(Rect(1, 2, 3, 4));
    for (auto& l : {first, second, third}) root->addSublayer(l);
    layoutOnMain();
    expectRect(first->frame(), Rect(910, 490, 100, 100));
    expectRect(third->frame(), Rect(1, 2, 3, 4));
    EXPECT_EQ(frameUpdates.size(), 3u);
    EXPECT_EQ(performed, 1);
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ResponsiveLayout, ZeroOrNaNSizeStopsPlacement) {
    setCanvas({1920, 1080}, false);
    addTransform("zero", ResponsiveLayerLayout3Transform(Size{0, 100}));
    ResponsiveLayerLayout3Transform nan(Size{100, 100});
    nan.adjustTransform(2);
    addTransform("nan", ResponsiveLayerLayout3Transform(Size{std::nan(""), 100}));
    for (const char* name : {"zero", "nan"}) {
        root->setSublayers({Layer::make(name)});
        layoutOnMain();
        EXPECT_EQ(root->sublayers()[0]->frame(), Rect(0, 0, 0, 0)) << name;
    }
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ResponsiveLayout, DuplicateNamesAndFramesReportOnce) {
    setCanvas({1280, 720}, false);
    addTransform("same", ResponsiveLayerLayout3Transform(Size{100, 100}));
    root->addSublayer(Layer::make("same"));
    root->addSublayer(Layer::make("same"));
    layoutOnMain();
    EXPECT_EQ(delegate->calls.size(), 1u);

    // An unnamed layer has no transform in the store: the placement stops there.
    delegate->calls.clear();
    root->addSublayer(Layer::make());
    layoutOnMain();
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ResponsiveLayout, RefusedPasses) {
    qtr::testing::LogCapture log("layers", qtr::log::Level::debug);
    auto other = Layer::make("not the root");
    other->setFrame(Rect(5, 5, 10, 10));
    onMain([&] { manager->layoutSublayers(*other); });
    EXPECT_EQ(manager->numTimesLayoutCalled(), 1);
    expectRect(other->frame(), Rect(5, 5, 10, 10));
    EXPECT_EQ(log.count("Trying to layout: not the root but it isn't the root layer. Not doing it!"), 1u);

    root->setFrame(Rect(1, 1, 1, 1));
    layoutOnMain();  // canvas still (0, 0)
    expectRect(root->frame(), Rect(0, 0, 0, 0));
    EXPECT_EQ(log.count("Canvas size is empty, not laying out"), 1u);
    EXPECT_EQ(performed + frameUpdates.size(), 0u);

    // Off the main executor: refused with an error line, nothing placed or posted.
    setCanvas({1920, 1080}, false);
    addTransform("x", ResponsiveLayerLayout3Transform(Size{100, 100}));
    auto x = Layer::make("x");
    root->addSublayer(x);
    std::thread worker([&] { manager->layoutSublayers(*root); });
    worker.join();
    EXPECT_EQ(x->frame(), Rect(0, 0, 0, 0));
    EXPECT_EQ(performed, 0);
    EXPECT_EQ(log.count("Refusing to lay out the root layer off the main executor"), 1u);
    EXPECT_EQ(manager->numTimesLayoutCalled(), 3);
}

TEST_F(ResponsiveLayout, ResponsiveRescaleOfEveryStoredTransform) {
    setCanvas({1920, 1080}, true);  // first canvas: nothing to rescale, tracking made
    ASSERT_TRUE(manager->scaleTrackingTransform());
    struct Entry { const char* name; Size initial; Point scale, offset; } entries[] = {
        {"screen", {1920, 1080}, {1, 1}, {0, 0}},
        {"camera", {640, 360}, {0.5, 0.5}, {600, -300}},
        {"logo", {200, 100}, {2, 1.5}, {-810, 420}},
    };
    for (const auto& e : entries) {
        ResponsiveLayerLayout3Transform t(e.initial, e.scale.x, e.scale.y);
        t.addToOffsetAndResetRealtimeDragging(e.offset);
        addTransform(e.name, t);
    }
    setCanvas({1280, 720}, true);
    const double f = 2.0 / 3.0;
    for (const auto& e : entries) {
        const auto t = store->getTransformBy(e.name);
        ASSERT_TRUE(t);
        EXPECT_NEAR(t->scale().x, e.scale.x * f, 1e-12) << e.name;
        EXPECT_NEAR(t->scale().y, e.scale.y * f, 1e-12) << e.name;
        EXPECT_NEAR(t->offsetInPoints().x, e.offset.x * f, 1e-9) << e.name;
        EXPECT_NEAR(t->offsetInPoints().y, e.offset.y * f, 1e-9) << e.name;
        EXPECT_EQ(t->initialSize(), e.initial);
    }
    EXPECT_NEAR(manager->scaleTrackingTransform()->scale().x, f, 1e-12);
    expectRect(manager->originalCompositionRect(), Rect(0, 0, 1280, 720));
    EXPECT_EQ(modified, 2);

    // And back: the arrangement returns to what it was.
    setCanvas({1920, 1080}, true);
    for (const auto& e : entries) {
        const auto t = store->getTransformBy(e.name);
        EXPECT_NEAR(t->scale().x, e.scale.x, 1e-12) << e.name;
        EXPECT_NEAR(t->offsetInPoints().y, e.offset.y, 1e-9) << e.name;
    }
}

TEST_F(ResponsiveLayout, CanvasChangesWithoutRescale) {
    qtr::testing::LogCapture log("transforms", qtr::log::Level::debug);
    setCanvas({1920, 1080}, true);
    addTransform("a", ResponsiveLayerLayout3Transform(Size{100, 100}, 2, 2));
    setCanvas({1920, 1080}, true);
    EXPECT_EQ(log.count("Not adjusting transforms for size change from: (1920.0, 1080.0) to (1920.0, 1080.0)"), 1u);
    setCanvas({1280, 720}, false);
    EXPECT_DOUBLE_EQ(store->getTransformBy("a")->scale().x, 2) << "without adjust only the canvas changes";
    EXPECT_EQ(manager->canvasSize(), (Size{1280, 720}));
    EXPECT_EQ(modified, 3);
}

TEST_F(ResponsiveLayout, EmptyCanvasRefusedAndOddCanvasAccepted) {
    EXPECT_THROW(await(manager->setCanvasSize({0, 0}, true)), ResponsiveLayerLayout3::LayoutError);
    EXPECT_EQ(modified, 0);
    setCanvas({0, 10}, true);
    EXPECT_EQ(manager->canvasSize(), (Size{0, 10}));
    ASSERT_TRUE(manager->scaleTrackingTransform());
    EXPECT_EQ(manager->scaleTrackingTransform()->initialSize(), (Size{0, 10}));
}

TEST_F(ResponsiveLayout, CanvasChangeFromAnotherThreadUsesTheStoreOnMain) {
    setCanvas({1920, 1080}, true);
    addTransform("a", ResponsiveLayerLayout3Transform(Size{100, 100}));
    std::atomic<bool> done{false};
    auto change = [](std::shared_ptr<ResponsiveLayerLayout3> m, std::atomic<bool>& finished) -> qtr::Task<void> {
        co_await m->setCanvasSize({960, 540}, true);
        finished = true;
    };
    // Begun on another executor, run dry: the change waits for main to be pumped.
    qtr::ManualExecutor elsewhere;
    qtr::spawn(elsewhere, change(manager, done));
    elsewhere.runUntilIdle();
    EXPECT_FALSE(done.load()) << "the store is changed on the main executor";
    // The awaiter resumes where it began, on the other executor.
    EXPECT_TRUE(main->runUntil(
        [&] {
            elsewhere.runUntilIdle();
            return done.load();
        },
        std::chrono::seconds(5)));
    EXPECT_DOUBLE_EQ(store->getTransformBy("a")->scale().x, 0.5);
}

TEST_F(ResponsiveLayout, RemovingTakesTheTransformFromAMutableStore) {
    addTransform("gone", ResponsiveLayerLayout3Transform(Size{1, 1}));
    auto layer = Layer::make("gone");
    await(manager->removing(layer));
    EXPECT_FALSE(store->getTransformBy("gone"));
    EXPECT_NO_THROW(await(manager->removing(Layer::make())));
}
