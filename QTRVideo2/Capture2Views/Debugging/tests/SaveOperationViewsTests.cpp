#include <gtest/gtest.h>

#include <filesystem>

#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Capture2Views/Debugging/SaveOperationViews.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;

TEST(SaveOperationViews, ActionViewOpensOnlyWhenSwitchedOnAndRemembersTheSwitch) {
    uitest::ensureApplication();
    // A folder of the run's own: the defaults write their file again as they go.
    testing::TempDir dir("save-views");
    const fs::path file = dir.path / "defaults.json";
    {
        UserDefaults defaults(file);
        std::vector<fs::path> opened;
        std::optional<fs::path> answer = fs::path("/tmp/dump.tiff");
        SaveOperationActionView view("Dump", "dump",
                                     [&](const std::string& name, SaveOperationActionView::Completion done) {
                                         EXPECT_EQ(name, "dump");
                                         done(answer);
                                     },
                                     &defaults, [&](const fs::path& p) { opened.push_back(p); });
        view.show();
        uitest::settle();
        EXPECT_TRUE(view.openSwitch()->isChecked());  // on by default
        uitest::click(view.button());
        ASSERT_TRUE(uitest::drain());
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], "/tmp/dump.tiff");

        uitest::click(view.openSwitch());  // off: saved, not opened
        uitest::click(view.button());
        answer.reset();  // and an action without a file opens nothing either
        uitest::click(view.button());
        ASSERT_TRUE(uitest::drain());
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_EQ(defaults.get<bool>("open_dump"), false);
    }
    UserDefaults again(file);
    SaveOperationActionView view("Dump", "dump", nullptr, &again, [](const fs::path&) {});
    EXPECT_FALSE(view.openSwitch()->isChecked());
}

TEST(SaveOperationViews, FrameViewWithoutAFrameSavesAndOpensNothing) {
    uitest::ensureApplication();
    testing::TempDir dir("save-views");
    UserDefaults defaults(dir.path / "defaults.json");
    int opened = 0;
    SaveOperationsView view("Save Frame", "frame", [] { return std::optional<CapturedFrame>(); }, &defaults,
                            [&](const fs::path&) { ++opened; });
    uitest::click(view.button());
    EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace qtr
