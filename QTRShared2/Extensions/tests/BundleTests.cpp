#include <gtest/gtest.h>

#include "QTRShared2/Extensions/Application.h"
#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Utils/Serial.h"
#include "platform/desktop/DesktopEntry.h"

namespace qtr {
namespace {

using testing::LogCapture;
using testing::TempHome;

TEST(Bundle, MainBundleNamesTheApplication) {
    EXPECT_EQ(Bundle::appNameFromMainBundle(), std::optional<std::string>("Dovovo6"));
    EXPECT_EQ(Bundle::main().info().identifier, std::optional<std::string>("io.dovovo.Dovovo6"));
    EXPECT_EQ(Bundle::niceVersionString(), Bundle::longVersionString() + "|" + Bundle::buildVersionString());
}

TEST(Bundle, FallbacksOfNameAndVersions) {
    const Bundle nameOnly("/nonexistent", BundleInfo{std::nullopt, "Plain", std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(nameOnly.appName(), std::optional<std::string>("Plain"));
    EXPECT_EQ(nameOnly.niceVersion(), "0.0.0|0");
    const Bundle both("/nonexistent", BundleInfo{"Shown", "Plain", std::nullopt, "6.1.2", "1234"});
    EXPECT_EQ(both.appName(), std::optional<std::string>("Shown"));
    EXPECT_EQ(both.niceVersion(), "6.1.2|1234");
    const Bundle none("/nonexistent", BundleInfo{});
    EXPECT_EQ(none.appName(), std::nullopt);
}

class OtherApplications : public ::testing::Test {
protected:
    void SetUp() override { TempHome::copyFixture("applications", home.systemShare() / "applications"); }
    TempHome home;
};

TEST_F(OtherApplications, NameAndIdOfDesktopEntries) {
    const auto apps = home.systemShare() / "applications";
    EXPECT_EQ(Bundle::nameOfApp(apps / "org.example.Viewer.desktop", nullptr), std::optional<std::string>("Viewer"));
    EXPECT_EQ(Bundle::bundleID(apps / "org.example.Viewer.desktop"), std::optional<std::string>("org.example.Viewer"));
    // Escapes are decoded; a subfolder joins the id with "-".
    EXPECT_EQ(Bundle::nameOfApp(apps / "vendor/editor.desktop", nullptr), std::optional<std::string>("Movie Editor"));
    EXPECT_EQ(Bundle::bundleID(apps / "vendor/editor.desktop"), std::optional<std::string>("vendor-editor"));
    EXPECT_EQ(Bundle::nameOfAppWithBundleID("vendor-editor", nullptr), std::optional<std::string>("Movie Editor"));
    EXPECT_EQ(Bundle::bundleID(apps / "missing.desktop"), std::nullopt);
}

TEST_F(OtherApplications, LocalisedNameWins) {
    home.env().set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(Bundle::nameOfApp(home.systemShare() / "applications/org.example.Viewer.desktop", nullptr),
              std::optional<std::string>("Betrachter"));
}

TEST_F(OtherApplications, MissingNameOrEntryLogsOneWarningNamingThePath) {
    const auto apps = home.systemShare() / "applications";
    LogCapture capture(Shared2::general());
    EXPECT_EQ(Bundle::nameOfApp(apps / "noname.desktop", Shared2::general()), std::nullopt);
    EXPECT_EQ(Bundle::nameOfApp(apps / "notanentry.desktop", Shared2::general()), std::nullopt);
    EXPECT_EQ(Bundle::nameOfApp(apps / "absent.desktop", nullptr), std::nullopt);  // no logger: nothing
    const auto lines = capture.entries();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, log::Level::warning);
    EXPECT_NE(lines[0].second.find("No Name in desktop entry"), std::string::npos);
    EXPECT_NE(lines[1].second.find("Cannot load a desktop entry at: " + (apps / "notanentry.desktop").string()),
              std::string::npos);
}

TEST_F(OtherApplications, UserEntriesTakePrecedenceAndHiddenMasks) {
    TempHome::write(home.dataHome() / "applications/org.example.Viewer.desktop",
                    "[Desktop Entry]\nType=Application\nName=Mine\n");
    EXPECT_EQ(Bundle::nameOfAppWithBundleID("org.example.Viewer", nullptr), std::optional<std::string>("Mine"));
    TempHome::write(home.dataHome() / "applications/vendor-editor.desktop", "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(Bundle::urlForApplication("vendor-editor"), std::nullopt);
    // Ids are plain names, never paths.
    EXPECT_EQ(Bundle::urlForApplication("../applications/org.example.Viewer"), std::nullopt);
}

TEST_F(OtherApplications, MimeTypeHandlersFollowMimeappsList) {
    TempHome::write(home.home() / ".config/mimeapps.list",
                    "[Default Applications]\nvideo/mp4=vendor-editor.desktop\n"
                    "[Removed Associations]\nvideo/mp4=noname.desktop;\n");
    const auto ids = platform::ApplicationDirectory::applicationsForMimeType("video/mp4");
    EXPECT_EQ(ids, (std::vector<std::string>{"vendor-editor", "org.example.Viewer"}));
}

TEST(Application, KnownMachineListsNeedAReadableSerial) {
    EXPECT_FALSE(Application::isListedMachine(std::nullopt, {"ABC"}));
    EXPECT_FALSE(Application::isListedMachine(std::string("ABC"), {}));
    EXPECT_TRUE(Application::isListedMachine(std::string("ABC"), {"XYZ", "ABC"}));
    EXPECT_FALSE(Application::isListedMachine(std::string("abc"), {"ABC"}));
    // With no lists configured no machine is special.
    EXPECT_FALSE(Application::isAKnownDevMachine());
    EXPECT_FALSE(Application::isAKnownTestHost());
    EXPECT_FALSE(Application::isBuildMachine());
    EXPECT_EQ(Application::nameForPreferences(), "Settings");
}

TEST(Application, KnownMachinesByTheirSerial) {
    Application::setKnownMachineLists({"DEV-1", "DEV-2"}, {"TEST-1"}, {"BUILD-1"});
    Serial::setSourceForTesting([] { return std::optional<std::string>("DEV-2"); });
    EXPECT_TRUE(Application::isAKnownDevMachine());
    EXPECT_FALSE(Application::isAKnownTestHost());
    Serial::setSourceForTesting([] { return std::optional<std::string>(std::nullopt); });
    EXPECT_FALSE(Application::isAKnownDevMachine());
    Serial::setSourceForTesting(nullptr);
    Application::setKnownMachineLists({}, {}, {});
}

}  // namespace
}  // namespace qtr
