#include <gtest/gtest.h>

#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"

namespace dovovo {
namespace {

using qtr::Alignment;
using H = qtr::HorizontalAlignment;
using V = qtr::VerticalAlignment;

class UIStateTest : public testing::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        views = std::make_shared<testing::FixedViewSizes>();
    }
    std::shared_ptr<testing::FixedViewSizes> views;
    Preset preset{"Main"};
    PresetLayer layer = testing::makeLayer("L", InputSpecificationState(LayerType::image()));
};

TEST_F(UIStateTest, ViewFrameFromTheServiceMovedByTheDrag) {
    views->frames[layer.id] = qtr::Rect(100, 50, 200, 100);
    PresetLayerUIState ui;
    ui.realtimeTranslation = {10, -5};
    ui.midpointOffsetSwiftUIAtStartOfDrag = {7, 7};
    auto frame = ui.determineViewFrame(preset, layer, false, qtr::Size{1000, 600}, views.get());
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, qtr::Rect(110, 45, 200, 100));
    EXPECT_EQ(ui.viewFrame, qtr::Rect(110, 45, 200, 100));
    EXPECT_EQ(ui.midpointOffset, (qtr::Point{-290, -205}));
    EXPECT_EQ(ui.midpointOffsetSwiftUI, (qtr::Point{-290, 205}));
    EXPECT_EQ(ui.midpointOffsetSwiftUIAtStartOfDrag, (qtr::Point{7, 7}));  // not a drag start
    ui.determineViewFrame(preset, layer, true, qtr::Size{1000, 600}, views.get());
    EXPECT_EQ(ui.midpointOffsetSwiftUIAtStartOfDrag, ui.midpointOffsetSwiftUI);
}

TEST_F(UIStateTest, DuringAResizeTheServiceIsNotAsked) {
    views->frames[layer.id] = qtr::Rect(0, 0, 50, 50);
    PresetLayerUIState ui;
    ui.viewFrame = qtr::Rect(10, 10, 100, 100);
    ui.isInResize = true;
    ui.realtimeTranslation = {5, 5};
    ui.determineViewFrame(preset, layer, false, qtr::Size{400, 400}, views.get());
    EXPECT_EQ(views->asked, 0);
    EXPECT_EQ(ui.viewFrame, qtr::Rect(15, 15, 100, 100));
}

TEST_F(UIStateTest, NoFrameLeavesTheRecordAsItWas) {
    PresetLayerUIState ui;
    ui.viewFrame = qtr::Rect(1, 2, 3, 4);
    const auto before = ui;
    EXPECT_FALSE(ui.determineViewFrame(preset, layer, true, qtr::Size{400, 400}, views.get()));  // the service has no frame
    EXPECT_EQ(ui, before);
    EXPECT_FALSE(ui.determineViewFrame(preset, layer, true, qtr::Size{400, 400}, nullptr));  // and no service at all
    EXPECT_EQ(ui, before);
    // A zero canvas is no fault: the offsets are taken from its zero midpoint.
    views->frames[layer.id] = qtr::Rect(0, 0, 10, 10);
    ASSERT_TRUE(ui.determineViewFrame(preset, layer, true, qtr::Size{0, 0}, views.get()));
    EXPECT_EQ(ui.midpointOffset, (qtr::Point{5, 5}));
}

TEST_F(UIStateTest, ResizeScale) {
    struct Case {
        Alignment alignment;
        qtr::Size start;
        qtr::Size translation;
        bool keepAspect;
        qtr::Size scale;
    } cases[] = {
        {{H::leading, V::top}, {200, 100}, {50, -20}, false, {1.25, 0.8}},
        {{H::leading, V::top}, {200, 100}, {50, -20}, true, {1.25, 1.25}},
        {{H::trailing, V::bottom}, {200, 100}, {50, -20}, false, {0.75, 1.2}},
        {{H::center, V::center}, {200, 100}, {50, -20}, false, {1, 1}},
        {{H::leading, V::top}, {200, 100}, {-400, 0}, false, {-1, 1}},  // no clamp
        {{H::leading, V::top}, {0, 0}, {50, 50}, false, {0.0001, 0.0001}},
        {{H::leading, V::top}, {0, 100}, {50, 50}, false, {1, 1.5}},  // one empty side keeps 1
    };
    for (const auto& c : cases) {
        PresetLayerUIState ui;
        ui.viewFrame = qtr::Rect(0, 0, c.start);
        ui.startRealtimeResize({0, 0}, c.alignment);
        EXPECT_TRUE(ui.isInResize);
        EXPECT_EQ(ui.viewAtStartOfResize, ui.viewFrame);
        ui.updateRealtimeResize(c.translation, c.keepAspect);
        EXPECT_EQ(ui.resizeScale, c.scale) << c.alignment.explain() << " " << c.translation.width;
        EXPECT_TRUE(ui.isInResize);
    }
}

TEST_F(UIStateTest, FinishedResizeKeepsTheNamedCornerInPlace) {
    struct Case {
        Alignment alignment;
        qtr::Size translation;
        qtr::Point offset;
    } cases[] = {
        {{H::leading, V::top}, {50, 25}, {25, -12.5}},     // the worked example: 200 x 100 to 1.25
        {{H::leading, V::center}, {50, 0}, {25, 0}},       // vertical sign 0: no vertical move
        {{H::trailing, V::bottom}, {-50, -25}, {-25, 12.5}},
    };
    for (const auto& c : cases) {
        PresetLayerUIState ui;
        ui.viewFrame = qtr::Rect(0, 0, 200, 100);
        ui.startRealtimeResize({0, 0}, c.alignment);
        const auto [offset, scale] = ui.endRealtimeResize(c.translation, false);
        EXPECT_FALSE(ui.isInResize);
        EXPECT_EQ(scale, ui.resizeScale);
        EXPECT_EQ(offset, c.offset) << c.alignment.explain();
    }
    PresetLayerUIState zero;
    zero.startRealtimeResize({0, 0}, {H::leading, V::top});
    const auto [offset, scale] = zero.endRealtimeResize({10, 10}, true);
    EXPECT_FALSE(zero.isInResize);
    EXPECT_EQ(scale, (qtr::Size{0.0001, 0.0001}));
    EXPECT_EQ(offset, (qtr::Point{0, 0}));
}

TEST_F(UIStateTest, EqualityCoversEveryField) {
    PresetLayerUIState a;
    auto b = a;
    EXPECT_EQ(a, b);
    b.isInDrag = true;
    EXPECT_NE(a, b);
    b = a;
    b.viewSizeInPoints = {1, 1};
    EXPECT_NE(a, b);
    b = a;
    b.resizeAlignment = {H::leading, V::top};
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace dovovo
