// The editing view on the offscreen platform over the stores of its context's startUp.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QToolButton>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include "Dovovo6/Interface/Map/InterfaceMap.h"
#include "Dovovo6/Windows/MainWindow/LayerDebugOverlay.h"
#include "Dovovo6/Windows/MainWindow/MainView.h"
#include "Dovovo6/Windows/MainWindow/MainViewEnvironment.h"
#include "Dovovo6/Windows/MainWindow/PreviewCanvas.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Views/Editing/CapturePreviewView.h"
#include "Dovovo6/Views/Editing/ViewForPresetLayer.h"
#include "Dovovo6/Views/Errors/ErrorPopup.h"
#include "Dovovo6/Views/Properties/PresetAndOutputToolbarView.h"
#include "Dovovo6/Views/Recording/RecordingTime.h"
#include "Dovovo6/Views/Recording/RecordingToolbar.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/SidePanel/SidePanel.h"
#include "Dovovo6/Views/Simple/SimpleView.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"
#include "QTRShared2/Views/Kit/Look.h"

using namespace dovovo;
using namespace dovovo::testing;
using namespace std::chrono_literals;

namespace {

class MainViewTest : public CommandTest {
public:
    void SetUp() override {
        CommandTest::SetUp();
        context.reset();
        context.startUp();
        store = context.optionalStore();
        store->setUndoManager(undo);
        Preferences::shared().setPresetsAndOutputHorizontal(false);
        qtr::UserDefaults::standard().remove("tools");
    }
    void TearDown() override {
        view.reset();
        CommandTest::TearDown();
    }
    void makeView() {
        view = std::make_unique<MainView>(mainViewEnvironment(context), nullptr, clock);
        QObject::connect(view.get(), &MainView::titleChanged, [this](const QString& t) { title = t.toStdString(); });
        view->resize(1000, 700);
        view->show();
        settle();
    }
    // Runs the main queue dry and the view's projection throttles out on the test's clock, in
    // turn until neither has anything left: each change the store published has then been
    // delivered, and what it led to has run.
    void runOut() {
        for (int round = 0; round < 1000; ++round) {
            pump();
            if (clock->pendingCount() == 0) return;
            clock->advance(10ms);
        }
        ADD_FAILURE() << "the projections' throttles never ran out";
    }
    // Lets the view take the store's latest state (it refreshes at most once per 10 ms).
    void settle() {
        runOut();
        view->refreshNow();
    }
    void setViewMode(PresetMode mode) {
        store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{mode}));
    }

    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    std::unique_ptr<MainView> view;
    std::string title;
};

// In the outline mode an expanded row shows the layer's own properties under it, as the
// inspector does, not a placeholder naming its type.
TEST_F(MainViewTest, AnExpandedOutlineRowShowsTheLayersProperties) {
    Preferences::shared().setPropertiesAsOutline(true);
    load(presetOf("Desk", {sizedLayer("A", {640, 360}), sizedLayer("B", {640, 360})}, "B"));
    setViewMode(PresetMode::advanced);
    makeView();
    ASSERT_EQ(view->mode(), "advanced");
    view->layerList()->disclosure().setExpanded(true, layerNamed("A").id);
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{7, 7}}));
    settle();
    QWidget* list = view->layerList();
    QStringList placeholders;
    for (auto* l : list->findChildren<QLabel*>("layerTypePanel"))
        if (l->isVisible()) placeholders << l->text();
    EXPECT_TRUE(placeholders.isEmpty()) << placeholders.join("|").toStdString();
    int sliders = 0;
    for (auto* s : list->findChildren<QAbstractSlider*>())
        if (s->isVisible()) ++sliders;
    EXPECT_GT(sliders, 0) << "the expanded row shows no property controls";
    view->layerList()->disclosure().setExpanded(false, layerNamed("A").id);
    Preferences::shared().setPropertiesAsOutline(false);
}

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
        qtr::uitest::waitUntil([&] { return view->errorPopup()->currentAlert() != nullptr; });
        auto* box = qobject_cast<QMessageBox*>(view->errorPopup()->currentAlert());
        ASSERT_NE(box, nullptr);
        shown.push_back(box->text().toStdString() + ": " + box->informativeText().toStdString());
        box->buttons().front()->click();
        qtr::uitest::waitUntil([&] { return view->errorPopup()->currentAlert() != box; });
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"One: first", "Two: second"}));
    EXPECT_TRUE(view->errors().empty());
}

// The view reads only what it is handed: made from holders of its own, empty at first and
// with no context behind them, it shows that there is no preset, takes the store once its
// holder holds one and its installations announce it, and alerts the errors of the channel
// it was handed (none of the context's).
TEST_F(MainViewTest, AViewReadsTheHoldersAndTheChannelItIsHanded) {
    std::shared_ptr<Dovovo6Store> held;
    qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>> installations{nullptr};
    const std::shared_ptr<RenderingStore> rendering;
    const std::shared_ptr<GlobalApplicationState> appState;
    const std::shared_ptr<V6VideoRecordingStore> recording;
    const std::shared_ptr<RecordingHistoryStore> history;
    qtr::rx::PassthroughSubject<Dovovo6UserVisibleError> errors;
    view = std::make_unique<MainView>(MainViewEnvironment{.stores = {&held, &installations, nullptr},
                                                          .rendering = rendering,
                                                          .appState = appState,
                                                          .recording = recording,
                                                          .recordingHistory = history,
                                                          .errors = errors},
                                      nullptr, clock);
    view->resize(1000, 700);
    view->show();
    settle();
    EXPECT_EQ(view->mode(), "noPreset");

    load(presetOf("Handed", {sizedLayer("A", {640, 360})}, "A"));
    setViewMode(PresetMode::advanced);
    held = store;
    installations.send(store);
    settle();
    EXPECT_EQ(view->mode(), "advanced");

    context.applicationErrors.send(Dovovo6UserVisibleError::now("Context", "not handed"));
    errors.send(Dovovo6UserVisibleError::now("Handed", "channel"));
    qtr::uitest::waitUntil([&] { return view->errorPopup()->currentAlert() != nullptr; });
    auto* box = qobject_cast<QMessageBox*>(view->errorPopup()->currentAlert());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString() + ": " + box->informativeText().toStdString(), "Handed: channel");
    box->buttons().front()->click();
    settle();
    EXPECT_EQ(view->errorPopup()->currentAlert(), nullptr);
}

TEST_F(MainViewTest, ATimerWarningAppearsAtTheNextTickWithoutAStoreChange) {
    // The label reads the context's date, which the test moves by hand.
    auto date = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::now());
    context.shellWallClock = [date] { return *date; };
    auto p = presetOf("Timed", {sizedLayer("A", {640, 360})}, "A");
    p.renderSettings.timerSettings.start.type = TimerInstruction::TimeType::atTime;
    p.renderSettings.timerSettings.start.date =
        std::chrono::duration<double>(date->time_since_epoch()).count() - coding::kSecondsFrom1970To2001 + 1.0;
    load(p);
    setViewMode(PresetMode::advanced);
    makeView();
    EXPECT_FALSE(view->timerLabel()->text().contains("Start time is in the past"));
    EXPECT_TRUE(view->timerLabel()->text().contains("Starts "));
    // Once the time has passed, one tick shows the warning.
    *date += 1050ms;
    view->recomputeTimer();
    EXPECT_TRUE(view->timerLabel()->text().contains("Start time is in the past. Recording will begin immediately."));
}

// The main window's preview, fed by the rendering owner's texture holder: while the window
// is minimised or hidden, or a recording runs (the preview shows "RECORDING" instead), a
// frame neither asks the main thread for a repaint nor gets scaled; back, the newest frame
// is scaled and painted at once.
TEST_F(MainViewTest, ThePreviewScalesNothingWhileNoScreenShowsIt) {
    load(presetOf("P", {sizedLayer("A", {640, 360})}, ""));
    makeView();
    ASSERT_TRUE(context.rendering() && context.rendering()->getState().rendering);
    auto holder = context.rendering()->getState().rendering->texturePublisher();
    qtr::rx::PassthroughSubject<std::optional<qtr::MetalTextureWrapper>> frames;
    holder->setTexturePublisher(frames.publisher());
    qtr::MetalTexturePreviewView* preview = view->canvas()->container()->live()->preview();
    ASSERT_TRUE(preview);
    double t = 0;
    auto send = [&] {
        auto pixels = qtr::platform::PixelBuffer::create(64, 36);
        pixels->fillBGRA(0, std::uint8_t(t), 0, 255);
        frames.send(qtr::MetalTextureWrapper{++t, std::make_shared<qtr::MetalTexture>(pixels, std::uint64_t(t))});
    };
    const auto waitFor = [](const std::function<bool()>& done) { return qtr::uitest::waitUntil(done); };
    ASSERT_TRUE(waitFor([&] { return preview->onScreen(); }));
    send();
    ASSERT_TRUE(waitFor([&] { return preview->scaleCount() > 0; }));

    auto recording = context.optionalGlobalRecordingStore();
    auto status = [&](RecordingStatus s) {
        recording->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{s}));
    };
    struct Case {
        const char* name;
        std::function<void()> away, back;
    };
    const Case cases[] = {
        {"minimised", [&] { view->showMinimized(); }, [&] { view->showNormal(); }},
        {"hidden", [&] { view->hide(); }, [&] { view->show(); }},
        {"recording", [&] { status(RecordingStatus::recording); }, [&] { status(RecordingStatus::notRecording); }},
    };
    for (const auto& c : cases) {
        c.away();
        ASSERT_TRUE(waitFor([&] { return !preview->onScreen(); })) << c.name;
        pump();
        const auto scales = preview->scaleCount();
        const auto requests = preview->repaintRequestCount();
        for (int i = 0; i < 10; ++i) {
            send();
            pump();
        }
        EXPECT_EQ(preview->repaintRequestCount(), requests) << c.name;
        EXPECT_EQ(preview->scaleCount(), scales) << c.name;
        c.back();
        ASSERT_TRUE(waitFor([&] { return preview->onScreen() && preview->scaleCount() > scales; })) << c.name;
        EXPECT_EQ(preview->lastTexture()->timestamp, t) << c.name;
    }
}

TEST_F(MainViewTest, WaitingToStartFollowsTheRecordingState) {
    load(presetOf("P", {sizedLayer("A", {640, 360})}, "A"));
    makeView();
    EXPECT_FALSE(view->waitingLabel()->isVisible());
    auto rec = context.optionalGlobalRecordingStore();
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

TEST_F(MainViewTest, ColumnsFollowThePropertiesSideAndTheTransformDebugging) {
    auto& defaults = qtr::UserDefaults::standard();
    defaults.remove("propertiesPanelOnLeft");
    auto state = context.appState();
    ASSERT_TRUE(state);
    state->setShowTransformDebug(false);
    load(presetOf("Desk", {sizedLayer("A", {640, 360})}, "A"));
    setViewMode(PresetMode::advanced);
    makeView();
    ASSERT_EQ(view->mode(), "advanced");
    // The shown columns, left to right, by name.
    auto columns = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < view->columns()->count(); ++i) {
            QWidget* w = view->columns()->widget(i);
            if (!w->isVisibleTo(view.get())) continue;
            names.push_back(w == view->propertiesColumn()     ? "properties"
                            : w == view->previewColumn()      ? "preview"
                            : w == view->transformDebugColumn() ? "debug"
                                                                : "other");
        }
        return names;
    };
    using Names = std::vector<std::string>;
    struct Case {
        std::optional<bool> onLeft;
        bool debug;
        Names expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, false, {"properties", "preview"}},
        {std::nullopt, true, {"properties", "preview", "debug"}},
        {false, false, {"preview", "properties"}},
        {false, true, {"debug", "preview", "properties"}},
        {true, true, {"properties", "preview", "debug"}},
        {true, false, {"properties", "preview"}},
    };
    for (const auto& c : cases) {
        if (c.onLeft) defaults.set("propertiesPanelOnLeft", *c.onLeft);
        state->setShowTransformDebug(c.debug);
        settle();
        EXPECT_EQ(columns(), c.expected) << "left " << (c.onLeft ? int(*c.onLeft) : -1) << " debug " << c.debug;
    }
    state->setShowTransformDebug(true);
    settle();
    const auto labels = view->transformDebugColumn()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), "COMMENTED OUT");
    // Not in the simple mode, nor without a preset.
    setViewMode(PresetMode::simple);
    settle();
    EXPECT_FALSE(view->transformDebugColumn()->isVisibleTo(view.get()));
    state->setShowTransformDebug(false);
    defaults.remove("propertiesPanelOnLeft");
}

TEST_F(MainViewTest, DebugCardsShowOverEachLayerOnlyWhileTheSettingIsOn) {
    auto visible = sizedLayer("Shown", {640, 360});
    visible.specification.mutableState().mutableParameters()["enabled"] = "true";
    auto hidden = sizedLayer("Off", {640, 360});
    hidden.specification.mutableState().mutableParameters()["enabled"] = "false";
    load(presetOf("Desk", {visible, hidden}, "Shown"));
    auto state = context.appState();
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

TEST_F(MainViewTest, RedrawsOnlyWhenAProjectionItShowsChanges) {
    makeView();
    load(presetOf("Desk", {sizedLayer("A", {640, 360}), sizedLayer("B", {640, 360})}, "A"));
    setViewMode(PresetMode::advanced);
    settle();
    // Until the projections of the set-up have all been delivered.
    runOut();
    int redraws = 0;
    std::string shownTitle;
    QObject::connect(view.get(), &MainView::titleChanged, [&](const QString& t) {
        ++redraws;
        shownTitle = t.toStdString();
    });
    // The canvas size the editing canvas reports is in no projection the view shows.
    for (double w : {400.0, 500.0, 600.0}) store->dispatch(UIAction(UIAction::SetViewCanvasSize{{w, w / 2}}));
    runOut();
    EXPECT_EQ(redraws, 0);

    // A layer that is not selected changes the preset list's layer digest, so the canvases
    // get the preset again.
    store->dispatch(PresetStoreAction::layer(selected(), selected().layers[1],
                                             PresetLayerAction::ChangeNameAndSetEdited{"Renamed", true}));
    runOut();
    EXPECT_GE(redraws, 1);

    store->dispatch(PresetStoreAction::preset(selected(), PresetAction::ChangePresetName{"Studio"}));
    // (the title follows the selection, the picker the preset list: each on its own turn)
    runOut();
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
        runOut();
        ASSERT_EQ(view->mode(), "simple");
        ASSERT_EQ(selected().name, "Quick");
        auto* notice = view->simpleView()->findChild<QFrame*>("presetChangePopover");
        EXPECT_EQ(notice != nullptr, !dontShow) << "dontShow " << dontShow;
        if (notice) {
            // It hides none of the page: it lies beside the page (the rows, the microphone's
            // among them), not over it.
            pump();
            int pages = 0;
            for (auto* part : view->simpleView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (part == notice || !part->isVisible()) continue;
                ++pages;
                EXPECT_FALSE(notice->geometry().intersects(part->geometry()))
                    << "covers " << part->metaObject()->className() << " " << part->objectName().toStdString();
            }
            EXPECT_GT(pages, 0);
            EXPECT_TRUE(notice->isVisible());
        }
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
    runOut();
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

// The tools row at the widths a person gives the window ------------------------------------

class ToolRowTest : public MainViewTest {
public:
    static constexpr const char* kLongPreset = "Quarterly Product Walkthrough Recording!";  // 40 characters
    static constexpr const char* kLongDevice = "Built-in Audio Digital Stereo Headphones";  // 40 characters
    static constexpr const char* kLongerPreset = "Lesson 1 \u2014 a rather long preset name for the weekly class!";  // 58
    static constexpr const char* kOutputItems[] = {"outSize", "renderSettings", "audio"};

    // The advanced mode with the preset and output items in the row, and these names.
    void open(const std::string& presetName, const std::string& deviceName) {
        Preferences::shared().setPresetsAndOutputHorizontal(true);
        load(presetOf(presetName, {sizedLayer("A", {640, 360})}, "A"));
        if (!deviceName.empty()) {
            auto settings = selected().renderSettings.audioSettings;
            settings.selectedOutputID = "long-out";
            settings.selectedOutput = OutputDeviceRef{"long-out", deviceName};
            store->dispatch(PresetStoreAction::preset(selected(), PresetAction::ChangeAudioSettings{settings}));
        }
        setViewMode(PresetMode::advanced);
        makeView();
        ASSERT_EQ(view->presetAndOutputItems().size(), 4u);
        ASSERT_TRUE(view->presetAndOutputItem("audio"));
        audio = qobject_cast<ElidingToolButton*>(view->presetAndOutputItem("audio")->findChild<QToolButton*>("audioPreviewDeviceMenu"));
        ASSERT_NE(audio, nullptr);
        more = view->toolbar()->findChild<QToolButton*>("qt_toolbar_ext_button");
        ASSERT_NE(more, nullptr);
        recordMore = view->recordToolbar()->findChild<QToolButton*>("qt_toolbar_ext_button");
        ASSERT_NE(recordMore, nullptr);
        auto* group = view->recordToolbar()->findChild<RecordToolbarGroup*>();
        ASSERT_NE(group, nullptr);
        options = group->options();
        time = group->time();
    }
    // The controls of the row that must always be there.
    std::vector<QWidget*> recordControls() const {
        return {options, view->recordButton(), time, view->historyButton()};
    }
    // The preset and output items the row shows now, in row order.
    std::vector<std::string> itemsInRow() const {
        std::vector<std::string> shown;
        for (const char* id : PresetAndOutputToolbarView::kItems)
            if (QWidget* item = view->presetAndOutputItem(id); item && item->isVisible() && item->window() == view->window())
                shown.push_back(id);
        return shown;
    }
    // The row's state: its widths and what shows in it.
    std::vector<int> rowState() const {
        std::vector<int> state{view->toolbar()->width(),   view->recordToolbar()->width(), view->picker()->width(),
                               audio->width(),             view->picker()->maximumWidth(), audio->maximumWidth(),
                               view->historyButton()->x(), more->x(),                      recordMore->x()};
        for (const char* id : PresetAndOutputToolbarView::kItems) {
            QWidget* item = view->presetAndOutputItem(id);
            state.push_back(item->isVisible());
            state.push_back(item->x());
        }
        for (QWidget* w : recordControls()) state.push_back(w->isVisible());
        state.push_back(more->isVisible());
        state.push_back(more->isEnabled());
        state.push_back(recordMore->isVisible());
        return state;
    }
    // Resizes the view and lets what that queues run to its end (the toolbars lay out and the
    // names are narrowed a turn or two after a new width).
    void resizeAndSettle(int width) {
        view->resize(width, 700);
        runOut();
    }
    template <class Pred>
    bool wait(Pred done) {
        return qtr::uitest::waitUntil(done);
    }
    QRect placeOf(QWidget* w) const { return QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size()); }
    // Shown in the view's row, whole and clear of the overflow buttons.
    ::testing::AssertionResult inRow(QWidget* w) const {
        if (!w->isVisible()) return ::testing::AssertionFailure() << "not shown";
        if (w->window() != view->window()) return ::testing::AssertionFailure() << "in another window";
        const QRect at = placeOf(w);
        if (!view->rect().contains(at))
            return ::testing::AssertionFailure() << "at " << at.x() << "+" << at.width() << " in " << view->width();
        const QRect row(view->toolbar()->mapTo(view.get(), QPoint(0, 0)), view->toolbar()->size());
        if (at.top() < row.top() || at.bottom() > row.bottom())
            return ::testing::AssertionFailure() << "not on the toolbar's row: at y " << at.y() << " in " << row.y()
                                                 << "+" << row.height();
        for (QToolButton* button : {more, recordMore})
            if (button->isVisible()) {
                if (at.intersects(placeOf(button))) return ::testing::AssertionFailure() << "under an overflow button";
            }
        return ::testing::AssertionSuccess();
    }
    // Every control of the row where it should be: "Recording Options", Record, the time and
    // the history in the row, the preset and output items in the row from the first (the
    // others behind the "»" button, which is then shown), none over another.
    void expectWholeRow() const {
        for (QWidget* w : recordControls()) EXPECT_TRUE(inRow(w)) << w->accessibleName().toStdString();
        const auto shown = itemsInRow();
        // The items the person shows, in row order.
        std::vector<std::string> chosen;
        for (QAction* action : view->presetAndOutputItems())
            if (action->isVisible()) chosen.push_back(action->objectName().toStdString());
        std::vector<QWidget*> placed = recordControls();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i], i < chosen.size() ? chosen[i] : "") << "an item in the row after one left out";
            QWidget* item = view->presetAndOutputItem(shown[i]);
            EXPECT_TRUE(inRow(item)) << shown[i];
            placed.push_back(item);
        }
        if (shown.size() < chosen.size()) {
            EXPECT_TRUE(more->isVisible()) << "items left out and no overflow button";
        }
        for (std::size_t i = 0; i < placed.size(); ++i)
            for (std::size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(placeOf(placed[i]).intersects(placeOf(placed[j])))
                    << placed[i]->objectName().toStdString() << " over " << placed[j]->objectName().toStdString();
        if (view->picker()->isVisible()) expectShownWithin(view->picker());
        if (audio->isVisible()) expectShownWithin(audio);
    }
    // "Recording Options", Record, the time and the history sit close together: from one to
    // the next is at most 12 px of nothing.
    void expectRecordControlsTight() const {
        auto controls = recordControls();
        std::sort(controls.begin(), controls.end(),
                  [this](QWidget* a, QWidget* b) { return placeOf(a).x() < placeOf(b).x(); });
        for (std::size_t i = 1; i < controls.size(); ++i) {
            const int gap = placeOf(controls[i]).left() - (placeOf(controls[i - 1]).right() + 1);
            EXPECT_GE(gap, 0) << controls[i - 1]->objectName().toStdString() << " over "
                              << controls[i]->objectName().toStdString();
            EXPECT_LE(gap, 12) << "between " << controls[i - 1]->objectName().toStdString() << " and "
                               << controls[i]->objectName().toStdString();
        }
    }
    ElidingToolButton* optionsButton() const { return static_cast<ElidingToolButton*>(options); }
    // The controls of the preset and output items in the row sit close together: from one to
    // the next (each button or label the items show, left to right) is under 12 px of nothing.
    void expectTight() const {
        std::vector<QWidget*> controls;
        for (const std::string& id : itemsInRow())
            for (QWidget* w : view->presetAndOutputItem(id)->findChildren<QWidget*>())
                if (w->isVisible() && w->window() == view->window() &&
                    std::none_of(w->children().begin(), w->children().end(), [](QObject* o) {
                        return o->isWidgetType() && static_cast<QWidget*>(o)->isVisible();
                    }))
                    controls.push_back(w);
        std::sort(controls.begin(), controls.end(),
                  [this](QWidget* a, QWidget* b) { return placeOf(a).x() < placeOf(b).x(); });
        ASSERT_GE(controls.size(), 3u) << "the picker, Manage Presets and the canvas size";
        for (std::size_t i = 1; i < controls.size(); ++i) {
            const int gap = placeOf(controls[i]).left() - (placeOf(controls[i - 1]).right() + 1);
            EXPECT_LT(gap, 12) << "between " << controls[i - 1]->accessibleName().toStdString() << " and "
                               << controls[i]->accessibleName().toStdString();
        }
    }
    // The name as drawn: whole, or a beginning of it ending in "…" that fits the button.
    static void expectShownWithin(const ElidingToolButton* name) {
        const QString shown = name->shownText();
        if (shown == name->text()) {
            EXPECT_EQ(name->shownToolTip(), name->toolTip());
            return;
        }
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(name->text().startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_GE(shown.size(), 2) << "a name shortened to nothing";
        EXPECT_EQ(name->shownToolTip(), name->text()) << "the tooltip names the whole text";
    }

    ElidingToolButton* audio = nullptr;
    QToolButton* more = nullptr;
    QToolButton* recordMore = nullptr;
    QWidget* options = nullptr;
    QWidget* time = nullptr;
};

// At the main window's opening width (1100) and at 1200, whatever the names: "Recording
// Options", Record, the time and the history stay in the row; the preset picker stays in it,
// its name drawn shortened to the room left (whole in its text); the output items are in the
// row or behind the "»" button, never cut, and those in the row sit close together (no room
// that items left out leave spread between them). With room enough the names are drawn whole and
// every item is in the row.
TEST_F(ToolRowTest, RecordAndTheHistoryStayInTheRowWhateverTheNames) {
    ASSERT_EQ(std::string(kLongPreset).size(), 40u);
    ASSERT_EQ(std::string(kLongDevice).size(), 40u);
    ASSERT_EQ(QString::fromUtf8(kLongerPreset).size(), 58);
    struct Case {
        const char* what;
        std::string preset;
        std::string device;
    };
    const std::vector<Case> cases = {
        {"short names", "Desk", "Speakers"},
        {"a short preset name", "Lesson 1", ""},
        {"a 16-character preset name", "Weekly Team Demo", ""},
        {"a 40-character preset name", kLongPreset, ""},
        {"a 58-character preset name", kLongerPreset, ""},
        {"a 58-character preset name and a 40-character device name", kLongerPreset, kLongDevice},
        {"a 40-character device name", "Desk", kLongDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        open(c.preset, c.device);
        if (HasFatalFailure()) return;
        for (int width : {1100, 1200}) {
            SCOPED_TRACE(width);
            resizeAndSettle(width);
            expectWholeRow();
            EXPECT_TRUE(inRow(view->picker()));
            expectTight();
            expectRecordControlsTight();
            expectShownWithin(optionsButton());
            // Short names leave every item in the row at the opening width.
            if (c.preset == "Lesson 1" || c.preset == "Desk") {
                EXPECT_EQ(itemsInRow().size(), 4u);
                EXPECT_FALSE(more->isVisible() && more->isEnabled()) << "an item behind More Toolbar Items";
            }
        }
        // Each name is whole in its text (what the map and the accessible name read).
        EXPECT_EQ(view->picker()->text().toStdString(), c.preset);
        if (!c.device.empty()) {
            EXPECT_EQ(audio->text().toStdString(), c.device);
        }

        resizeAndSettle(1900);
        expectWholeRow();
        EXPECT_EQ(itemsInRow().size(), 4u);
        EXPECT_FALSE(more->isVisible());
        EXPECT_EQ(view->picker()->shownText(), view->picker()->text());
        EXPECT_EQ(audio->shownText(), audio->text());
    }
}

// Narrowing the window from 1400 px to the narrowest it allows: "Recording Options", Record,
// the time and the history stay in the row at every width; the names are shortened first,
// and only then do the output items go behind the tools' "»" button, the last first, none
// coming back at a narrower width; room again gives everything back, the names whole.
TEST_F(ToolRowTest, ANarrowWindowShortensTheNamesBeforeItLeavesOutItems) {
    open(kLongerPreset, kLongDevice);
    if (HasFatalFailure()) return;
    std::size_t lastCount = 4;
    bool lastShortened = false, lastOptionsShortened = false;
    for (int width = 1400; width >= 500; width -= 25) {
        SCOPED_TRACE(width);
        resizeAndSettle(width);
        expectWholeRow();
        const std::size_t count = itemsInRow().size();
        EXPECT_LE(count, lastCount) << "an item came back at a narrower width";
        if (count < lastCount) {
            EXPECT_TRUE(lastShortened) << "an item left the row while the names were drawn whole";
            EXPECT_TRUE(lastOptionsShortened) << "an item left the row while Recording Options was drawn whole";
        }
        // The options' summary gives way only once the names are at their least.
        if (optionsButton()->shownText() != optionsButton()->text()) {
            for (ElidingToolButton* name : {static_cast<ElidingToolButton*>(view->picker()), audio})
                if (name->isVisible() && name->window() == view->window()) {
                    EXPECT_LE(name->width(), name->leastWidth() + 2)
                        << "Recording Options shortened while " << name->text().toStdString() << " has room";
                }
        }
        expectShownWithin(optionsButton());
        lastCount = count;
        lastShortened = view->picker()->shownText() != view->picker()->text() || audio->shownText() != audio->text();
        lastOptionsShortened = optionsButton()->shownText() != optionsButton()->text();
    }
    EXPECT_LT(lastCount, 4u) << "the narrowest window has room for every item";
    for (QToolButton* button : {more, recordMore}) {
        EXPECT_EQ(button->accessibleName(), "More Toolbar Items");
        EXPECT_EQ(InterfaceMap::accessibleNameOf(button), "More Toolbar Items");
    }

    resizeAndSettle(1900);
    expectWholeRow();
    EXPECT_EQ(itemsInRow().size(), 4u);
    EXPECT_EQ(view->picker()->shownText(), view->picker()->text());
    EXPECT_EQ(audio->shownText(), audio->text());
    EXPECT_EQ(view->picker()->shownToolTip(), "Preset Selection");
}

// An item growing while it is in the row (another preview device, with a long name): at a
// width where the short names leave every item in the row, the items stay in it with their
// names shortened, the picker in view, and stay so at the next width.
TEST_F(ToolRowTest, AnItemThatGrowsInTheRowStaysInIt) {
    for (const char* preset : {"Microphone", kLongPreset}) {
        SCOPED_TRACE(preset);
        TearDown();
        SetUp();
        open(preset, "Speakers");
        if (HasFatalFailure()) return;
        int width = 1250;
        for (resizeAndSettle(width); itemsInRow().size() < 4 && width < 1900; resizeAndSettle(width)) width += 50;
        ASSERT_EQ(itemsInRow().size(), 4u) << "no width up to 1900 has room for the four items";
        auto settings = selected().renderSettings.audioSettings;
        settings.selectedOutputID = "long-out-2";
        settings.selectedOutput = OutputDeviceRef{"long-out-2", kLongDevice};
        store->dispatch(PresetStoreAction::preset(selected(), PresetAction::ChangeAudioSettings{settings}));
        settle();
        ASSERT_EQ(audio->text().toStdString(), kLongDevice);
        resizeAndSettle(width);
        EXPECT_EQ(audio->text().toStdString(), kLongDevice);
        expectWholeRow();
        EXPECT_EQ(itemsInRow().size(), 4u);
        EXPECT_NE(audio->shownText(), audio->text()) << "the long name has room at the width the short one needed";
        resizeAndSettle(width + 50);
        EXPECT_TRUE(inRow(view->picker()));
        EXPECT_TRUE(inRow(audio));
    }
}

// The "»" button of the tools row, outside any main window, opens the items the row has no
// room for, each working in a popup (the preview device's menu opens from there), and back
// in the row when the popup closes; with nothing left out it is disabled.
TEST_F(ToolRowTest, TheOverflowButtonOpensTheItemsTheRowLeftOut) {
    open(kLongerPreset, kLongDevice);
    if (HasFatalFailure()) return;
    resizeAndSettle(500);
    const auto inRowBefore = itemsInRow();
    ASSERT_LT(inRowBefore.size(), 4u) << "at the narrowest width every item has room in the row";
    ASSERT_TRUE(more->isVisible());
    ASSERT_TRUE(wait([&] { return more->isEnabled(); })) << "the button leads nowhere";
    QTest::mouseClick(more, Qt::LeftButton);
    QWidget* left = view->presetAndOutputItem("audio");
    ASSERT_TRUE(wait([&] { return left->isVisible() && left->window() != view->window(); }));
    QWidget* popup = left->window();
    EXPECT_TRUE(popup->isVisible());
    // Every item left out is in the popup, whole; those in the row stay there.
    for (const char* id : PresetAndOutputToolbarView::kItems) {
        QWidget* item = view->presetAndOutputItem(id);
        if (std::find(inRowBefore.begin(), inRowBefore.end(), id) != inRowBefore.end()) {
            EXPECT_TRUE(inRow(item)) << id;
        } else {
            EXPECT_EQ(item->window(), popup) << id;
            EXPECT_TRUE(item->isVisible()) << id;
        }
    }
    EXPECT_EQ(audio->shownText(), audio->text());
    EXPECT_EQ(InterfaceMap::accessibleNameOf(audio), audio->accessibleName());
    for (QWidget* w : recordControls()) EXPECT_TRUE(inRow(w));

    popup->close();
    ASSERT_TRUE(wait([&] { return left->window() == view->window(); }));
    resizeAndSettle(1900);
    EXPECT_EQ(itemsInRow().size(), 4u);
    expectWholeRow();
    EXPECT_FALSE(more->isVisible() && more->isEnabled());
    // Narrow again, they are left out again and the button leads to them again.
    resizeAndSettle(500);
    EXPECT_EQ(itemsInRow(), inRowBefore);
    EXPECT_TRUE(wait([&] { return more->isEnabled(); }));
}

// Items hidden by the person (the group, or one item from its menu) leave the row and give
// their room to the others; shown again they come back in their places.
TEST_F(ToolRowTest, HiddenItemsLeaveTheRowAndComeBackInTheirPlaces) {
    open(kLongPreset, "Speakers");
    if (HasFatalFailure()) return;
    resizeAndSettle(1900);
    ASSERT_EQ(itemsInRow().size(), 4u);
    view->setToolbarGroupVisible("presetAndOutput", false);
    resizeAndSettle(1200);
    EXPECT_TRUE(itemsInRow().empty());
    expectWholeRow();
    view->setToolbarGroupVisible("presetAndOutput", true);
    auto* items = view->findChild<PresetAndOutputToolbarView*>();
    ASSERT_NE(items, nullptr);
    items->setItemShown("renderSettings", false);
    resizeAndSettle(1900);
    EXPECT_EQ(itemsInRow(), (std::vector<std::string>{"preset", "outSize", "audio"}));
    for (const char* id : {"preset", "outSize", "audio"}) EXPECT_TRUE(inRow(view->presetAndOutputItem(id))) << id;
    items->setItemShown("renderSettings", true);
    resizeAndSettle(1900);
    EXPECT_EQ(itemsInRow().size(), 4u);
    expectWholeRow();
}

// A name button narrower than its text draws a beginning of it with "…" that fits inside it,
// keeps the whole text, and names it in its tooltip; at its own width it draws it whole.
TEST(ElidingToolButtonTest, DrawsWhatFitsAndKeepsTheWholeText) {
    qtr::testing::ensureApp();
    ElidingToolButton button;
    button.setToolButtonStyle(Qt::ToolButtonTextOnly);
    button.setToolTip("Preset Selection");
    const QString name = "Quarterly Product Walkthrough Recording!";
    button.setText(name);
    const int natural = button.naturalWidth();
    ASSERT_GT(natural, button.leastWidth());
    const int chrome = natural - button.fontMetrics().size(Qt::TextShowMnemonic, name).width();
    for (const int width : {natural + 40, natural, natural - 1, natural / 2, button.leastWidth()}) {
        SCOPED_TRACE(width);
        button.setMaximumWidth(width);
        button.resize(width, 30);
        const QString shown = button.shownText();
        EXPECT_EQ(button.text(), name);
        if (width >= natural) {
            EXPECT_EQ(shown, name);
            EXPECT_EQ(button.shownToolTip(), "Preset Selection");
            continue;
        }
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(name.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_GE(shown.size(), 2);
        EXPECT_LE(button.fontMetrics().size(Qt::TextShowMnemonic, shown).width(), width - chrome);
        EXPECT_EQ(button.shownToolTip(), name);
    }
    // A name with an ampersand, escaped for the button, is named in the tooltip as written.
    button.setText(qtr::kit::escapedAmpersands("R&D Quarterly Product Walkthrough && Recording"));
    button.resize(button.leastWidth(), 30);
    EXPECT_EQ(button.shownToolTip(), "R&D Quarterly Product Walkthrough && Recording");
    // A short text asks for no more than itself, even as its least width.
    button.setText("Desk");
    EXPECT_EQ(button.leastWidth(), button.naturalWidth());
}
