#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "GeometryExpectations.h"

#include "QTRVideo2/Layout3/LayoutFitting.h"
#include "QTRVideo2/Layout3/RectWithBacking.h"
#include "QTRVideo2/Layout3/SizersAndPositioners.h"

using qtr::EdgeBoundPositioner;
using qtr::FixedSizing;
using qtr::RectWithBacking;
using qtr::RelativePositioner;
using qtr::RelativeSizer;
using qtr::SizerAndPositioner;
using qtr::layout::Json;
using qtr::layout::Point;
using qtr::layout::Rect;
using qtr::layout::Size;
using Edges = qtr::EdgeBoundPositioner::Edges;
using qtr::testing::expectPoint;
using qtr::testing::expectRect;
using qtr::testing::expectSize;


TEST(RectWithBacking, PixelsAndPoints) {
    auto r = RectWithBacking::fromPixels(Rect(0, 0, 3840, 2160), 2, true);
    expectRect(r.rectInPoints, Rect(0, 0, 1920, 1080));
    expectRect(r.rectInPixels(), Rect(0, 0, 3840, 2160));
    EXPECT_TRUE(r.isInQuadrant4);

    auto zeroScale = RectWithBacking::fromPixels(Rect(0, 0, 100, 100), 0, false);
    EXPECT_TRUE(zeroScale.isEmpty());
    EXPECT_NO_THROW((void)zeroScale.toJson());
}

TEST(RectWithBacking, EmptinessAndEquality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(RectWithBacking::empty().isEmpty());
    EXPECT_TRUE(RectWithBacking::zero().isEmpty());
    EXPECT_FALSE(RectWithBacking::empty() == RectWithBacking::zero()) << "the infinite rect is not empty for CG";

    struct Case { RectWithBacking a, b; bool equal; } cases[] = {
        {RectWithBacking::zero(), RectWithBacking(Rect(5, 5, 0, 10), 2, false), true},
        {RectWithBacking::zero(), RectWithBacking(qtr::layout::Rect::null(), 3, true), true},
        {RectWithBacking(Rect(10, 10, 100, 100), 1, false), RectWithBacking(Rect(10, 10, 100, 100), 2, false), false},
        {RectWithBacking(Rect(10, 10, 100, 100), 1, false), RectWithBacking(Rect(10, 10, 100, 100), 1, true), false},
        {RectWithBacking(Rect(10, 10, 100, 100), 1, false), RectWithBacking(Rect(110, 110, -100, -100), 1, false), true},
        {RectWithBacking::empty(), RectWithBacking::empty(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " vs " << c.b.description();

    EXPECT_TRUE(RectWithBacking(Rect(nan, 0, 10, 10), 1, false).isEmpty());
    EXPECT_TRUE(RectWithBacking(Rect(0, 0, std::numeric_limits<double>::infinity(), 10), 1, false).isEmpty());
    EXPECT_FALSE(RectWithBacking(Rect(0, 0, 10, 10), 1, false).isEmpty());
}

TEST(RectWithBacking, Description) {
    const std::string zero = RectWithBacking::zero().description();
    EXPECT_EQ(zero, "RectWithBacking: pts: (0x0, 0x0), pixels: (0x0, 0x0), scale: 1.00, quad4: true)");
    EXPECT_EQ(RectWithBacking(Rect(10, 20, 100, 50), 2, false).description(),
              "RectWithBacking: pts: (10x20, 100x50), pixels: (20x40, 200x100), scale: 2.00, quad4: false)");
}

TEST(RectWithBacking, JsonRoundTripAndBadInput) {
    RectWithBacking r(Rect(10, 20, 100, 50), 2, false);
    const Json j = r.toJson();
    EXPECT_EQ(j.dump(), R"({"rectInPoints":[[10.0,20.0],[100.0,50.0]],"isInQuadrant4":false,"backingScale":2.0})");
    EXPECT_TRUE(RectWithBacking::fromJson(j) == r);

    // The infinite rectangle (the "whole source" crop) is finite numbers and survives.
    const auto emptyBack = RectWithBacking::fromJson(Json::parse(RectWithBacking::empty().toJson().dump()));
    EXPECT_EQ(emptyBack.rectInPoints, qtr::layout::Rect::infinite());
    // The null rectangle cannot be written as numbers; it is stored as an equal empty value.
    RectWithBacking nullCrop(qtr::layout::Rect::null(), 1, true);
    EXPECT_TRUE(RectWithBacking::fromJson(Json::parse(nullCrop.toJson().dump())) == nullCrop);
    EXPECT_THROW((void)RectWithBacking(Rect(std::nan(""), 0, 1, 1), 1, true).toJson(), qtr::layout::JsonWriteError);

    for (const char* key : {"rectInPoints", "isInQuadrant4", "backingScale"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(RectWithBacking::fromJson(missing), qtr::layout::JsonReadError) << key;
    }
    struct Bad { const char* key; Json value; } bad[] = {
        {"rectInPoints", Json::array({10, 20, 100, 50})},
        {"rectInPoints", Json::array({Json::array({10, 20}), Json::array({100})})},
        {"isInQuadrant4", 1},
        {"backingScale", "2"},
        {"backingScale", std::numeric_limits<double>::infinity()},
    };
    for (const auto& b : bad) {
        Json changed = j;
        changed[b.key] = b.value;
        EXPECT_THROW(RectWithBacking::fromJson(changed), qtr::layout::JsonReadError) << b.key;
    }
}

TEST(Positioners, WorkedExamples) {
    const qtr::layout::EdgeInsets padding{10, 20, 30, 40};  // top, left, bottom, right
    struct Case { Edges edges; Point origin; } cases[] = {
        {Edges::bottomRight, {860, 30}}, {Edges::topLeft, {20, 440}}, {Edges::center, {450, 225}},
        {Edges::defaultEdges, {450, 225}}, {Edges::top, {450, 440}}, {Edges::topRight, {860, 440}},
        {Edges::right, {860, 225}}, {Edges::bottom, {450, 30}}, {Edges::bottomLeft, {20, 30}},
        {Edges::left, {20, 225}},
    };
    for (const auto& c : cases) {
        const Point o = EdgeBoundPositioner(padding, c.edges).originFor({100, 50}, {1000, 500});
        EXPECT_DOUBLE_EQ(o.x, c.origin.x) << static_cast<int>(c.edges);
        EXPECT_DOUBLE_EQ(o.y, c.origin.y) << static_cast<int>(c.edges);
    }
    const Point corner = RelativePositioner(Point{1, 1}, Point{1, 1}).originFor({100, 50}, {1000, 500});
    EXPECT_DOUBLE_EQ(corner.x, 900);
    EXPECT_DOUBLE_EQ(corner.y, 450);
    expectRect(RelativePositioner(0.5, Point{0.5, 0.5}).relativeTo({1000, 500}), Rect(250, 125, 500, 250));
}

TEST(Sizers, FramesForSource) {
    SizerAndPositioner sp(std::make_shared<RelativeSizer>(0.5), std::make_shared<EdgeBoundPositioner>(Edges::center));
    expectRect(sp.frameForSource({1000, 500}), Rect(250, 125, 500, 250));
    expectRect(SizerAndPositioner().frameForSource({1000, 500}), Rect(0, 0, 1000, 500));
    expectRect(FixedSizing(320, 240).destSizeForSource({1, 1}), Rect(0, 0, 320, 240));
    expectRect(FixedSizing::withAspectRatio(320, 2).destSizeForSource({}), Rect(0, 0, 320, 160));
    expectRect(FixedSizing::withAspectRatio(320, 0).destSizeForSource({}), Rect(0, 0, 320, 0));
    expectRect(RelativeSizer(2).destSizeForSource({-10, 20}), Rect(0, 0, 20, 40));
}

TEST(Fitting, UniformScaleAndCentring) {
    struct Fit { Size from, to; double scale; } fits[] = {
        {{1920, 1080}, {1280, 720}, 2.0 / 3.0}, {{1920, 1080}, {1920, 800}, 1.0}, {{100, 100}, {300, 200}, 2.0},
        {{0, 0}, {640, 480}, 1.0}, {{640, 480}, {0, 0}, 1.0}, {{1920, 1080}, {3840, 1080}, 1.0},
    };
    for (const auto& f : fits) {
        EXPECT_NEAR(qtr::layout::linearScaleNeededToFitSource(f.from, f.to), f.scale, 1e-12)
            << f.from.width << "x" << f.from.height << " -> " << f.to.width << "x" << f.to.height;
    }
    struct Centre { Size from, to; Point offset; } centres[] = {
        {{100, 100}, {200, 100}, {50, 0}}, {{200, 100}, {100, 100}, {0, 0}}, {{100, 100}, {100, 300}, {0, 100}},
        {{0, 0}, {100, 100}, {0, 0}},
    };
    for (const auto& c : centres) {
        const Point o = qtr::layout::offsetToCenter(c.from, c.to);
        EXPECT_DOUBLE_EQ(o.x, c.offset.x);
        EXPECT_DOUBLE_EQ(o.y, c.offset.y);
    }
}
