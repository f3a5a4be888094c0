#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QColorDialog>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Views/Properties/VisualProperties.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Views/tests/PreferencesFixture.h"

namespace dovovo {
namespace {

using namespace paneltest;

PresetLayer picture(std::map<std::string, std::string> parameters = {}) {
    InputSpecificationState state(LayerType::image());
    for (const auto& [k, v] : parameters) state.setParameter(k, v);
    return makeLayer(state, 0, "Card");
}

class VisualGroups : public viewtest::PreferencesTest {};

// The slider rows under `host` (the row class has no meta-object of its own, so a cast of
// each widget finds them).
std::vector<UndoableDovovoSliderWithHeading*> sliders(QWidget& host) {
    std::vector<UndoableDovovoSliderWithHeading*> found;
    for (auto* w : host.findChildren<QWidget*>())
        if (auto* s = dynamic_cast<UndoableDovovoSliderWithHeading*>(w)) found.push_back(s);
    return found;
}

// A drag as the slider sends it: start, the values, end.
void drag(UndoableDovovoSliderWithHeading* slider, std::vector<double> values) {
    auto& b = slider->binding();
    b.editingChanged(true);
    for (double v : values) b.valueChanged(v);
    b.editingChanged(false);
}

TEST_F(VisualGroups, EverySliderStoresItsTextAsOneNamedStepPerDrag) {
    struct Case {
        const char* heading;
        std::vector<double> values;
        const char* key;
        const char* stored;
        const char* undoName;
    };
    const std::vector<Case> cases = {
        {"Opacity", {20, 50}, "opacity", "0.5", "Change Opacity"},
        {"Opacity", {150}, "opacity", "1.0", "Change Opacity"},
        {"Opacity", {-3}, "opacity", "0.0", "Change Opacity"},
        {"Border Width", {1, 3}, "borderWidth", "3.0", "Change Border Width"},
        {"Corner Radius", {20}, "cornerRadius", "20.0", "Change Corner Radius"},
        {"Shadow Radius", {12}, "shadowRadius", "12.0", "Change Shadow Radius"},
        {"Shadow Opacity", {40}, "shadowOpacity", "40.0", "Change Shadow Opacity"},
        {"Shadow Distance", {5, 10}, "shadowDistance", "10.0", "Change Shadow Distance"},
        {"Shadow Angle", {45, 90}, "shadowOffset", "{1, -0}", "Change Shadow Angle"},
    };
    for (const auto& c : cases) {
        StoreFixture f({picture()});
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->addWidget(new CommonVisualPropertiesView(*f.store, prefs, f.layer().id));
        column->addWidget(new BorderPropertiesView(*f.store, prefs, f.layer().id));
        column->addWidget(new ShadowPropertiesView(*f.store, prefs, f.layer().id));
        UndoableDovovoSliderWithHeading* slider = nullptr;
        for (auto* s : sliders(host))
            if (s->row()->options().heading == c.heading) slider = s;
        ASSERT_NE(slider, nullptr) << c.heading;
        drag(slider, c.values);
        EXPECT_EQ(f.layer().state().parameter(c.key), c.stored) << c.heading;
        EXPECT_EQ(f.undo->undoCount(), 1u) << c.heading;
        EXPECT_EQ(f.undo->undoActionName(), c.undoName);
        f.undo->undo();
        EXPECT_EQ(f.layer().state().parameter(c.key), std::nullopt) << c.heading << ": one undo restores";
    }
}

TEST_F(VisualGroups, StoredValuesReadAsTheGroupsShowThem) {
    struct Case {
        std::map<std::string, std::string> parameters;
        const char* heading;
        double shown;
    };
    const std::vector<Case> cases = {
        {{{"opacity", "0.35"}}, "Opacity", 35},
        {{}, "Opacity", 0},
        {{{"shadowOpacity", "250"}}, "Shadow Opacity", 100},
        {{{"shadowOpacity", "-5"}}, "Shadow Opacity", 0},
        {{{"shadowOpacity", "abc"}}, "Shadow Opacity", 0},
        {{{"cornerRadius", "x"}}, "Corner Radius", 0},
        {{{"shadowOffset", "{1, 0}"}}, "Shadow Angle", 90},
        {{{"shadowOffset", "{-1, 0}"}}, "Shadow Angle", 270},
        {{}, "Shadow Angle", 0},
    };
    for (const auto& c : cases) {
        StoreFixture f({picture(c.parameters)});
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->addWidget(new CommonVisualPropertiesView(*f.store, prefs, f.layer().id));
        column->addWidget(new BorderPropertiesView(*f.store, prefs, f.layer().id));
        column->addWidget(new ShadowPropertiesView(*f.store, prefs, f.layer().id));
        int seen = 0;
        for (auto* s : sliders(host)) {
            if (s->row()->options().heading != c.heading) continue;
            ++seen;
            EXPECT_NEAR(s->value(), c.shown, 1e-9) << c.heading;
        }
        EXPECT_EQ(seen, 1) << c.heading;
    }
}

TEST_F(VisualGroups, ValuesNoSliderCanHoldShowAtItsEndsAndStayStoredUntilEdited) {
    struct Case {
        const char* stored;
        const char* heading;
        const char* key;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"1e306", "Opacity", "opacity", "100 %"},          // 1e308 %
        {"nan", "Opacity", "opacity", "0 %"},
        {"1e308", "Border Width", "borderWidth", "150 px"},
        {"-1e300", "Corner Radius", "cornerRadius", "0 px"},
    };
    for (const auto& c : cases) {
        StoreFixture f({picture({{c.key, c.stored}})});
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->addWidget(new CommonVisualPropertiesView(*f.store, prefs, f.layer().id));
        column->addWidget(new BorderPropertiesView(*f.store, prefs, f.layer().id));
        host.show();
        for (auto* s : sliders(host)) {
            if (s->row()->options().heading != c.heading) continue;
            EXPECT_EQ(s->row()->valueLabel()->text(), c.shown) << c.stored;
            EXPECT_LT(s->row()->sizeHint().width(), 400) << c.stored << ": the row keeps its width";
        }
        qtr::uitest::settle();
        EXPECT_EQ(f.layer().state().parameter(c.key), c.stored) << "kept until edited";
        EXPECT_EQ(f.undo->undoCount(), 0u);
    }
}

TEST_F(VisualGroups, AnglesOutsideTheCircleAreStoredLikeItsEnds) {
    struct Case {
        double angle;
        double readBack;
    };
    for (const auto& c : std::vector<Case>{{400, 360}, {-20, 0}, {360, 360}, {0, 0}}) {
        StoreFixture f({picture()});
        ShadowPropertiesView view(*f.store, prefs, f.layer().id);
        drag(view.shadowAngle(), {c.angle});
        EXPECT_NEAR(std::fmod(appearance::shadowAngle(f.layer().state()) + 1e-9, 360.0), std::fmod(c.readBack, 360.0), 1e-6)
            << c.angle;
        EXPECT_FALSE(f.layer().state().parameter("shadowDistance")) << "the angle leaves the distance alone";
    }
}

TEST_F(VisualGroups, FlipsAreNamedStepsAndOnlyTheExactTrueReadsAsOn) {
    StoreFixture f({picture({{"flipVertical", "TRUE"}})});
    CommonVisualPropertiesView view(*f.store, prefs, f.layer().id);
    view.show();
    EXPECT_FALSE(view.flipVertical()->isChecked());
    EXPECT_EQ(visualPropertyState(f.layer()).at("flipVertical"), "false");
    view.flipHorizontal()->click();
    EXPECT_EQ(f.layer().state().parameter("flipHorizontal"), "true");
    EXPECT_EQ(f.undo->undoActionName(), "Flip Horizontal");
    EXPECT_EQ(f.undo->undoCount(), 1u);
}

// Each flip toggle says what it flips of its own layer: no camera on a window or a display.
TEST_F(VisualGroups, TheFlipsSayWhatTheyFlipOfTheirLayer) {
    struct Case {
        LayerType type;
        const char* horizontal;
        const char* vertical;
    };
    const std::vector<Case> cases = {
        {LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), "If enabled, the window's picture is flipped horizontally",
         "If enabled, the window's picture is flipped vertically"},
        {LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), "If enabled, the display's picture is flipped horizontally",
         "If enabled, the display's picture is flipped vertically"},
        {LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen), "If enabled, the area's picture is flipped horizontally",
         "If enabled, the area's picture is flipped vertically"},
        {LayerType::scKit(qtr::ScreenCaptureKind::applications),
         "If enabled, the applications' picture is flipped horizontally",
         "If enabled, the applications' picture is flipped vertically"},
        {LayerType::avfDevice("camera-1"), "If enabled, the camera's picture is flipped horizontally",
         "If enabled, the camera's picture is flipped vertically"},
        {LayerType::image(), "If enabled, the image is flipped horizontally", "If enabled, the image is flipped vertically"},
        {LayerType::keypress(), "If enabled, the typed keys are flipped horizontally",
         "If enabled, the typed keys are flipped vertically"},
    };
    for (const auto& c : cases) {
        StoreFixture f({makeLayer(InputSpecificationState(c.type), 0, "Layer")});
        CommonVisualPropertiesView view(*f.store, prefs, f.layer().id);
        view.show();
        EXPECT_EQ(view.flipHorizontal()->toolTip().toStdString(), c.horizontal);
        EXPECT_EQ(view.flipVertical()->toolTip().toStdString(), c.vertical);
    }
}

TEST_F(VisualGroups, AGroupStaysQuietForAnEditOutsideItsOwnValues) {
    StoreFixture f({picture()});
    CommonVisualPropertiesView visual(*f.store, prefs, f.layer().id);
    BorderPropertiesView border(*f.store, prefs, f.layer().id);
    drag(border.borderWidth(), {4});
    ASSERT_TRUE(pumpUntil([&] { return border.refreshes() > 0; }));
    // A refresh that should not come: the groups' throttles run on real timers, and this is
    // past their 10 ms window.
    QTest::qWait(40);
    EXPECT_EQ(visual.refreshes(), 0) << "borderWidth is not one of the visual group's values";
}

TEST_F(VisualGroups, TheBorderColourIsOneStepAndTheShadowColourLeavesUndoAsItWas) {
    StoreFixture f({picture()});
    BorderPropertiesView border(*f.store, prefs, f.layer().id);
    ShadowPropertiesView shadow(*f.store, prefs, f.layer().id);
    EXPECT_EQ(border.borderColor()->color(), QColor(Qt::white)) << "no border colour reads white";
    EXPECT_EQ(shadow.shadowColor()->color(), QColor(Qt::black)) << "no shadow colour reads black";
    border.borderColor()->click();
    ASSERT_NE(border.borderColor()->dialog(), nullptr);
    border.borderColor()->dialog()->setCurrentColor(QColor(255, 0, 0));
    border.borderColor()->dialog()->accept();
    const Color stored = appearance::borderColour(f.layer().state());
    ASSERT_GE(stored.components.size(), 3u);
    EXPECT_NEAR(stored.components[0], 1.0, 1e-6);
    EXPECT_NEAR(stored.components[1], 0.0, 1e-6);
    EXPECT_EQ(f.undo->undoActionName(), "Change Border Color");
    EXPECT_EQ(f.undo->undoCount(), 1u);

    shadow.shadowColor()->click();
    ASSERT_NE(shadow.shadowColor()->dialog(), nullptr);
    shadow.shadowColor()->dialog()->setCurrentColor(QColor(0, 0, 255, 128));
    shadow.shadowColor()->dialog()->accept();
    EXPECT_NEAR(appearance::shadowColor(f.layer().state()).alpha(), 128.0 / 255.0, 1e-3);
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Change Border Color");
}

TEST_F(VisualGroups, ALayerDeletedEmptiesTheGroupsAndTheirEditsSendNothing) {
    StoreFixture f({picture()});
    BorderPropertiesView border(*f.store, prefs, f.layer().id);
    CommonVisualPropertiesView visual(*f.store, prefs, f.layer().id);
    border.show();
    visual.show();
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
    f.undo->removeAllActions();
    ASSERT_TRUE(pumpUntil([&] { return !border.projection() && !visual.projection(); }));
    EXPECT_FALSE(border.borderWidth()->isVisible());
    EXPECT_FALSE(visual.flipHorizontal()->isVisible());
    EXPECT_TRUE(visual.opacity()->isVisible());
    drag(visual.opacity(), {30});
    EXPECT_EQ(f.undo->undoCount(), 0u);
}

}  // namespace
}  // namespace dovovo
