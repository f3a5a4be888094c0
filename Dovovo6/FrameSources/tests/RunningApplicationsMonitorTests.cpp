#include <gtest/gtest.h>

#include "Dovovo6/FrameSources/RunningApplicationsMonitor.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;

namespace {

struct Running {
    std::vector<std::string> ids;
    RunningApplicationsMonitor::Lister lister() {
        return [this] { return ids; };
    }
};

TEST(RunningApplicationsMonitor, PublishesTheWatchedRunningIdsSortedOnEveryCheck) {
    Running running;
    running.ids = {"x", "b", "a", "b"};
    RunningApplicationsMonitor monitor(3.0, running.lister());
    std::vector<RunningAppChange> seen;
    auto sub = monitor.appsHaveChanged().sink([&](const RunningAppChange& c) { seen.push_back(c); });
    monitor.check();  // nothing watched: an empty change all the same
    monitor.setIDsToMonitor({"b", "a"});
    monitor.check();
    monitor.check();  // the same again: published again
    running.ids = {"a", "y"};  // b quits, an unwatched one starts
    monitor.check();
    EXPECT_EQ(seen, (std::vector<RunningAppChange>{{{}}, {{"a", "b"}}, {{"a", "b"}}, {{"a"}}}));
}

TEST(RunningApplicationsMonitor, SettingTheSameIdsAgainChangesNothingAndLogsOnce) {
    qtr::Logging::setEnabled(true);
    qtr::testing::LogCapture log("processes", qtr::log::Level::info);
    Running running;
    RunningApplicationsMonitor monitor(3.0, running.lister());
    monitor.setIDsToMonitor({"a", "b"});
    monitor.setIDsToMonitor({"b", "a"});
    EXPECT_EQ(monitor.idsToMonitor(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(log.count("Set of app ids to listen to is now: "), 1u);
}

}  // namespace
