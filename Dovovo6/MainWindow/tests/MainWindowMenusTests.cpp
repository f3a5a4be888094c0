// The main window's menu bar on the offscreen platform: where a person finds the Settings
// window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/MainWindow/MainWindow.h"
#include "Dovovo6/MainWindow/tests/CommandTestSupport.h"
#include "Dovovo6/Views/Settings/SettingsWindow.h"
#include "QTRShared2/AskPermissions/AskPermissionUI.h"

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
    MainWindow window(delegate);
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

}  // namespace
