// The application's global shortcuts under the Settings window's shortcuts pane, on the
// display: the pane takes them away while it records and gives them back when it closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Views/Settings/Shortcuts/ShortcutsSettingsPane.h"
#include "Dovovo6/Windows/MainWindow/GlobalShortcuts.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

class GlobalShortcutsPane : public ::testing::Test {
protected:
    void SetUp() override { qtr::uitest::ensureApplication(); }
};

// The real registrar on the display: a combination another client grabs while the pane is open
// cannot be ours again when the pane closes. That raises the start-up alert naming the
// shortcut, and the row says so.
TEST_F(GlobalShortcutsPane, ACombinationTakenWhileThePaneIsOpenIsReportedWhenItCloses) {
    auto& standard = qtr::UserDefaults::standard();
    const auto key = shortcutStorageKey("abortRecording");
    const auto saved = standard.object(key);
    // A combination nothing else on the shared display uses.
    standard.set(key, std::string("Ctrl+Alt+Shift+F9"));
    {
        ApplicationContext context;
        std::vector<Dovovo6UserVisibleError> alerts;
        auto sink = context.applicationErrors.sink([&](const Dovovo6UserVisibleError& e) {
            if (e.error.find("Abort Recording") != std::string::npos) alerts.push_back(e);
        });
        GlobalShortcuts shortcuts(context.appDelegate, context.applicationErrors);
        shortcuts.registerAll();
        ASSERT_TRUE(shortcuts.isRegistered("abortRecording")) << "a display to grab on";
        ASSERT_TRUE(alerts.empty());
        ShortcutsSettingsPane pane(&shortcuts, standard);
        pane.show();
        EXPECT_FALSE(shortcuts.isRegistered("abortRecording"));
        auto other = qtr::platform::GlobalHotKeys::open();
        ASSERT_TRUE(other);
        namespace mod = qtr::platform::HotKeyModifier;
        ASSERT_EQ(other->add("taken", {"F9", mod::control | mod::alt | mod::shift}, [] {}), std::nullopt);
        pane.hide();
        EXPECT_FALSE(shortcuts.isRegistered("abortRecording"));
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].context, "Shortcut unavailable");
        EXPECT_NE(alerts[0].error.find("held by another application"), std::string::npos) << alerts[0].error;
        EXPECT_FALSE(pane.note("abortRecording")->isHidden()) << "the row says so when shown again";
        EXPECT_TRUE(pane.note("abortRecording")->text().contains("held by another application"));
    }
    if (saved) standard.set(key, *saved);
    else standard.remove(key);
}

}  // namespace
}  // namespace dovovo
