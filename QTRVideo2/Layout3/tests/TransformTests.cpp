#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "GeometryExpectations.h"

#include "QTRVideo2/Layout3/ResizeAlignment.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3Transform.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using qtr::Alignment;
using qtr::ResponsiveLayerLayout3Transform;
using H = qtr::HorizontalAlignment;
using V = qtr::VerticalAlignment;
using qtr::layout::Json;
using qtr::layout::Point;
using qtr::layout::Rect;
using qtr::layout::Size;
using qtr::testing::expectPoint;
using qtr::testing::expectRect;
using qtr::testing::expectSize;

namespace {
bool allFinite(const ResponsiveLayerLayout3Transform& t) {
    for (double v : {t.scale().x, t.scale().y, t.offsetInPoints().x, t.offsetInPoints().y, t.initialAspectRatio(),
                     t.initialSize().width, t.initialSize().height}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}
}  // namespace

TEST(LayerTransform, HalfScaleFullHDGeometry) {
    ResponsiveLayerLayout3Transform t(Size{1920, 1080}, 0.5, 0.5);
    EXPECT_NEAR(t.initialAspectRatio(), 1920.0 / 1080.0, 1e-12);
    expectSize(t.sizeBasedOnScale(), {960, 540});
    expectRect(t.computeLayerRectForTransform({1920, 1080}), Rect(480, 270, 960, 540));
    expectPoint(t.centerPositionInCanvas({1920, 1080}), {960, 540});
}

TEST(LayerTransform, AspectRatioRule) {
    struct Case { Size size; double aspect; } cases[] = {
        {{0, 0}, 1.0}, {{0, 100}, 0.0}, {{1920, 1080}, 1920.0 / 1080.0},
        {{100, 0}, 1.0},  // a zero height would be infinite: kept storable
    };
    for (const auto& c : cases) {
        ResponsiveLayerLayout3Transform t(c.size);
        EXPECT_DOUBLE_EQ(t.initialAspectRatio(), c.aspect) << c.size.width << "x" << c.size.height;
    }
}

TEST(LayerTransform, IdentityAndDescription) {
    ResponsiveLayerLayout3Transform t(Size{640, 480});
    EXPECT_TRUE(t.isIdentity());
    t.adjustTransform(2);
    EXPECT_FALSE(t.isIdentity());
    EXPECT_TRUE(ResponsiveLayerLayout3Transform::identity().isIdentity());
    ResponsiveLayerLayout3Transform hd(Size{1920, 1080});
    EXPECT_EQ(hd.description(),
              "ResponsiveLayerLayout3Transform(offset: (0.0, 0.0), scale: (1.00, 1.00), initialSize: (1920.0, 1080.0), "
              "rot: 0.0)");
    const std::string debug = hd.debugTextFor("camera");
    EXPECT_EQ(debug.rfind("Name: camera, ID: ", 0), 0u);
    EXPECT_EQ(debug.substr(debug.size() - 6), hd.idText().substr(hd.idText().size() - 6));
}

TEST(LayerTransform, AdjustScalesScaleAndOffsetOnly) {
    qtr::testing::LogCapture log("transforms", qtr::log::Level::info);
    ResponsiveLayerLayout3Transform t(Size{400, 300});
    t.addToOffsetAndResetRealtimeDragging({100, -40});
    t.setRealtimeDragOffset({7, 8});
    t.adjustTransform(0.5);
    expectPoint(t.scale(), {0.5, 0.5});
    expectPoint(t.offsetInPoints(), {50, -20});
    expectPoint(t.realtimeOffsetInPoints(), {7, 8});
    expectSize(t.initialSize(), {400, 300});
    EXPECT_EQ(log.count(" - changing scale from (1.0000, 1.0000) -> (0.5000, 0.5000), and position from (100, -40) -> "
                        "(50, -20) for " + t.idText()),
              1u);

    t.adjustTransform(std::numeric_limits<double>::quiet_NaN());
    t.adjustTransform(std::numeric_limits<double>::infinity());
    expectPoint(t.scale(), {0.5, 0.5});
    EXPECT_TRUE(allFinite(t));
}

TEST(LayerTransform, EqualityTolerance) {
    ResponsiveLayerLayout3Transform base(Size{1000, 500});
    auto shifted = [&](double dx) {
        ResponsiveLayerLayout3Transform t(Size{1000, 500});
        t.addToOffsetAndResetRealtimeDragging({dx, 0});
        return t;
    };
    EXPECT_TRUE(base == shifted(0.0005));
    EXPECT_TRUE(base == shifted(0.001));
    EXPECT_FALSE(base == shifted(0.002));
    EXPECT_NE(base.id(), ResponsiveLayerLayout3Transform(Size{1000, 500}).id());

    ResponsiveLayerLayout3Transform resizing(Size{1000, 500});
    resizing.startRealtimeResize();
    resizing.setRealtimeResizeScale({2, 2}, {0, 0});  // signs 0: the realtime offset stays
    EXPECT_TRUE(base == resizing) << "realtime scale is not compared";
    resizing.setRealtimeResizeScale({2, 2}, {1, 1});
    EXPECT_FALSE(base == resizing) << "realtime offset is compared";
}

TEST(LayerTransform, HashIsExact) {
    ResponsiveLayerLayout3Transform a(Size{1000, 500});
    ResponsiveLayerLayout3Transform b(Size{1000, 500});
    EXPECT_EQ(a.hashValue(), b.hashValue()) << "ids are not hashed";
    ResponsiveLayerLayout3Transform negZero(Size{1000, 500});
    negZero.addToOffsetAndResetRealtimeDragging({-0.0, 0});
    EXPECT_EQ(a.hashValue(), negZero.hashValue());
    ResponsiveLayerLayout3Transform near(Size{1000, 500});
    near.addToOffsetAndResetRealtimeDragging({0.0005, 0});
    EXPECT_TRUE(a == near);
    EXPECT_NE(a.hashValue(), near.hashValue());
}

TEST(LayerTransform, ResizeGestureTopLeading) {
    ResponsiveLayerLayout3Transform t(Size{400, 300});
    const Point offsetBefore{10, 20};
    t.addToOffsetAndResetRealtimeDragging(offsetBefore);
    t.startRealtimeResize();
    expectSize(t.realtimeSizeAtStartOfResize(), {400, 300});
    const Size signs = Alignment{H::leading, V::top}.viewSignsForResizeOffset();
    t.setRealtimeResizeScale({1.5, 1.5}, signs);
    expectPoint(t.realtimeOffsetInPoints(), {100, 75});
    expectSize(t.sizeBasedOnScale(), {600, 450});
    t.endRealtimeResize({100, 75}, {1.5, 1.5});
    expectPoint(t.scale(), {1.5, 1.5});
    expectPoint(t.offsetInPoints(), {110, 95});
    expectPoint(t.realtimeScale(), {1, 1});
    expectPoint(t.realtimeOffsetInPoints(), {0, 0});
    expectSize(t.realtimeSizeAtStartOfResize(), {0, 0});
}

TEST(LayerTransform, RescaleToFitPrevious) {
    struct Case {
        Size shown, newInitial;
        double k;
    } cases[] = {
        {{800, 450}, {1000, 1000}, 0.45},   // narrower content: match heights
        {{800, 450}, {3200, 900}, 0.25},    // wider content: match widths
        {{800, 450}, {1600, 900}, 0.5},     // equal ratios: match heights
        {{800, 450}, {0, 0}, 0.00001},      // a zero new side: guarded, still storable
        {{800, 450}, {1000, 0}, 0.8},
        {{800, 450}, {0, 1000}, 0.45},
    };
    for (const auto& c : cases) {
        ResponsiveLayerLayout3Transform t(c.shown);
        t.addToOffsetAndResetRealtimeDragging({30, 40});
        t.rescaleTransformToFitPrevious(c.newInitial, {1920, 1080});
        EXPECT_NEAR(t.scale().x, c.k, 1e-12) << c.newInitial.width << "x" << c.newInitial.height;
        EXPECT_NEAR(t.scale().y, c.k, 1e-12);
        expectSize(t.initialSize(), c.newInitial);
        expectPoint(t.offsetInPoints(), {30, 40});
        EXPECT_TRUE(allFinite(t));
        EXPECT_NO_THROW((void)t.toJson());
    }
}

TEST(LayerTransform, FitToCanvasAndUniformScale) {
    ResponsiveLayerLayout3Transform zeroWidth(Size{0, 300});
    zeroWidth.addToOffsetAndResetRealtimeDragging({5, 5});
    zeroWidth.fitToCanvas({1920, 1080}, false);
    expectPoint(zeroWidth.scale(), {0.00001, 0.00001});
    expectPoint(zeroWidth.offsetInPoints(), {0, 0});

    ResponsiveLayerLayout3Transform stretch(Size{960, 270});
    stretch.fitToCanvas({1920, 1080}, false);
    expectPoint(stretch.scale(), {2, 4});
    ResponsiveLayerLayout3Transform aspect(Size{960, 270});
    aspect.fitToCanvas({1920, 1080}, true);
    expectPoint(aspect.scale(), {2, 2});

    ResponsiveLayerLayout3Transform uniform(Size{500, 100});
    uniform.setScaleToUniformFromOrigin(1.7, {1000, 500});
    expectPoint(uniform.scale(), {2, 2});
    uniform.setScaleToUniformFromOrigin(0.25, {1000, 500});
    expectPoint(uniform.scale(), {0.5, 0.5});
    uniform.setPositionToUniformFromOrigin({0.5, -0.5}, {1000, 500});
    expectPoint(uniform.offsetInPoints(), {375, -225});  // flush right and bottom

    ResponsiveLayerLayout3Transform noWidth(Size{0, 100});
    noWidth.setScaleToUniformFromOrigin(0.5, {1000, 500});
    expectPoint(noWidth.scale(), {0.00001, 0.00001});
}

TEST(LayerTransform, ForceToWidthGuardsZeroSides) {
    ResponsiveLayerLayout3Transform t(Size{1920, 1080});
    t.forceToWidth(960);
    expectPoint(t.scale(), {0.5, 0.5});
    for (Size s : {Size{0, 0}, Size{0, 100}, Size{100, 0}}) {
        ResponsiveLayerLayout3Transform z(s);
        z.forceToWidth(640);
        EXPECT_TRUE(allFinite(z)) << s.width << "x" << s.height;
        EXPECT_NO_THROW((void)z.toJson());
    }
}

TEST(LayerTransform, TakeValuesKeepsIdAndRotation) {
    Json j = Json::parse(R"({"offsetInPoints":[1,2],"scale":[1,1],"rotation":0.75,"initialSize":[10,20],
                            "initialAspectRatio":0.5})");
    ResponsiveLayerLayout3Transform target = ResponsiveLayerLayout3Transform::fromJson(j);
    const auto id = target.id();
    ResponsiveLayerLayout3Transform source(Size{640, 360}, 2, 3);
    source.addToOffsetAndResetRealtimeDragging({11, 12});
    source.startRealtimeResize();
    target.takeValuesFrom(source);
    EXPECT_EQ(target.id(), id);
    EXPECT_DOUBLE_EQ(target.rotation(), 0.75);
    expectPoint(target.scale(), {2, 3});
    expectPoint(target.offsetInPoints(), {11, 12});
    expectSize(target.initialSize(), {640, 360});
    expectSize(target.realtimeSizeAtStartOfResize(), {1280, 1080});
}

TEST(LayerTransform, JsonRoundTrip) {
    const Json stored = Json::parse(R"({"offsetInPoints":[-120.5,33.25],"scale":[0.5,0.75],"rotation":0.1,
        "initialSize":[1920,1080],"initialAspectRatio":1.5})");
    ResponsiveLayerLayout3Transform t = ResponsiveLayerLayout3Transform::fromJson(stored);
    EXPECT_DOUBLE_EQ(t.initialAspectRatio(), 1.5) << "taken unchanged, not recomputed";
    t.setRealtimeDragOffset({9, 9});
    const Json written = t.toJson();
    EXPECT_EQ(written.dump(),
              R"({"offsetInPoints":[-120.5,33.25],"scale":[0.5,0.75],"rotation":0.1,"initialSize":[1920.0,1080.0],)"
              R"("initialAspectRatio":1.5})");
    ResponsiveLayerLayout3Transform back = ResponsiveLayerLayout3Transform::fromJson(Json::parse(written.dump()));
    EXPECT_NE(back.id(), t.id());
    expectPoint(back.realtimeOffsetInPoints(), {0, 0});
    expectPoint(back.offsetInPoints(), {-120.5, 33.25});
    expectPoint(back.scale(), {0.5, 0.75});
    EXPECT_DOUBLE_EQ(back.rotation(), 0.1);

    // Through the nlohmann adapters, inside another value.
    nlohmann::json outer;
    outer["transform"] = t;
    auto again = outer["transform"].get<ResponsiveLayerLayout3Transform>();
    expectPoint(again.scale(), {0.5, 0.75});
}

TEST(LayerTransform, JsonBadInputIsAReadError) {
    const std::string good =
        R"({"offsetInPoints":[1,2],"scale":[1,1],"rotation":0,"initialSize":[10,20],"initialAspectRatio":0.5})";
    const char* keys[] = {"offsetInPoints", "scale", "rotation", "initialSize", "initialAspectRatio"};
    for (const char* key : keys) {
        Json j = Json::parse(good);
        j.erase(key);
        EXPECT_THROW(ResponsiveLayerLayout3Transform::fromJson(j), qtr::layout::JsonReadError) << "missing " << key;
    }
    struct Bad { const char* key; Json value; } bad[] = {
        {"rotation", "0"}, {"rotation", true}, {"rotation", nullptr}, {"scale", Json::array({1, 2, 3})},
        {"scale", Json::array({1})}, {"offsetInPoints", Json::array({"1", 2})},
        {"initialSize", Json::object({{"width", 1}, {"height", 2}})},
        {"initialAspectRatio", std::numeric_limits<double>::quiet_NaN()},
        {"scale", Json::array({std::numeric_limits<double>::infinity(), 1})},
    };
    for (const auto& b : bad) {
        Json j = Json::parse(good);
        j[b.key] = b.value;
        EXPECT_THROW(ResponsiveLayerLayout3Transform::fromJson(j), qtr::layout::JsonReadError)
            << b.key << " = " << b.value.dump();
    }
    EXPECT_THROW(ResponsiveLayerLayout3Transform::fromJson(Json::array()), qtr::layout::JsonReadError);
    EXPECT_FALSE(Json::accept(R"({"rotation": NaN})")) << "NaN is not JSON text";
}

TEST(LayerTransform, NonFiniteValuesAreNeverWritten) {
    ResponsiveLayerLayout3Transform t(Size{100, 100});
    t.addToOffsetAndResetRealtimeDragging({std::numeric_limits<double>::quiet_NaN(), 0});
    EXPECT_THROW((void)t.toJson(), qtr::layout::JsonWriteError);
    ResponsiveLayerLayout3Transform inf(Size{std::numeric_limits<double>::infinity(), 1});
    EXPECT_THROW((void)inf.toJson(), qtr::layout::JsonWriteError);
}

TEST(ResizeAlignment, SignsModifiersAndText) {
    struct Case {
        Alignment a;
        Size viewSigns, translation;
    } cases[] = {
        {{H::leading, V::top}, {-1, -1}, {1, 1}},      {{H::center, V::top}, {0, -1}, {0, 1}},
        {{H::trailing, V::top}, {1, -1}, {-1, 1}},     {{H::leading, V::center}, {-1, 0}, {1, 0}},
        {{H::leading, V::bottom}, {-1, 1}, {1, -1}},   {{H::trailing, V::center}, {1, 1}, {-1, 0}},
        {{H::center, V::bottom}, {1, 1}, {0, -1}},     {{H::trailing, V::bottom}, {1, 1}, {-1, -1}},
        {{H::center, V::center}, {1, 1}, {0, 0}},      {{H::leading, V::firstTextBaseline}, {1, 1}, {0, 0}},
    };
    for (const auto& c : cases) {
        expectSize(c.a.viewSignsForResizeOffset(), c.viewSigns, c.a.explain());
        expectSize(c.a.signsForResizeOffset(), {c.viewSigns.width, -c.viewSigns.height}, c.a.explain());
        expectSize(c.a.translationModifier(), c.translation, c.a.explain());
    }
    EXPECT_EQ((Alignment{H::trailing, V::top}.explain()), "h:trailing, v:top");
    EXPECT_EQ((Alignment{H::leading, V::lastTextBaseline}.explain()), "h:leading, v:lastTextBaseline");
}

TEST(ResizeAlignment, ResizeKeepsNamedEdges) {
    struct Case { Alignment a; Rect expected; } cases[] = {
        {{H::trailing, V::top}, Rect(-10, -20, 110, 120)},
        {{H::leading, V::bottom}, Rect(0, 0, 110, 120)},
        {{H::center, V::center}, Rect(0, 0, 100, 100)},
        {{H::leading, V::top}, Rect(0, -20, 110, 120)},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        expectRect(c.a.resize(Rect(0, 0, 100, 100), {10, 20}), c.expected, c.a.explain());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("with align: " + c.a.explain() + " size adjust: ", 0), 0u) << out;
    }
}
