#include <gtest/gtest.h>

#include "Dovovo6/Windows/MainWindow/ArrangeMenu.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

class ArrangeTest : public CommandTest {
public:
    // Chooses the menu item titled `title` (searching submenus too).
    void choose(ArrangeMenu& menu, const QString& title) {
        menu.updateEnabled();
        auto* item = menu.item(title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        ASSERT_TRUE(item->isEnabled()) << title.toStdString();
        item->trigger();
        pump();
    }
    void expectPoint(qtr::Point actual, qtr::Point expected, const std::string& what) {
        EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
        EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    }
};

// Layers A, B, C front to back.
Preset abc(const std::string& selectedName) {
    return presetOf("P", {sizedLayer("A", {100, 100}), sizedLayer("B", {100, 100}), sizedLayer("C", {100, 100})},
                    selectedName);
}

TEST_F(ArrangeTest, StackingOrderItemsAreOneNamedStepEach) {
    struct Case {
        std::string selected;
        QString item;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"C", "Move Forward", {"A", "C", "B"}},  {"B", "Move To Front", {"B", "A", "C"}},
        {"A", "Move To Back", {"B", "C", "A"}},   {"B", "Move Backward", {"A", "C", "B"}},
        {"A", "Move Forward", {"A", "B", "C"}},  {"A", "Move To Front", {"A", "B", "C"}},
        {"C", "Move Backward", {"A", "B", "C"}}, {"C", "Move To Back", {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        SetUp();
        load(abc(c.selected));
        ArrangeMenu menu(context.storeHolder());
        choose(menu, c.item);
        const std::string what = c.selected + " " + c.item.toStdString();
        EXPECT_EQ(names(), c.expected) << what;
        EXPECT_EQ(orders(), (std::vector<std::int64_t>{2, 1, 0})) << what;
        ASSERT_EQ(undo->undoCount(), 1u) << what;
        EXPECT_EQ(undo->undoActionName(), c.item.toStdString()) << what;
        undo->undo();
        EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"})) << what;
        TearDown();
    }
}

TEST_F(ArrangeTest, SizeItemsScaleToAShareOfTheCanvasWidth) {
    struct Case {
        QString item;
        double scale;
    };
    for (const auto& c : std::vector<Case>{{"50%", 0.75}, {"33%", 0.495}, {"100%", 1.5}, {"10%", 0.15}}) {
        SetUp();
        load(presetOf("P", {sizedLayer("L", {1280, 720})}, "L"));
        ArrangeMenu menu(context.storeHolder());
        choose(menu, c.item);
        const auto t = layerNamed("L").transform;
        expectPoint(t.scale(), {c.scale, c.scale}, c.item.toStdString());
        EXPECT_EQ(undo->undoActionName(), "Change Scale");
        EXPECT_EQ(undo->undoCount(), 1u);
        TearDown();
    }
}

TEST_F(ArrangeTest, PositionItemsPutTheLayerAgainstEachAnchor) {
    struct Case {
        QString item;
        qtr::Point offset;
    };
    const std::vector<Case> cases{{"Top Left", {-320, 180}},  {"Top", {0, 180}},        {"Top Right", {320, 180}},
                                  {"Left", {-320, 0}},        {"Center", {0, 0}},       {"Right", {320, 0}},
                                  {"Bottom Left", {-320, -180}}, {"Bottom", {0, -180}}, {"Bottom Right", {320, -180}}};
    for (const auto& c : cases) {
        SetUp();
        load(presetOf("P", {sizedLayer("L", {1280, 720})}, "L"));
        ArrangeMenu menu(context.storeHolder());
        choose(menu, c.item);
        const auto t = layerNamed("L").transform;
        expectPoint(t.offsetInPoints(), c.offset, c.item.toStdString());
        expectPoint(t.scale(), {1, 1}, c.item.toStdString());
        EXPECT_EQ(undo->undoActionName(), "Change Position");
        TearDown();
    }
    // After 50 %, the top-left anchor uses the displayed size.
    SetUp();
    load(presetOf("P", {sizedLayer("L", {1280, 720})}, "L"));
    ArrangeMenu menu(context.storeHolder());
    choose(menu, "50%");
    choose(menu, "Top Left");
    expectPoint(layerNamed("L").transform.offsetInPoints(), {-480, 270}, "50% then Top Left");
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Change Scale", "Change Position"}));
}

TEST_F(ArrangeTest, MovesResetsAndFitEachMakeOneNamedStep) {
    load(presetOf("P", {sizedLayer("L", {1280, 720})}, "L"));
    ArrangeMenu menu(context.storeHolder());
    choose(menu, "Move Up");
    choose(menu, "Move Left");
    expectPoint(layerNamed("L").transform.offsetInPoints(), {-10, 10}, "moved");
    undo->undo();
    expectPoint(layerNamed("L").transform.offsetInPoints(), {0, 10}, "one undo");
    EXPECT_EQ(undo->undoActionName(), "Move");

    // Placed at (120, -40) and scaled to 0.5: each reset on its own.
    auto placed = [&] {
        store->dispatch(PresetStoreAction::layer(selected(), layerNamed("L"),
                                                 PresetLayerAction::ExternalLayerReducer{"place", [](PresetLayer& l) {
                                                     l.transform.resetTranslation();
                                                     l.transform.setScaleToUniformFromOrigin(1.0 / 3, {1920, 1080});
                                                     l.transform.addToOffsetAndResetRealtimeDragging({120, -40});
                                                 }}));
    };
    placed();
    expectPoint(layerNamed("L").transform.scale(), {0.5, 0.5}, "placed");
    choose(menu, "Reset Position");
    expectPoint(layerNamed("L").transform.offsetInPoints(), {0, 0}, "reset position");
    expectPoint(layerNamed("L").transform.scale(), {0.5, 0.5}, "reset position keeps the scale");
    EXPECT_EQ(undo->undoActionName(), "Reset Position");
    undo->undo();
    choose(menu, "Reset Scale");
    expectPoint(layerNamed("L").transform.offsetInPoints(), {120, -40}, "reset scale keeps the offset");
    expectPoint(layerNamed("L").transform.scale(), {1, 1}, "reset scale");
    EXPECT_EQ(undo->undoActionName(), "Reset Scale");
    undo->undo();
    choose(menu, "Reset All");
    expectPoint(layerNamed("L").transform.offsetInPoints(), {0, 0}, "reset all");
    expectPoint(layerNamed("L").transform.scale(), {1, 1}, "reset all");
    EXPECT_EQ(undo->undoActionName(), "Reset All");

    choose(menu, "50%");
    choose(menu, "Fit to Canvas");
    EXPECT_EQ(undo->undoActionName(), "Fit to Canvas");
    expectPoint(layerNamed("L").transform.scale(), {1.5, 1.5}, "fitted");
    undo->undo();
    expectPoint(layerNamed("L").transform.scale(), {0.75, 0.75}, "fit undone");
}

TEST_F(ArrangeTest, NothingSelectedDisablesEveryLayerItem) {
    load(presetOf("P", {sizedLayer("L", {1280, 720})}, ""));
    ArrangeMenu menu(context.storeHolder());
    menu.updateEnabled();
    int disabled = 0;
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
        for (auto* a : m->actions()) {
            if (a->menu()) {
                walk(a->menu());
                continue;
            }
            if (a->isSeparator()) continue;
            const bool reset = a->text().startsWith("Reset");
            EXPECT_EQ(a->isEnabled(), reset) << a->text().toStdString();
            disabled += !a->isEnabled();
        }
    };
    walk(&menu);
    EXPECT_EQ(disabled, 9 + 10 + 1 + 4 + 4);
    // Chosen anyway (a stale key equivalent): the fit logs and changes nothing.
    qtr::testing::LogCapture app("app", qtr::log::Level::warning);
    FitCommands(context.storeHolder()).fitToCanvas();
    EXPECT_EQ(app.count("Not fitting - no preset/layer"), 1u);
    EXPECT_EQ(undo->undoCount(), 0u);
}

TEST_F(ArrangeTest, AreaCapturesDisableTheirScaleItems) {
    auto area = sizedLayer("Area", {800, 600}, LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen));
    load(presetOf("P", {area}, "Area"));
    ArrangeMenu menu(context.storeHolder());
    menu.updateEnabled();
    EXPECT_FALSE(menu.item("50%")->isEnabled());
    EXPECT_TRUE(menu.item("Top Left")->isEnabled());
    EXPECT_TRUE(menu.item("Fit to Canvas")->isEnabled()) << "no crop yet";
    EXPECT_TRUE(menu.item("Reset Scale")->isEnabled());

    // With a crop that can be deleted, fit and the scale resets go too.
    const auto layer = layerNamed("Area");
    const qtr::CropAreaState crop(qtr::RectWithBacking(qtr::Rect{{100, 100}, {800, 450}}, 2, false), layer.id,
                                  qtr::Size{1920, 1080}, layer.transform);
    store->dispatch(PresetStoreAction::layer(selected(), layer, PresetLayerAction::ExternalSpecReducer{"crop", [crop](
                                                                                                  InputSpecification& s) {
                                                 s.modifyState([&](InputSpecificationState& st) {
                                                     appearance::setCropArea(st, crop);
                                                 });
                                             }}));
    pump();
    menu.updateEnabled();
    EXPECT_FALSE(menu.item("Fit to Canvas")->isEnabled());
    EXPECT_FALSE(menu.item("Reset Scale")->isEnabled());
    EXPECT_FALSE(menu.item("Reset All")->isEnabled());
    EXPECT_TRUE(menu.item("Reset Position")->isEnabled());
    EXPECT_TRUE(menu.item("Bottom Right")->isEnabled());
}

TEST_F(ArrangeTest, APositionWithoutAStoreDoesNotProceed) {
    load(presetOf("P", {sizedLayer("L", {1280, 720})}, "L"));
    PositionCommands position(context.storeHolder(), selected(), layerNamed("L"));
    context.reset();
    qtr::testing::LogCapture ui("ui", qtr::log::Level::info);
    position.choose({-0.5, 0.5});
    EXPECT_EQ(ui.count("Not doing function"), 1u);
    EXPECT_EQ(undo->undoCount(), 0u);
}

}  // namespace
