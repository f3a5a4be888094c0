// The editing view on the offscreen platform over the stores of its context's startUp.
#include <gtest/gtest.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QThread>

#include "Dovovo6/MainWindow/LayerDebugOverlay.h"
#include "Dovovo6/MainWindow/MainView.h"
#include "Dovovo6/MainWindow/tests/CommandTestSupport.h"
#include "Dovovo6/Views/Editing/ViewForPresetLayer.h"
#include "Dovovo6/Views/Errors/ErrorPopup.h"
#include "Dovovo6/Views/Settings/Preferences.h"
#include "Dovovo6/Views/SidePanel/SidePanel.h"
#include "Dovovo6/Views/Simple/SimpleView.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

class MainViewTest : public CommandTest {
public:
    void SetUp() override {
        CommandTest::SetUp();
        context.reset();
        context.startUp();
        store = context.optionalStore;
        store->setUndoManager(undo);
        Preferences::shared().setPresetsAndOutputHorizontal(false);
        qtr::UserDefaults::standard().remove("tools");
    }
    void TearDown() override {
        view.reset();
        CommandTest::TearDown();
    }
    void makeView() {
        view = std::make_unique<MainView>(context);
        QObject::connect(view.get(), &MainView::titleChanged, [this](const QString& t) { title = t.toStdString(); });
        view->resize(1000, 700);
        view->show();
        settle();
    }
    // Lets the view take the store's latest state (it refreshes at most once per 10 ms).
    void settle() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60) {
            pump();
            QThread::msleep(5);
        }
        view->refreshNow();
    }
    void setViewMode(PresetMode mode) {
        store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{mode}));
    }

    std::unique_ptr<MainView> view;
    std::string title;
};

TEST_F(MainViewTest, ShowsNoPresetTheAdvancedLayoutOrTheSimpleView) {
    makeView();
    EXPECT_EQ(view->mode(), "noPreset");

    load(presetOf("Desk", {sizedLayer("A", {640, 360}), sizedLayer("B", {640, 360})}, "B"));
    setViewMode(PresetMode::advanced);
    settle();
    EXPECT_EQ(view->mode(), "advanced");
    EXPECT_EQ(title, "Dovovo \u2014 Desk");
    ASSERT_EQ(view->layerList()->rows().size(), 2u);
    EXPECT_TRUE(view->layerList()->rows()[1]->property("selected").toBool());
    EXPECT_EQ(view->picker()->text(), "Desk");
    EXPECT_TRUE(view->canvas()->isEnabled());
    // The preset controls are not in the toolbar row by default here.
    EXPECT_FALSE(view->toolbarGroupVisible("presetAndOutput"));
    EXPECT_TRUE(view->toolbarGroupVisible("record"));

    // The controls in one row: no title, and the group shows unless the user hid it.
    Preferences::shared().setPresetsAndOutputHorizontal(true);
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{5, 5}}));
    settle();
    EXPECT_EQ(title, "");
    EXPECT_TRUE(view->toolbarGroupVisible("presetAndOutput"));
    view->setToolbarGroupVisible("presetAndOutput", false);
    EXPECT_FALSE(view->toolbarGroupVisible("presetAndOutput"));

    // A simple-mode preset in the advanced view: the canvas is disabled.
    auto simple = presetOf("Quick", {sizedLayer("S", {640, 360})}, "S");
    simple.mode = PresetMode::simple;
    // (a file can hold this: the advanced view with a simple-mode preset selected)
    auto presets = store->getState().presets;
    presets.presets.push_back(simple);
    presets.selectPreset(simple.id);
    presets.viewMode = PresetMode::advanced;
    store->dispatch(SetPresetsStateOntoStore(presets));
    settle();
    ASSERT_EQ(view->mode(), "advanced");
    ASSERT_EQ(selected().name, "Quick");
    EXPECT_FALSE(view->canvas()->isEnabled());

    setViewMode(PresetMode::simple);
    settle();
    EXPECT_EQ(view->mode(), "simple");
}

TEST_F(MainViewTest, ErrorsAreShownInAlertsInArrivalOrder) {
    makeView();
    context.applicationErrors.send(Dovovo6UserVisibleError::now("One", "first"));
    context.applicationErrors.send(Dovovo6UserVisibleError::now("Two", "second"));
    std::vector<std::string> shown;
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer t;
        t.start();
        while (!view->errorPopup()->currentAlert() && t.elapsed() < 2000) pump();
        auto* box = qobject_cast<QMessageBox*>(view->errorPopup()->currentAlert());
        ASSERT_NE(box, nullptr);
        shown.push_back(box->text().toStdString() + ": " + box->informativeText().toStdString());
        box->buttons().front()->click();
        while (view->errorPopup()->currentAlert() == box && t.elapsed() < 4000) pump();
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"One: first", "Two: second"}));
    EXPECT_TRUE(view->errors().empty());
}

TEST_F(MainViewTest, ATimerWarningAppearsAtTheNextTickWithoutAStoreChange) {
    auto p = presetOf("Timed", {sizedLayer("A", {640, 360})}, "A");
    p.renderSettings.timerSettings.start.type = TimerInstruction::TimeType::atTime;
    p.renderSettings.timerSettings.start.date = secondsSinceReferenceDate() + 1.0;
    load(p);
    setViewMode(PresetMode::advanced);
    makeView();
    EXPECT_FALSE(view->timerLabel()->text().contains("Start time is in the past"));
    EXPECT_TRUE(view->timerLabel()->text().contains("Starts "));
    // Once the time has passed, one tick shows the warning.
    QElapsedTimer t;
    t.start();
    while (secondsSinceReferenceDate() <= *p.renderSettings.timerSettings.start.date + 0.05 && t.elapsed() < 10000)
        QThread::msleep(50);
    view->recomputeTimer();
    EXPECT_TRUE(view->timerLabel()->text().contains("Start time is in the past. Recording will begin immediately."));
}

TEST_F(MainViewTest, WaitingToStartFollowsTheRecordingState) {
    load(presetOf("P", {sizedLayer("A", {640, 360})}, "A"));
    makeView();
    EXPECT_FALSE(view->waitingLabel()->isVisible());
    auto rec = context.optionalGlobalRecordingStore;
    rec->dispatch(V6RecordingAction(
        V6RecordingAction::SetAutomaticStartTime{std::chrono::system_clock::now() + std::chrono::hours(2)}));
    settle();
    EXPECT_TRUE(view->waitingLabel()->isVisible());
    EXPECT_TRUE(view->waitingLabel()->text().startsWith("Starting in 01:59:")) << view->waitingLabel()->text().toStdString();
}

}  // namespace

namespace {

TEST(LayerDebugLines, FiveToSevenLinesByWhatIsKnown) {
    auto layer = sizedLayer("Cam", {640, 360});
    layer.selected = true;
    LayerDebugFacts facts;
    auto lines = layerDebugLines(layer, facts);
    ASSERT_EQ(lines.size(), 5) << lines.join("|").toStdString();
    EXPECT_EQ(lines.at(0), "Cam: selected: true");
    EXPECT_TRUE(lines.at(1).startsWith("Offset: ("));
    EXPECT_TRUE(lines.at(2).startsWith("Resize Scale: "));
    EXPECT_TRUE(lines.at(3).startsWith("Resize Anchor: ("));
    EXPECT_TRUE(lines.at(4).startsWith("Resize Alignment: h:"));
    facts.renderedFrame = qtr::Rect{{0, 0}, {640, 360}};
    EXPECT_EQ(layerDebugLines(layer, facts).size(), 6);
    EXPECT_TRUE(layerDebugLines(layer, facts).back().startsWith("CALayer: ("));
    facts.sourceFps = std::optional<double>();
    EXPECT_EQ(layerDebugLines(layer, facts).at(2), "FPS: No Source");
    facts.sourceFps = std::optional<double>(29.5);
    EXPECT_EQ(layerDebugLines(layer, facts).at(2), "FPS: 29.5");
    EXPECT_EQ(layerDebugLines(layer, facts).size(), 7);
}

TEST_F(MainViewTest, DebugCardsShowOverEachLayerOnlyWhileTheSettingIsOn) {
    auto visible = sizedLayer("Shown", {640, 360});
    visible.specification.mutableState().mutableParameters()["enabled"] = "true";
    auto hidden = sizedLayer("Off", {640, 360});
    hidden.specification.mutableState().mutableParameters()["enabled"] = "false";
    load(presetOf("Desk", {visible, hidden}, "Shown"));
    auto state = context.appState;
    ASSERT_TRUE(state);
    state->setShowDebugLayerInfo(false);
    makeView();
    EXPECT_TRUE(view->canvas()->findChildren<PresetLayerDebugOverlay*>().isEmpty());

    state->setShowDebugLayerInfo(true);
    settle();
    auto cards = view->canvas()->findChildren<PresetLayerDebugOverlay*>();
    ASSERT_EQ(cards.size(), 2);
    for (auto* card : cards) {
        EXPECT_TRUE(card->drawn());
        const bool isShown = card->title() == "Shown";
        EXPECT_EQ(card->opaque(), isShown) << card->title().toStdString();
        if (isShown) {
            EXPECT_TRUE(card->sizeText().startsWith("Size of Shown: "));
        }
    }
    state->setShowDebugLayerInfo(false);
    settle();
    EXPECT_TRUE(view->canvas()->findChildren<PresetLayerDebugOverlay*>().isEmpty() ||
                !view->canvas()->findChildren<PresetLayerDebugOverlay*>().front()->drawn());
}

}  // namespace

TEST_F(MainViewTest, ThePickersDeleteIsOneRemovePresetStepThatUndoes) {
    makeView();
    load(presetOf("Desk", {sizedLayer("A", {640, 360})}, "A"));
    setViewMode(PresetMode::advanced);
    settle();
    QAction* remove = nullptr;
    for (auto* a : view->picker()->menu()->actions())
        if (a->text() == "Delete Preset") remove = a;
    ASSERT_NE(remove, nullptr);
    const auto before = store->getState().presets.presets.size();
    remove->trigger();
    EXPECT_EQ(store->getState().presets.presets.size(), before - 1);
    EXPECT_EQ(undo->undoActionName(), "Remove Preset");
    undo->undo();
    ASSERT_EQ(store->getState().presets.presets.size(), before);
    EXPECT_EQ(store->getState().presets.presets.back().name, "Desk");
}

namespace {

// Pumps the main queue for `ms` of real time: long enough for a throttled projection (10 ms)
// to have been delivered had it changed.
void pumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        CommandTest::pump();
        QThread::msleep(5);
    }
}

}  // namespace

TEST_F(MainViewTest, RedrawsOnlyWhenAProjectionItShowsChanges) {
    makeView();
    load(presetOf("Desk", {sizedLayer("A", {640, 360}), sizedLayer("B", {640, 360})}, "A"));
    setViewMode(PresetMode::advanced);
    settle();
    // Until the projections of the set-up have all been delivered.
    for (int before = -1, rounds = 0; view->redraws() != before && rounds < 40; ++rounds) {
        before = view->redraws();
        pumpFor(50);
    }
    int redraws = 0;
    std::string shownTitle;
    QObject::connect(view.get(), &MainView::titleChanged, [&](const QString& t) {
        ++redraws;
        shownTitle = t.toStdString();
    });
    // The canvas size the editing canvas reports is in no projection the view shows.
    for (double w : {400.0, 500.0, 600.0}) store->dispatch(UIAction(UIAction::SetViewCanvasSize{{w, w / 2}}));
    pumpFor(80);
    EXPECT_EQ(redraws, 0);

    // A layer that is not selected changes the preset list's layer digest, so the canvases
    // get the preset again.
    store->dispatch(PresetStoreAction::layer(selected(), selected().layers[1],
                                             PresetLayerAction::ChangeNameAndSetEdited{"Renamed", true}));
    QElapsedTimer t;
    t.start();
    while (redraws == 0 && t.elapsed() < 2000) pump();
    EXPECT_GE(redraws, 1);

    store->dispatch(PresetStoreAction::preset(selected(), PresetAction::ChangePresetName{"Studio"}));
    t.restart();
    // (the title follows the selection, the picker the preset list: each on its own turn)
    while ((shownTitle != "Dovovo \u2014 Studio" || view->picker()->text() != "Studio") && t.elapsed() < 2000) pump();
    EXPECT_EQ(shownTitle, "Dovovo \u2014 Studio");
    EXPECT_EQ(view->picker()->text(), "Studio");
}

TEST_F(MainViewTest, SwitchingToTheSimpleModeTellsWhenItChoseAnotherPreset) {
    auto simple = presetOf("Quick", {sizedLayer("S", {640, 360})}, "S");
    simple.mode = PresetMode::simple;
    for (const bool dontShow : {false, true}) {
        Preferences::shared().setDontShowPresetChangeDialog(dontShow);
        const auto desk = presetOf("Desk", {sizedLayer("A", {640, 360})}, "A");
        auto presets = store->getState().presets;
        presets.presets = {desk, simple};
        presets.selectPreset(desk.id);
        presets.viewMode = PresetMode::advanced;
        store->dispatch(SetPresetsStateOntoStore(presets));
        makeView();
        ASSERT_EQ(view->mode(), "advanced");

        setViewMode(PresetMode::simple);
        QElapsedTimer t;
        t.start();
        while (view->mode() != "simple" && t.elapsed() < 2000) pump();
        ASSERT_EQ(view->mode(), "simple");
        ASSERT_EQ(selected().name, "Quick");
        auto* notice = view->simpleView()->findChild<QFrame*>("presetChangePopover");
        EXPECT_EQ(notice != nullptr, !dontShow) << "dontShow " << dontShow;
        view.reset();
    }
    Preferences::shared().setDontShowPresetChangeDialog(false);
}

TEST_F(MainViewTest, ADuplicatedPresetStartsWithNoLayerOutlinedAndNoneInTheSidePanel) {
    load(presetOf("Desk", {sizedLayer("A", {640, 360}), sizedLayer("B", {640, 360})}, "B"));
    setViewMode(PresetMode::advanced);
    makeView();
    ASSERT_EQ(view->mode(), "advanced");
    // Which layers the canvas outlines as selected, by name.
    auto outlined = [this] {
        std::vector<std::string> names;
        for (auto* layerView : view->canvas()->findChildren<ViewForPresetLayer*>())
            if (layerView->projection() && layerView->projection()->layerSelected)
                for (const auto& l : selected().layers)
                    if (l.id == layerView->layerID()) names.push_back(l.name);
        return names;
    };
    ASSERT_EQ(outlined(), std::vector<std::string>{"B"});

    QAction* duplicate = nullptr;
    for (auto* a : view->picker()->menu()->actions())
        if (a->text() == "Duplicate Preset") duplicate = a;
    ASSERT_NE(duplicate, nullptr);
    duplicate->trigger();
    QElapsedTimer t;
    t.start();
    while (view->picker()->text() != "Desk copy" && t.elapsed() < 2000) pump();
    view->refreshNow();
    ASSERT_EQ(selected().name, "Desk copy");
    EXPECT_FALSE(selected().selectedLayerID());
    for (const auto& l : selected().layers) EXPECT_FALSE(l.selected) << l.name;
    EXPECT_TRUE(outlined().empty());
    EXPECT_TRUE(view->sidePanel()->noLayer()->isVisible());
    for (auto* row : view->layerList()->rows()) EXPECT_FALSE(row->property("selected").toBool());

    // The original keeps its selection.
    const auto presets = store->getState().presets.presets;
    const auto original = std::find_if(presets.begin(), presets.end(), [](const Preset& p) { return p.name == "Desk"; });
    ASSERT_NE(original, presets.end());
    ASSERT_TRUE(original->selectedLayerID());
    EXPECT_EQ(original->selectedLayer()->name, "B");
}
