// The View menu's mode group on the offscreen platform: ticks from the store, one undo step
// and one standard-output line per mode change, the constant mode before a store exists, and
// the combinations the global shortcuts leave it.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "Dovovo6/Windows/MainWindow/GlobalShortcuts.h"
#include "Dovovo6/Windows/MainWindow/ViewMenu.h"
#include "Dovovo6/Windows/RecordingMenu.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/UserDefaults.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

Preset ofMode(const std::string& name, PresetMode mode) {
    Preset p(name);
    p.mode = mode;
    return p;
}

class ViewMenuTest : public CommandTest {
public:
    void SetUp() override {
        CommandTest::SetUp();
        for (const char* name : {"pauseRecording", "showControlPanel"})
            qtr::UserDefaults::standard().remove(shortcutStorageKey(name));
    }
    void TearDown() override {
        window.reset();
        for (const char* name : {"pauseRecording", "showControlPanel"})
            qtr::UserDefaults::standard().remove(shortcutStorageKey(name));
        CommandTest::TearDown();
    }
    // A simple and an advanced preset, the simple one selected, the simple view.
    void loadBoth() {
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{simple}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{advanced}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{simple}));
        pump();
    }
    ViewMenu& makeMenu() {
        window = std::make_unique<QMainWindow>();
        menu = new ViewMenu(context.optionalStore(), context.optionalStorePublisher, context.appDelegate, window.get());
        window->menuBar()->addMenu(menu);
        window->setCentralWidget(new QWidget(window.get()));
        window->show();
        pump();
        return *menu;
    }
    // Chooses an item, answering what it printed.
    std::string choose(QAction* item) {
        ::testing::internal::CaptureStdout();
        item->trigger();
        pump();
        return ::testing::internal::GetCapturedStdout();
    }
    PresetMode mode() const { return store->getState().presets.viewMode; }
    std::vector<bool> ticks() const {
        return {menu->showSimpleItem()->isChecked(), menu->showProItem()->isChecked(),
                menu->togglePreviewItem()->isEnabled()};
    }

    Preset simple = ofMode("Simple", PresetMode::simple);
    Preset advanced = ofMode("Pro", PresetMode::advanced);
    std::unique_ptr<QMainWindow> window;
    ViewMenu* menu = nullptr;
};

}  // namespace

TEST_F(ViewMenuTest, TheItemsTheirHelpTextsAndDividers) {
    makeMenu();
    std::vector<std::string> titles;
    for (auto* a : menu->actions()) titles.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Show Simple Mode", "Show Pro Mode", "-", "Toggle Control Panel",
                                                "Toggle Preview", "-"}));
    EXPECT_EQ(menu->title(), "&View");
    EXPECT_TRUE(menu->toolTipsVisible());
    EXPECT_FALSE(menu->separatorsCollapsible());
    EXPECT_EQ(menu->togglePreviewItem()->toolTip(),
              "Shows or hides a the preview window (only usable in simple mode)");
    EXPECT_EQ(menu->showSimpleItem()->toolTip(),
              "Shows the simple view, where all recording controls are summarised into a single panel");
}

TEST_F(ViewMenuTest, ChoosingEitherModeItemSwitchesOnceWithOneUndoStepAndOneLine) {
    loadBoth();
    makeMenu();
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, true}));

    // The ticked item switches to the other view.
    EXPECT_EQ(choose(menu->showSimpleItem()), "presetModeBinding: set view mode to advanced\n");
    EXPECT_EQ(mode(), PresetMode::advanced);
    EXPECT_EQ(store->getState().presets.selectedPresetID, advanced.id);
    EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "Set View Mode");

    // The unticked one switches to its own view.
    EXPECT_EQ(choose(menu->showSimpleItem()), "presetModeBinding: set view mode to simple\n");
    EXPECT_EQ(mode(), PresetMode::simple);
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(choose(menu->showProItem()), "presetModeBinding: set view mode to advanced\n");
    EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));

    // Each undo takes back one change and prints nothing; the ticks follow.
    ::testing::internal::CaptureStdout();
    undo->undo();
    pump();
    EXPECT_EQ(mode(), PresetMode::simple);
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, true}));
    undo->undo();
    pump();
    EXPECT_EQ(mode(), PresetMode::advanced);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(ViewMenuTest, WritingTheCurrentModeDoesNothing) {
    loadBoth();
    makeMenu();
    ::testing::internal::CaptureStdout();
    menu->presetModeBinding().setValue(PresetMode::simple);
    pump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, true}));
}

TEST_F(ViewMenuTest, BeforeAStoreTheModeItemsChangeNothingAndThePreviewItemStillFlips) {
    context.reset();
    makeMenu();
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(choose(menu->showProItem()), "");
    EXPECT_EQ(choose(menu->showSimpleItem()), "");
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, true}));

    auto& prefs = Preferences::shared();
    const bool before = prefs.showPreviewInSimpleMode();
    menu->togglePreviewItem()->trigger();
    EXPECT_EQ(prefs.showPreviewInSimpleMode(), !before);
    menu->togglePreviewItem()->trigger();
    EXPECT_EQ(prefs.showPreviewInSimpleMode(), before);

    // A store installed later is followed from its state at installation.
    context.install(store);
    loadBoth();
    store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{PresetMode::advanced}));
    pump();
    EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(choose(menu->showProItem()), "presetModeBinding: set view mode to simple\n");
    EXPECT_EQ(mode(), PresetMode::simple);
}

TEST_F(ViewMenuTest, AStoreInstalledWithoutALaterChangeIsFollowedAtOnce) {
    context.reset();
    makeMenu();
    store->dispatch(PresetStoreAction(PresetStoreAction::Add{advanced}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Select{advanced}));
    context.install(store);
    pump();
    EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));
}

TEST_F(ViewMenuTest, ACombinationAGlobalShortcutHoldsIsNeitherShownNorTakenUntilThatShortcutChanges) {
    loadBoth();
    makeMenu();
    // By default Pause holds Ctrl+Shift+P: the pro item neither shows nor takes it. The
    // control panel's global shortcut holds Ctrl+Shift+period for what its item does: the
    // item shows it.
    EXPECT_EQ(menu->showSimpleItem()->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_TRUE(menu->showProItem()->shortcut().isEmpty());
    EXPECT_EQ(menu->toggleControlPanelItem()->shortcut(), QKeySequence("Ctrl+Shift+."));
    EXPECT_EQ(menu->togglePreviewItem()->shortcut(), QKeySequence("Ctrl+Shift+V"));

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ::testing::internal::CaptureStdout();
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    pump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(mode(), PresetMode::simple);
    ::testing::internal::CaptureStdout();
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    pump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "presetModeBinding: set view mode to advanced\n");
    EXPECT_EQ(mode(), PresetMode::advanced);
    // Where no global grab takes them first, the control panel's keys reach its item.
    QSignalSpy toggled(menu->toggleControlPanelItem(), &QAction::triggered);
    QTest::keyClick(window.get(), Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
    pump();
    EXPECT_EQ(toggled.count(), 1);

    // Pause moves elsewhere: the item gets its combination back, and it acts.
    qtr::UserDefaults::standard().set(shortcutStorageKey("pauseRecording"), std::string("Ctrl+Alt+P"));
    pump();
    EXPECT_EQ(menu->showProItem()->shortcut(), QKeySequence("Ctrl+Shift+P"));
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    pump();
    EXPECT_EQ(mode(), PresetMode::simple);
    // The control panel's global shortcut elsewhere, or none: the item keeps its keys.
    for (const std::string& keys : {std::string("Ctrl+Alt+C"), std::string()}) {
        qtr::UserDefaults::standard().set(shortcutStorageKey("showControlPanel"), keys);
        pump();
        EXPECT_EQ(menu->toggleControlPanelItem()->shortcut(), QKeySequence("Ctrl+Shift+.")) << keys;
    }
    // Pause given the control panel's keys: the item lets them go.
    qtr::UserDefaults::standard().set(shortcutStorageKey("pauseRecording"), std::string("Ctrl+Shift+."));
    pump();
    EXPECT_TRUE(menu->toggleControlPanelItem()->shortcut().isEmpty());
    // Pause back on Ctrl+Shift+P: gone again.
    qtr::UserDefaults::standard().remove(shortcutStorageKey("pauseRecording"));
    pump();
    EXPECT_TRUE(menu->showProItem()->shortcut().isEmpty());
}

TEST(PresetsModeProjectionTest, EqualityByStoreIdentityAndMode) {
    qtr::testing::ensureApp();
    auto a = std::make_shared<Dovovo6Store>();
    auto b = std::make_shared<Dovovo6Store>();
    EXPECT_EQ((PresetsModeProjection{a, PresetMode::simple}), (PresetsModeProjection{a, PresetMode::simple}));
    EXPECT_NE((PresetsModeProjection{a, PresetMode::simple}), (PresetsModeProjection{a, PresetMode::advanced}));
    EXPECT_NE((PresetsModeProjection{a, PresetMode::simple}), (PresetsModeProjection{b, PresetMode::simple}));
    EXPECT_NE((PresetsModeProjection{a, PresetMode::simple}), (PresetsModeProjection{nullptr, PresetMode::simple}));
}

// The File menu's recording group beside the View menu, in one window: its "Toggle Control
// Panel" shows the control panel's keys as View's item does, and those keys toggle once (two
// items taking them in one window would leave them to neither).
TEST_F(ViewMenuTest, FilesToggleShowsTheControlPanelsKeysAndTheKeysToggleOnce) {
    loadBoth();
    makeMenu();
    auto* file = new QMenu("File", window.get());
    window->menuBar()->insertMenu(menu->menuAction(), file);
    RecordingStateProxy proxy;
    RecordingMenuItems items(context.appDelegate, file, proxy, Qt::WindowShortcut);
    QAction* fileToggle = items.toggleControlPanelItem();
    ASSERT_TRUE(fileToggle);
    EXPECT_EQ(fileToggle->shortcut().toString().toStdString(), "Ctrl+Shift+.");
    EXPECT_EQ(fileToggle->shortcut(), menu->toggleControlPanelItem()->shortcut());
    // The others act in the window as before.
    EXPECT_EQ(items.item(menutag::startRecording)->shortcutContext(), Qt::WindowShortcut);

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QSignalSpy viewToggled(menu->toggleControlPanelItem(), &QAction::triggered);
    QSignalSpy fileToggled(fileToggle, &QAction::triggered);
    QTest::keyClick(window.get(), Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
    pump();
    EXPECT_EQ(viewToggled.count() + fileToggled.count(), 1);
}
