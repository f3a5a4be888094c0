#include <gtest/gtest.h>

#include <filesystem>

#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Capture2Views/Debugging/SaveOperationViews.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;

TEST(SaveOperationViews, ActionViewOpensOnlyWhenSwitchedOnAndRemembersTheSwitch) {
    uitest::ensureApplication();
    const fs::path file = fs::temp_directory_path() / ("save-views-" + std::to_string(::getpid()) + ".json");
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
    fs::remove(file);
}

TEST(SaveOperationViews, FrameViewWithoutAFrameSavesAndOpensNothing) {
    uitest::ensureApplication();
    const fs::path file = fs::temp_directory_path() / ("save-views2-" + std::to_string(::getpid()) + ".json");
    UserDefaults defaults(file);
    int opened = 0;
    SaveOperationsView view("Save Frame", "frame", [] { return std::optional<CapturedFrame>(); }, &defaults,
                            [&](const fs::path&) { ++opened; });
    uitest::click(view.button());
    EXPECT_EQ(opened, 0);
    fs::remove(file);
}

}  // namespace
}  // namespace qtr
