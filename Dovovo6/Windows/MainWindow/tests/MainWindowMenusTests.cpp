// The main window's menu bar on the offscreen platform: where a person finds the Settings
// window, the release notes, and the window's toolbar and sidebar items.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Windows/MainWindow/HelpMenu.h"
#include "Dovovo6/Windows/MainWindow/MainView.h"
#include "Dovovo6/Windows/MainWindow/MainWindow.h"
#include "Dovovo6/Windows/MainWindow/ViewMenu.h"
#include "Dovovo6/Views/Recording/RecordingHistoryViews.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/SidePanel/SidePanel.h"
#include "Dovovo6/Views/Simple/SimpleView.h"
#include "QTRShared2/AskPermissions/AskPermissionModel.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Views/Settings/SettingsWindow.h"
#include "QTRShared2/AskPermissions/AskPermissionUI.h"
#include "QTRShared2/AskPermissions/tests/EndPermissionProbes.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

using namespace dovovo;

namespace {

class MainWindowMenusTest : public dovovo::testing::CommandTest {
public:
    void TearDown() override {
        for (auto* w : QApplication::topLevelWidgets())
            if (qobject_cast<SettingsWindow*>(w)) w->close();
        qtr::AskPermissionUI::waitForPendingReads();  // the permission tab's probes end before the test
        CommandTest::TearDown();
    }
    static QMenu* menuTitled(QMainWindow& window, const QString& title) {
        for (auto* action : window.menuBar()->actions())
            if (action->menu() && action->text().remove('&') == title) return action->menu();
        return nullptr;
    }
    static bool settingsShown() {
        for (auto* w : QApplication::topLevelWidgets())
            if (qobject_cast<SettingsWindow*>(w) && w->isVisible()) return true;
        return false;
    }
};

// "Settings..." sits in the File menu with Ctrl+, and opens the Settings window; it is the
// only item of the window holding that combination, so the key reaches it.
TEST_F(MainWindowMenusTest, TheFileMenuOpensTheSettingsWindowWithCtrlComma) {
    AppDelegate delegate(context);
    MainWindow window(delegate, mainWindowSources(context));
    QMenu* file = menuTitled(window, "File");
    ASSERT_NE(file, nullptr);
    QAction* settings = nullptr;
    QStringList fileItems;
    for (auto* action : file->actions()) {
        fileItems << (action->isSeparator() ? "-" : action->text());
        if (action->text() == "Settings...") settings = action;
    }
    ASSERT_NE(settings, nullptr) << fileItems.join("|").toStdString();
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Last the application's items: Settings, then Quit, each after a divider.
    ASSERT_GE(fileItems.size(), 4);
    EXPECT_EQ(fileItems.mid(fileItems.size() - 4).join("|"), "-|Settings...|-|Quit");

    int holders = 0;
    for (auto* action : window.findChildren<QAction*>())
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Comma)) ++holders;
    EXPECT_EQ(holders, 1);

    ASSERT_FALSE(settingsShown());
    settings->trigger();
    EXPECT_TRUE(settingsShown());
}

// Catches the addresses the application opens in the browser.
class OpenedAddresses : public QObject {
    Q_OBJECT
public:
    OpenedAddresses() {
        for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedAddresses() override {
        for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

// The window past its gate: no permission screen, the editing view of the context's stores.
class MainWindowItemsTest : public MainWindowMenusTest {
public:
    void SetUp() override {
        MainWindowMenusTest::SetUp();
        context.reset();
        for (const char* key : {"showToolbar", "showSidebar", "tools", kReleaseNotesAddressKey})
            qtr::UserDefaults::standard().remove(key);
        Preferences::shared().setShowPermissionsDialogIfSomeAreMissing(false);
        Preferences::shared().setPresetsAndOutputHorizontal(false);
    }
    void TearDown() override {
        for (const char* key : {"showToolbar", "showSidebar", "tools", kReleaseNotesAddressKey})
            qtr::UserDefaults::standard().remove(key);
        Preferences::shared().setShowPermissionsDialogIfSomeAreMissing(true);
        MainWindowMenusTest::TearDown();
    }
    std::unique_ptr<MainWindow> openWindow(AppDelegate& delegate) {
        auto window = std::make_unique<MainWindow>(delegate, mainWindowSources(context), qtr::AskPermissionModel::make(false, false));
        window->resize(1100, 700);
        window->show();
        window->startUp();
        wait([&] { return window->mainView() != nullptr; });
        return window;
    }
    // Until `done` holds (at most ten seconds, a failure's bound).
    template <class Pred>
    static bool wait(Pred done) {
        return qtr::uitest::waitUntil(done);
    }
    void showMode(MainWindow& window, PresetMode mode) {
        auto s = context.optionalStore();
        s->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{mode}));
        const std::string expected = mode == PresetMode::advanced ? "advanced" : "simple";
        wait([&] {
            window.mainView()->refreshNow();
            return window.mainView()->mode() == expected;
        });
        ASSERT_EQ(window.mainView()->mode(), expected);
    }
    // An advanced preset, selected, and a simple one for the simple mode.
    void loadPreset() {
        auto s = context.optionalStore();
        auto quick = dovovo::testing::presetOf("Quick", {dovovo::testing::sizedLayer("S", {640, 360})}, "S");
        quick.mode = PresetMode::simple;
        s->dispatch(PresetStoreAction(PresetStoreAction::Add{quick}));
        auto p = dovovo::testing::presetOf("Desk", {dovovo::testing::sizedLayer("A", {640, 360})}, "A");
        s->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        s->dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
        pump();
    }
    // What the menu holds, dividers as "-".
    static QStringList texts(const QMenu* menu) {
        QStringList out;
        for (auto* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
};

// "Show Release Notes" follows the recording items in the File menu; without an address
// (none is built in), or with one that is not a web address, it is disabled and opens nothing.
TEST_F(MainWindowItemsTest, ReleaseNotesOpenTheSettingsAddressAndAreDisabledWithoutOne) {
    AppDelegate delegate(context);
    MainWindow window(delegate, mainWindowSources(context), qtr::AskPermissionModel::make(false, false));
    QMenu* file = menuTitled(window, "File");
    ASSERT_NE(file, nullptr);
    const QStringList items = texts(file);
    EXPECT_EQ(items.mid(items.size() - 6).join("|"), "-|Show Release Notes|-|Settings...|-|Quit") << items.join("|").toStdString();
    EXPECT_GT(items.indexOf("Start Recording"), -1);
    EXPECT_LT(items.indexOf("Start Recording"), items.indexOf("Show Release Notes"));

    OpenedAddresses browser;
    struct Case {
        const char* stored;
        bool enabled;
    };
    const Case cases[] = {
        {nullptr, false},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"not an address at all", false},
        {"https://example.org/notes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(unset)");
        if (c.stored) qtr::UserDefaults::standard().set(kReleaseNotesAddressKey, std::string(c.stored));
        else qtr::UserDefaults::standard().remove(kReleaseNotesAddressKey);
        emit file->aboutToShow();
        EXPECT_EQ(window.releaseNotesItem()->isEnabled(), c.enabled);
        browser.opened.clear();
        window.releaseNotesItem()->trigger();
        EXPECT_EQ(browser.opened, c.enabled ? QStringList{c.stored} : QStringList{});
    }
    // An address withdrawn after the menu was shown opens nothing.
    qtr::UserDefaults::standard().set(kReleaseNotesAddressKey, std::string("https://example.org/notes"));
    emit file->aboutToShow();
    qtr::UserDefaults::standard().set(kReleaseNotesAddressKey, std::string("ftp://example.org"));
    browser.opened.clear();
    window.releaseNotesItem()->trigger();
    EXPECT_TRUE(browser.opened.isEmpty());
}

// The View menu ends with the window's items, after its own closing divider.
TEST_F(MainWindowItemsTest, TheViewMenuEndsWithTheToolbarAndSidebarItems) {
    AppDelegate delegate(context);
    MainWindow window(delegate, mainWindowSources(context), qtr::AskPermissionModel::make(false, false));
    const QStringList items = texts(window.viewMenu());
    EXPECT_EQ(items.mid(items.size() - 5).join("|"),
              QString::fromUtf8("-|Show Toolbar|Customize Toolbar\u2026|-|Show Sidebar"))
        << items.join("|").toStdString();
    EXPECT_TRUE(window.showToolbarItem()->isCheckable());
    EXPECT_TRUE(window.showSidebarItem()->isCheckable());
    // Before the editing view shows they are disabled and choosing them changes nothing kept.
    EXPECT_FALSE(window.showToolbarItem()->isEnabled());
    EXPECT_FALSE(window.customizeToolbarItem()->isEnabled());
    EXPECT_FALSE(window.showSidebarItem()->isEnabled());
    window.showSidebarItem()->setEnabled(true);  // a stale enablement
    window.showSidebarItem()->trigger();
    EXPECT_TRUE(MainView::sidebarShown());
}

// "Show Sidebar" hides and shows the properties column of the advanced mode and
// "Show Toolbar" the toolbar; both are kept for the next window.
TEST_F(MainWindowItemsTest, ShowToolbarAndShowSidebarHideAndShowThemAndAreKept) {
    AppDelegate delegate(context);
    auto window = openWindow(delegate);
    ASSERT_NE(window->mainView(), nullptr);
    loadPreset();
    showMode(*window, PresetMode::advanced);
    MainView* view = window->mainView();
    emit window->viewMenu()->aboutToShow();
    ASSERT_TRUE(window->showSidebarItem()->isEnabled());
    ASSERT_TRUE(window->showToolbarItem()->isEnabled());
    EXPECT_TRUE(window->showSidebarItem()->isChecked());
    EXPECT_TRUE(window->showToolbarItem()->isChecked());
    EXPECT_TRUE(view->sidePanel()->isVisible());
    EXPECT_TRUE(view->toolbar()->isVisible());

    const int narrow = view->canvas()->width();
    window->showSidebarItem()->trigger();
    EXPECT_FALSE(view->sidePanel()->isVisible());
    EXPECT_TRUE(view->toolbar()->isVisible());
    EXPECT_FALSE(window->showSidebarItem()->isChecked());
    // The preview takes the room the column left.
    EXPECT_TRUE(wait([&] { return view->canvas()->width() >= narrow + 200; }))
        << narrow << " then " << view->canvas()->width();
    window->showToolbarItem()->trigger();
    EXPECT_FALSE(view->toolbar()->isVisible());
    EXPECT_FALSE(window->showToolbarItem()->isChecked());
    EXPECT_FALSE(window->customizeToolbarItem()->isEnabled()) << "nothing to customise while hidden";
    // A redraw of the view keeps them hidden.
    loadPreset();
    view->refreshNow();
    EXPECT_FALSE(view->sidePanel()->isVisible());
    EXPECT_FALSE(view->toolbar()->isVisible());

    // Kept: the next window starts with both hidden.
    window.reset();
    pump();
    auto again = openWindow(delegate);
    showMode(*again, PresetMode::advanced);
    EXPECT_FALSE(again->mainView()->sidePanel()->isVisible());
    EXPECT_FALSE(again->mainView()->toolbar()->isVisible());
    emit again->viewMenu()->aboutToShow();
    EXPECT_FALSE(again->showSidebarItem()->isChecked());
    EXPECT_FALSE(again->showToolbarItem()->isChecked());
    again->showSidebarItem()->trigger();
    again->showToolbarItem()->trigger();
    EXPECT_TRUE(again->mainView()->sidePanel()->isVisible());
    EXPECT_TRUE(again->mainView()->toolbar()->isVisible());
    EXPECT_TRUE(again->showSidebarItem()->isChecked());
}

// In the simple mode there is no sidebar; the toolbar item acts on the simple toolbar.
TEST_F(MainWindowItemsTest, TheSimpleModeHasNoSidebarItemAndItsToolbarFollowsShowToolbar) {
    AppDelegate delegate(context);
    auto window = openWindow(delegate);
    loadPreset();
    showMode(*window, PresetMode::simple);
    MainView* view = window->mainView();
    emit window->viewMenu()->aboutToShow();
    EXPECT_FALSE(window->showSidebarItem()->isEnabled());
    EXPECT_FALSE(window->customizeToolbarItem()->isEnabled());
    ASSERT_TRUE(window->showToolbarItem()->isEnabled());
    ASSERT_TRUE(view->simpleToolbar()->isVisible());
    window->showToolbarItem()->trigger();
    EXPECT_FALSE(view->simpleToolbar()->isVisible());
    EXPECT_TRUE(view->simpleView()->isVisible());
    // Back in the advanced mode the toolbar stays hidden, the column shows.
    showMode(*window, PresetMode::advanced);
    EXPECT_FALSE(view->toolbar()->isVisible());
    EXPECT_TRUE(view->sidePanel()->isVisible());
}

// "Customize Toolbar…" opens one dialog with a switch per group; a switch hides its group
// at once and is kept; "Done" closes it.
TEST_F(MainWindowItemsTest, CustomizeToolbarSwitchesGroupsAtOnceAndKeepsThem) {
    AppDelegate delegate(context);
    auto window = openWindow(delegate);
    loadPreset();
    showMode(*window, PresetMode::advanced);
    MainView* view = window->mainView();
    emit window->viewMenu()->aboutToShow();
    ASSERT_TRUE(window->customizeToolbarItem()->isEnabled());
    window->customizeToolbarItem()->trigger();
    auto* dialog = view->findChild<QDialog*>("customizeToolbar");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Customize Toolbar");
    // Asking again raises the same one.
    window->customizeToolbarItem()->trigger();
    EXPECT_EQ(view->findChildren<QDialog*>("customizeToolbar").size(), 1);

    QStringList titles;
    QCheckBox* history = nullptr;
    QCheckBox* preset = nullptr;
    for (auto* box : dialog->findChildren<QCheckBox*>()) {
        titles << QString("%1=%2").arg(box->text()).arg(box->isChecked());
        if (box->text() == "History") history = box;
        if (box->text() == "Preset and Output") preset = box;
    }
    EXPECT_EQ(titles.join("|"), "Preset and Output=0|Record=1|History=1");
    ASSERT_NE(history, nullptr);
    ASSERT_NE(preset, nullptr);
    history->click();
    EXPECT_FALSE(view->toolbarGroupVisible("history"));
    preset->click();
    EXPECT_TRUE(view->toolbarGroupVisible("presetAndOutput"));
    auto* historyButton = view->recordToolbar()->findChild<RecordingHistoryButton*>();
    ASSERT_NE(historyButton, nullptr);
    // (the toolbar hides its widgets when it lays itself out)
    EXPECT_TRUE(wait([&] { return !historyButton->isVisible(); }));
    EXPECT_EQ(qtr::UserDefaults::standard().object("tools")->dump(), R"({"history":false,"presetAndOutput":true})");

    QPushButton* done = nullptr;
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == "Done") done = b;
    ASSERT_NE(done, nullptr);
    done->click();
    EXPECT_TRUE(wait([&] { return view->findChild<QDialog*>("customizeToolbar") == nullptr; }));
}

}  // namespace

#include "MainWindowMenusTests.moc"
