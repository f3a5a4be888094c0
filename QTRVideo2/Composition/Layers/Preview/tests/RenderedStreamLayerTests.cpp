#include "QTRVideo2/Composition/LayerBasedComposition3.h"
#include "QTRVideo2/Layout3/Layout3TransformsStore.h"

#include <cmath>
#include <limits>

#include "QTRVideo2/Composition/Layers/Preview/RenderRounding.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayerAcceptingText.h"
#include "QTRVideo2/Layout3/tests/GeometryExpectations.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRVideo2/Layout3/tests/MainQueueFixture.h"

using qtr::CapturedFrame;
using qtr::RectWithBacking;
using qtr::RenderedStreamLayer;
using qtr::RenderRounding;
using qtr::layout::Rect;
using qtr::layout::Size;
using qtr::platform::Layer;
using qtr::platform::PixelBuffer;
using qtr::platform::PixelBufferRef;
using qtr::testing::expectRect;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A frame of a `pixels`-square surface at `scale` pixels per point, with `clip` (points,
// quadrant 4) as its content rectangle.
CapturedFrame frameOf(int pixels, double scale, Rect clip) {
    return CapturedFrame(PixelBuffer::create(pixels, pixels), clip, 1.0, scale, nullptr, std::nullopt, std::nullopt);
}

PixelBufferRef shownSurface(const Layer& layer) {
    const auto contents = layer.contents();
    const auto* pixels = std::get_if<PixelBufferRef>(&contents);
    return pixels ? *pixels : nullptr;
}

class TextShowingLayer : public RenderedStreamLayer, public qtr::RenderedStreamLayerAcceptingText {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class FailingSetupLayer : public RenderedStreamLayer {
public:
    void setupContentLayers(bool) override { throw Error(Error::Code::badRenderer); }
};

struct RoundingGuard {
    ~RoundingGuard() { RenderRounding::setRoundingMultiple(32); }
};
}  // namespace

TEST(RenderedStreamLayer, SetUpOfTheContentLayers) {
    auto layer = RenderedStreamLayer::make("camera");
    EXPECT_EQ(layer->name(), "camera");
    EXPECT_FALSE(layer->masksToBounds());
    const auto sublayers = layer->sublayers();
    ASSERT_EQ(sublayers.size(), 2u);
    EXPECT_EQ(sublayers[0], layer->backOfContentLayer());
    EXPECT_EQ(sublayers[1], layer->contentLayer()) << "the content layer is on top";
    EXPECT_EQ(sublayers[0]->name(), "backOfOfContentLayer");
    EXPECT_EQ(sublayers[0]->contentsGravity(), qtr::platform::ContentsGravity::resizeAspect);
    EXPECT_FALSE(sublayers[0]->masksToBounds());
    EXPECT_EQ(sublayers[1]->name(), "contentLayer");
    EXPECT_TRUE(sublayers[1]->masksToBounds());
    for (const char* key : {"contents", "bounds", "position"})
        EXPECT_FALSE(layer->contentLayer()->allowsImplicitAnimation(key)) << key;
    EXPECT_TRUE(layer->contentLayer()->allowsImplicitAnimation("opacity"));
}

TEST(RenderedStreamLayer, CountedUnderItsOwnTypeWhileAlive) {
    auto layer = RenderedStreamLayer::make<TextShowingLayer>("counted");
    const auto id = layer->id();
    auto record = [&]() -> std::optional<qtr::CountedInstance> {
        for (const auto& i : qtr::InstanceCounter::shared().instances())
            if (i.id == id) return i;
        return std::nullopt;
    };
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->name, "TextShowingLayer");
    layer.reset();
    EXPECT_FALSE(record());
}

TEST(RenderedStreamLayer, ThrowingSetupIsLoggedAndTheLayerStaysUsable) {
    qtr::testing::LogCapture log("rendering", qtr::log::Level::error);
    auto layer = RenderedStreamLayer::make<FailingSetupLayer>("broken");
    EXPECT_EQ(layer->name(), "broken");
    EXPECT_EQ(log.count("Failed to setup content layer: badRenderer"), 1u);
    EXPECT_NO_THROW(layer->setCaptureFrame(frameOf(8, 1, Rect(0, 0, 8, 8)), RectWithBacking::empty(), false));
}

TEST(RenderedStreamLayer, CropAndClipNormalisation) {
    RoundingGuard restore;
    struct Case {
        const char* what;
        int pixels;
        double scale;
        Rect frameClip;
        RectWithBacking crop;
        bool widthMultiple;
        std::int64_t multiple;
        Rect expected;
    } cases[] = {
        {"infinite crop: the frame's whole clip", 1000, 1, Rect(0, 0, 1000, 1000), RectWithBacking::empty(), false, 32,
         Rect(0, 0, 1, 1)},
        {"infinite crop: the frame's partial clip", 1000, 1, Rect(100, 200, 500, 400), RectWithBacking::empty(), false,
         32, Rect(0.1, 0.4, 0.5, 0.4)},
        {"quadrant-4 crop off the top", 1000, 1, Rect(0, 0, 1000, 1000),
         RectWithBacking(Rect(0, 100, 400, 300), 1, true), false, 32, Rect(0, 0.6, 0.4, 0.3)},
        {"quadrant-1 crop", 1000, 1, Rect(0, 0, 1000, 1000), RectWithBacking(Rect(0, 100, 400, 300), 1, false), false,
         32, Rect(0, 0.1, 0.4, 0.3)},
        {"width floored to 32", 1000, 1, Rect(0, 0, 1000, 1000), RectWithBacking(Rect(0, 0, 100, 500), 1, true), true,
         32, Rect(0, 0.5, 0.096, 0.5)},
        {"width floored to 0: the frame's clip", 1000, 1, Rect(100, 200, 500, 400),
         RectWithBacking(Rect(0, 0, 20, 500), 1, true), true, 32, Rect(0.1, 0.4, 0.5, 0.4)},
        {"multiple changed at run time", 1000, 1, Rect(0, 0, 1000, 1000),
         RectWithBacking(Rect(0, 0, 105, 1000), 1, true), true, 10, Rect(0, 0, 0.1, 1)},
        {"NaN crop: the frame's clip", 1000, 1, Rect(100, 200, 500, 400), RectWithBacking(Rect(kNaN, 0, 10, 10), 1, true),
         false, 32, Rect(0.1, 0.4, 0.5, 0.4)},
        {"negative crop: the frame's clip", 1000, 1, Rect(0, 0, 1000, 1000),
         RectWithBacking(Rect(10, 10, -5, 100), 1, true), false, 32, Rect(0, 0, 1, 1)},
        {"backing scale 2", 2000, 2, Rect(0, 0, 1000, 1000), RectWithBacking(Rect(0, 0, 500, 500), 2, true), false, 32,
         Rect(0, 0.5, 0.5, 0.5)},
    };
    for (const auto& c : cases) {
        auto layer = RenderedStreamLayer::make("l");
        layer->setMakeWidthMultipleOf(c.widthMultiple);
        RenderRounding::setRoundingMultiple(c.multiple);
        const CapturedFrame frame = frameOf(c.pixels, c.scale, c.frameClip);
        layer->setCaptureFrame(frame, c.crop, false);
        expectRect(layer->contentLayer()->contentsRect(), c.expected, c.what);
        EXPECT_EQ(shownSurface(*layer->contentLayer()), frame.surface) << c.what;
        EXPECT_TRUE(layer->hasRetainedFrame());
    }
}

TEST(RenderedStreamLayer, ContentsRectMovesOnlyBeyondTheTolerance) {
    qtr::testing::LogCapture log("rendering", qtr::log::Level::info);
    auto layer = RenderedStreamLayer::make("l");
    const auto frame = frameOf(1000, 1, Rect(0, 0, 1000, 1000));
    layer->setCaptureFrame(frame, RectWithBacking(Rect(5, 0, 1000, 1000), 1, true), false);  // 0.005
    expectRect(layer->contentLayer()->contentsRect(), Rect(0, 0, 1, 1));
    EXPECT_EQ(log.count("Setting contentsRect"), 0u);
    layer->setCaptureFrame(frame, RectWithBacking(Rect(20, 0, 1000, 1000), 1, true), false);  // 0.02
    expectRect(layer->contentLayer()->contentsRect(), Rect(0.02, 0, 1, 1));
    EXPECT_EQ(log.count("Setting contentsRect to " + Rect(0.02, 0, 1, 1).descriptionWithAccuracy(2) +
                        " from: " + Rect(0, 0, 1, 1).descriptionWithAccuracy(2) + ")"),
              1u);
}

TEST(RenderedStreamLayer, TextFramesGoToTextAcceptingLayers) {
    auto layer = RenderedStreamLayer::make<TextShowingLayer>("text");
    const auto picture = frameOf(16, 1, Rect(0, 0, 16, 16));
    layer->setCaptureFrame(picture, RectWithBacking::empty(), false);
    layer->setCaptureFrameNoAnimation(CapturedFrame(std::string("hello")), RectWithBacking::empty());
    EXPECT_EQ(layer->texts, std::vector<std::string>{"hello"});
    EXPECT_EQ(shownSurface(*layer->contentLayer()), picture.surface) << "the previous picture stays";
}

TEST(RenderedStreamLayer, ZPositionRule) {
    auto layer = RenderedStreamLayer::make("z");
    layer->setZPosition(5);
    EXPECT_DOUBLE_EQ(layer->zPosition(), 5);
    EXPECT_DOUBLE_EQ(layer->backOfContentLayer()->zPosition(), 0);
    EXPECT_DOUBLE_EQ(layer->contentLayer()->zPosition(), 1);

    auto fill = Layer::make();
    layer->replaceBackOfContentLayer(fill, false);
    EXPECT_EQ(layer->backOfContentLayer(), fill);
    EXPECT_EQ(fill->name(), "backOfOfContentLayer");
    EXPECT_EQ(layer->sublayers().size(), 2u) << "the old back layer is gone";
    layer->setZPosition(2);
    EXPECT_DOUBLE_EQ(fill->zPosition(), 0);
    EXPECT_DOUBLE_EQ(layer->contentLayer()->zPosition(), 1);
}

TEST(RenderedStreamLayer, SublayersCoverTheBounds) {
    auto layer = RenderedStreamLayer::make("cover");
    layer->setFrame(Rect(40, 50, 300, 200));
    layer->layoutIfNeeded();
    for (const auto& sub : {qtr::platform::LayerRef(layer->contentLayer()), layer->backOfContentLayer()}) {
        expectRect(sub->frame(), Rect(0, 0, 300, 200), *sub->name());
    }
}

TEST(RenderedStreamLayer, TearDown) {
    auto parent = Layer::make("parent");
    auto layer = RenderedStreamLayer::make("gone");
    parent->addSublayer(layer);
    layer->setContents(PixelBuffer::create(2, 2));
    layer->backOfContentLayer()->setContents(PixelBuffer::create(2, 2));
    layer->setCaptureFrame(frameOf(8, 1, Rect(0, 0, 8, 8)), RectWithBacking::empty(), false);

    layer->removeFromSuperlayer();
    EXPECT_FALSE(layer->superlayer());
    EXPECT_FALSE(shownSurface(*layer));
    EXPECT_FALSE(shownSurface(*layer->contentLayer()));
    EXPECT_FALSE(shownSurface(*layer->backOfContentLayer()));
    EXPECT_TRUE(layer->hasRetainedFrame()) << "removal keeps the frame";

    parent->addSublayer(layer);
    layer->setCaptureFrame(frameOf(8, 1, Rect(0, 0, 8, 8)), RectWithBacking::empty(), false);
    const auto back = layer->backOfContentLayer();
    const auto content = layer->contentLayer();
    layer->cleanupLayerAndMasking(false);
    EXPECT_FALSE(layer->superlayer());
    EXPECT_FALSE(content->superlayer());
    EXPECT_FALSE(back->superlayer());
    EXPECT_FALSE(shownSurface(*content));
    EXPECT_FALSE(layer->hasRetainedFrame());
    EXPECT_TRUE(parent->sublayers().empty());
}

TEST(RenderedStreamLayer, ClearEverythingReachesNestedStreamLayers) {
    auto outer = Layer::make("outer");
    auto inner = RenderedStreamLayer::make("inner");
    outer->addSublayer(inner);
    inner->setCaptureFrame(frameOf(8, 1, Rect(0, 0, 8, 8)), RectWithBacking::empty(), false);
    qtr::clearEverything(*outer, false);
    EXPECT_FALSE(inner->hasRetainedFrame()) << "the override ran for the nested layer";
    EXPECT_TRUE(outer->sublayers().empty());
    EXPECT_TRUE(inner->sublayers().empty());
}

TEST(RenderedStreamLayer, ReleaseLogsUnlessTheNameIsEmpty) {
    qtr::testing::LogCapture log("rendering", qtr::log::Level::info);
    RenderedStreamLayer::make("camera").reset();
    RenderedStreamLayer::make("").reset();
    {
        auto unnamed = RenderedStreamLayer::make("x");
        unnamed->setName(std::nullopt);
    }
    EXPECT_EQ(log.count("RenderedStreamLayer Optional(\"camera\") is going away"), 1u);
    EXPECT_EQ(log.count("RenderedStreamLayer nil is going away"), 1u);
    EXPECT_EQ(log.count("is going away"), 2u);
}

TEST(RenderedStreamLayer, PlacedByTheComposition) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    auto store = qtr::Layout3TransformsStore::make();
    auto composition = qtr::LayerBasedComposition3::make("preset", store);
    auto layer = RenderedStreamLayer::make("screen");
    qtr::testing::runOnMain(*main, store->add("screen", qtr::ResponsiveLayerLayout3Transform(Size{1920, 1080}, 0.5, 0.5)));
    qtr::testing::runOnMain(*main, composition->resizeTo({1920, 1080}, false, false));
    main->post([&] {
        composition->addLayer(layer);
        composition->doLayoutSublayersOfRootLayer();
    });
    main->runUntilIdle();
    expectRect(layer->frame(), Rect(480, 270, 960, 540));
    expectRect(layer->contentLayer()->frame(), Rect(0, 0, 960, 540));
    expectRect(layer->backOfContentLayer()->frame(), Rect(0, 0, 960, 540));
    qtr::setMainQueue(nullptr);
}

TEST(RenderRounding, WidthsFloorToTheMultiple) {
    RoundingGuard restore;
    EXPECT_EQ(RenderRounding::roundingMultiple(), 32);
    struct Case { std::int64_t multiple; double width, floored; } cases[] = {
        {32, 1920, 1920}, {32, 1000, 992}, {32, 100, 96}, {32, 31.9, 0}, {32, 1919.5, 1888},
        {16, 1000, 992}, {10, 105, 100},
        {0, 1000.5, 1000}, {-8, 7.5, 7},  // a multiple below 1 means no rounding, never a division by zero
    };
    for (const auto& c : cases) {
        RenderRounding::setRoundingMultiple(c.multiple);
        EXPECT_DOUBLE_EQ(RenderRounding::floorToMultiple(c.width), c.floored) << c.multiple << " " << c.width;
    }
}
