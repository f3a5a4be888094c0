#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"
#include "QTRVideo2/AreaSelection/SelectionAreaState.h"
#include "QTRVideo2/Layout3/tests/MainQueueFixture.h"
#include "platform/screens/ScreenSource.h"

namespace qtr {
namespace {

using H = HorizontalAlignment;
using V = VerticalAlignment;

// A 1440x900 screen at the global origin, 2 pixels per point.
Screen screen1440(double scale = 1.0) { return Screen(70, "Main", Rect(0, 0, 1440, 900), scale, 0, 0, 0, 0); }

class SelectionState : public testing::MainQueueTest {
protected:
    void adopt(Rect r, double scale = 1.0) {
        Selection s;
        s.screen = screen1440(scale);
        s.rect = RectWithBacking(r, scale, false);
        state.setupFromWorkingSelection(s);
    }
    void advance(double seconds) {
        clock->advance(Nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
        main->runUntilIdle();
    }
    std::shared_ptr<rx::VirtualTimeScheduler> clock = std::make_shared<rx::VirtualTimeScheduler>();
    SelectionAreaState state{clock};
};

// The first selection is 800x480 in the middle of the first display, and never reaches past
// the display's edges on a smaller one.
TEST(StartingSelection, IsCentredOnTheFirstDisplayAndFitsIt) {
    struct Case {
        int width, height;
        Rect expected;
    };
    const std::vector<Case> cases{{1440, 900, Rect(320, 210, 800, 480)},
                                  {640, 400, Rect(0, 0, 640, 400)},
                                  {700, 1000, Rect(0, 260, 700, 480)}};
    for (const auto& c : cases) {
        platform::DisplayRecord display;
        display.displayID = 70;
        display.outputName = "OUT-70";
        display.bounds = {0, 0, c.width, c.height};
        display.primary = true;
        Screen::setScreenSource(std::make_shared<platform::FakeScreenSource>(std::vector<platform::DisplayRecord>{display}));
        const Selection s = Selection::mainScreenForTesting();
        ASSERT_TRUE(s.screen) << c.width << "x" << c.height;
        EXPECT_EQ(s.rect.rectInPoints, c.expected) << c.width << "x" << c.height;
    }
    Screen::setScreenSource(nullptr);
}

TEST_F(SelectionState, AdoptingWithinOnePointKeepsTheFrameQuietly) {
    adopt({100, 100, 200, 100}, 2.0);
    EXPECT_EQ(state.pointsToPixelsScaling(), 2.0);
    EXPECT_EQ(state.parentContainerFrame(), Rect(0, 0, 1440, 900));
    int frames = 0;
    auto sub = state.viewFramePublisher().sink([&](const Rect&) { ++frames; });
    frames = 0;
    adopt({101, 100.5, 199, 101});
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(state.viewFrame(), Rect(100, 100, 200, 100));
    adopt({101.5, 100, 200, 100});
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(state.viewFrame(), Rect(101.5, 100, 200, 100));

    Selection none;  // no screen: the container is zeroed, nothing else moves
    none.rect = RectWithBacking(Rect(5, 5, 5, 5), 1, false);
    state.setupFromWorkingSelection(none);
    EXPECT_EQ(state.parentContainerFrame(), Rect(0, 0, 0, 0));
    EXPECT_EQ(state.viewFrame(), Rect(101.5, 100, 200, 100));
}

TEST_F(SelectionState, DragsAreClampedToTheScreen) {
    struct Case {
        Rect start;
        Size dragViewOffset;  // y down
        Rect end;
    };
    for (const Case& c : {
             Case{{100, 100, 200, 100}, {30, 40}, {130, 60, 200, 100}},         // (30, -40) in screen space
             Case{{100, 100, 200, 100}, {-500, -900}, {0, 800, 200, 100}},      // clamped to (-100, 700)
             Case{{100, 100, 200, 100}, {2000, 2000}, {1240, 0, 200, 100}},
             Case{{-100, 0, 1640, 900}, {50, 0}, {-50, 0, 1640, 900}},          // wider than the screen: valid range
         }) {
        adopt(c.start);
        state.startRealtimeTranslationDrag();
        EXPECT_TRUE(state.isInDrag());
        state.updateRealtimeTranslationDrag(c.dragViewOffset);
        EXPECT_EQ(state.viewFrame(), c.start) << "the frame stays while dragging";
        state.endRealtimeTranslationDrag();
        EXPECT_FALSE(state.isInDrag());
        EXPECT_EQ(state.viewFrame(), c.end) << c.start.descriptionWithAccuracy(0);
        EXPECT_EQ(state.realtimeMidpointOffsetSwiftUI().width, state.midpointOffsetSwiftUI().x);
        EXPECT_EQ(state.realtimeMidpointOffsetSwiftUI().height, state.midpointOffsetSwiftUI().y);
    }
    adopt({100, 100, 200, 100});
    state.startRealtimeTranslationDrag();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    state.updateRealtimeTranslationDrag({10, 0});
    state.updateRealtimeTranslationDrag({nan, 5});  // ignored
    state.endRealtimeTranslationDrag();
    EXPECT_EQ(state.viewFrame(), Rect(110, 100, 200, 100));
}

TEST_F(SelectionState, ResizesByAnchor) {
    struct Case {
        Alignment anchor;
        Size translation;
        bool aspect;
        Size liveScale;
        Rect end;
    };
    const Rect start(100, 100, 200, 100);
    for (const Case& c : {
             Case{{H::leading, V::top}, {50, 20}, false, {1.25, 1.2}, {100, 80, 250, 120}},
             Case{{H::leading, V::top}, {50, 20}, true, {1.25, 1.25}, {100, 75, 250, 125}},
             Case{{H::center, V::bottom}, {50, -20}, false, {1, 1.2}, {100, 100, 200, 120}},   // height only
             Case{{H::trailing, V::center}, {-50, 30}, false, {1.25, 1}, {50, 100, 250, 100}}, // width and x only
             // Past the opposite side: the end is empty, not inverted.
             Case{{H::leading, V::top}, {-300, 0}, false, {-0.5, 1}, {100, 100, 0, 100}},
         }) {
        adopt(start);
        state.startRealtimeResize(UnitPoint{0, 0}, c.anchor);
        EXPECT_TRUE(state.isInResize());
        state.updateRealtimeResize(c.translation, c.aspect);
        EXPECT_EQ(state.resizeScale(), c.liveScale) << c.anchor.explain();
        EXPECT_EQ(state.viewFrame(), start);
        state.updateRealtimeResize(c.translation, c.aspect);
        state.endRealtimeResize(c.translation, c.aspect);
        EXPECT_FALSE(state.isInResize());
        EXPECT_EQ(state.viewFrame().origin, c.end.origin) << c.anchor.explain();
        EXPECT_EQ(state.viewFrame().size, c.end.size) << c.anchor.explain();
    }
    EXPECT_TRUE(state.isViewEmpty()) << "the inverted resize leaves an empty frame";
    adopt({0, 0, 0, 0});
    state.startRealtimeResize(UnitPoint{}, {H::leading, V::top});
    state.updateRealtimeResize({10, 10}, false);
    EXPECT_EQ(state.resizeScale(), Size(0.0001, 0.0001));
}

TEST_F(SelectionState, ResizeOffsetKeepsTheAnchor) {
    adopt({100, 100, 200, 100});
    struct Case {
        Alignment anchor;
        Size offset;  // S = 200x100, scale 1.5: (S - S') / 2 = (-50, -25)
    };
    for (const Case& c : {Case{{H::leading, V::top}, {50, 25}}, Case{{H::center, V::top}, {0, 25}},
                          Case{{H::trailing, V::top}, {-50, 25}}, Case{{H::leading, V::center}, {50, 0}},
                          Case{{H::leading, V::bottom}, {50, -25}}, Case{{H::trailing, V::bottom}, {-50, -25}}}) {
        state.startRealtimeResize(UnitPoint{}, c.anchor);
        state.setRealtimeTranslationValue({0, 0});
        // Translation chosen so that both factors are 1.5 for the anchor's modifier.
        const Size m = c.anchor.translationModifier();
        state.updateRealtimeResize({m.width != 0 ? 100 / m.width : 0, m.height != 0 ? 50 / m.height : 0}, false);
        EXPECT_EQ(state.swiftUIOffsetForResize(), c.offset) << c.anchor.explain();
    }
}

TEST_F(SelectionState, WarningLastsThreeSecondsAfterItWasLastSet) {
    state.setWarning("Crop area cannot be empty");
    advance(2.0);
    state.setWarning("Crop area cannot be empty");
    advance(2.5);
    EXPECT_EQ(state.warning(), "Crop area cannot be empty");
    advance(0.6);
    EXPECT_EQ(state.warning(), "");
}

TEST(SelectionValue, MainScreenTestingRectAndCrop) {
    const Screen s = screen1440(2.0);
    const Selection whole = Selection::forScreen(s);
    EXPECT_EQ(whole.rect.rectInPoints, Rect(0, 0, 1440, 900));
    EXPECT_EQ(whole.rect.backingScale, 2.0);
    EXPECT_FALSE(whole.rect.isInQuadrant4);
    EXPECT_EQ(Selection().description().rfind("Selection(screen: n/a, rect: ", 0), 0u);

    Selection picked;
    picked.screen = s;
    picked.rect = RectWithBacking(Rect(100, 100, 800, 600), 2.0, true);
    const QUuid owner = QUuid::createUuid();
    const CropAreaState crop(picked, owner, layout::Size{1920, 1080},
                             ResponsiveLayerLayout3Transform(layout::Size{0, 0}, 1, 1));
    EXPECT_TRUE(crop.isSetCropAreaRequest());
    EXPECT_TRUE(crop.isCropAreaDeletable());
    EXPECT_FALSE(crop.isDeleteRequest());
    EXPECT_FALSE(crop.cropRect.isInQuadrant4);
    EXPECT_EQ(crop.cropRect.rectInPoints, Rect(100, 100, 800, 600));
    EXPECT_EQ(crop.cropRect.backingScale, 2.0);
    EXPECT_EQ(crop.ownerID, owner);
}

}  // namespace
}  // namespace qtr
