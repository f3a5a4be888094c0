#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "QTRShared2/Extensions/JSONBase64.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"

using qtr::CropAreaState;
using qtr::RectWithBacking;
using qtr::ResponsiveLayerLayout3Transform;
using qtr::layout::Rect;
using qtr::layout::Size;

namespace {
const QUuid kOwner = QUuid::fromString(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD"));
ResponsiveLayerLayout3Transform transform() { return ResponsiveLayerLayout3Transform(Size{640, 360}, 1, 1); }
}  // namespace

TEST(CropAreaState, DefaultIsNoCropAndNoRequest) {
    CropAreaState s;
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.isSetCropAreaRequest());
    EXPECT_FALSE(s.isCropAreaDeletable());
    EXPECT_FALSE(s.isDeleteRequest());
    EXPECT_TRUE(s.description().ends_with(", originalSize: n/a. owner: nil")) << s.description();
}

TEST(CropAreaState, RequestPredicates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Rect rect;
        Size canvas;
        bool set, remove;
    } cases[] = {
        {Rect(100, 100, 800, 600), Size{1920, 1080}, true, false},
        {Rect(100, 100, 800, 600), Size{0, 0}, false, false},
        {Rect(100, 100, 800, 600), Size{0, 5}, true, false},  // 0 x 5 is not zero
        {Rect(100, 100, 0, 600), Size{1920, 1080}, false, true},
        {Rect(nan, 100, 800, 600), Size{1920, 1080}, false, true},
        {Rect::infinite(), Size{1920, 1080}, false, true},
    };
    for (const auto& c : cases) {
        CropAreaState s(RectWithBacking(c.rect, 2, true), kOwner, c.canvas, transform());
        EXPECT_EQ(s.isSetCropAreaRequest(), c.set) << s.description();
        EXPECT_EQ(s.isCropAreaDeletable(), c.set);
        EXPECT_EQ(s.isDeleteRequest(), c.remove) << s.description();
        EXPECT_FALSE(s.cropRect.isInQuadrant4);  // a selection is always stored bottom-left
    }
}

TEST(CropAreaState, DeleteRequestSurvivesJSON) {
    auto s = CropAreaState::deleteAndRevertTo(Size{1920, 1080}, kOwner, transform());
    ASSERT_TRUE(s.isDeleteRequest());
    auto text = s.base64JSON();
    ASSERT_TRUE(text);
    auto back = CropAreaState::fromBase64JSON(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    EXPECT_TRUE(back->isDeleteRequest());
    const auto json = s.toJson();
    EXPECT_EQ(json.begin().key(), "cropRect");
    EXPECT_EQ(json["ownerID"], "0A1B2C3D-0000-4000-8000-00000000ABCD");
}

TEST(CropAreaState, DecodingFailures) {
    auto good = CropAreaState(RectWithBacking(Rect(0, 0, 10, 10), 1, false), kOwner, Size{100, 100}, transform()).toJson();
    auto withoutOwner = good;
    withoutOwner.erase("ownerID");
    EXPECT_FALSE(CropAreaState::fromJson(withoutOwner).ownerID.has_value());
    for (const char* key : {"cropRect", "originalOwnerTransform", "originalCanvasSize"}) {
        auto bad = good;
        bad.erase(key);
        EXPECT_THROW(CropAreaState::fromJson(bad), qtr::layout::JsonReadError) << key;
    }
    auto badOwner = good;
    badOwner["ownerID"] = "not-a-uuid";
    EXPECT_THROW(CropAreaState::fromJson(badOwner), qtr::layout::JsonReadError);
    EXPECT_FALSE(CropAreaState::fromBase64JSON("not base64!"));
    EXPECT_FALSE(CropAreaState::fromBase64JSON(qtr::base64Encode("{}")));
}

TEST(CropAreaState, EqualityTolerances) {
    CropAreaState a(RectWithBacking(Rect(0, 0, 0, 10), 1, false), kOwner, Size{100, 100}, transform());
    CropAreaState b = a;
    b.cropRect.backingScale = 3;  // both rectangles empty: the scale does not count
    EXPECT_EQ(a, b);
    CropAreaState c = a;
    c.originalOwnerTransform = ResponsiveLayerLayout3Transform(Size{640.0005, 360}, 1, 1);
    EXPECT_EQ(a, c);
    CropAreaState d = a;
    d.originalOwnerTransform = ResponsiveLayerLayout3Transform(Size{640.002, 360}, 1, 1);
    EXPECT_NE(a, d);
}
