#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRShared2/Audio/AudioDevice/BSDProcUtils.h"
#include "platform/permissions/ProcessTable.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;

class ProcessList : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qtr-proc-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "proc");
        fs::create_directories(root / "data/applications");
        fs::create_directories(root / "dmi");
        write(root / "data/applications/viewer.desktop", "[Desktop Entry]\nName=Viewer\nExec=viewer\n");
        // What a name with ".." would reach if it were ever joined to a folder.
        write(root / "data/evil.desktop", "[Desktop Entry]\nName=Evil\n");
        write(root / "cpuinfo", "processor\t: 0\nvendor_id\t: Test\nmodel name\t: Test CPU @ 3.00GHz\n");
        oldHome = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
        oldDirs = getenv("XDG_DATA_DIRS") ? getenv("XDG_DATA_DIRS") : "";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "nothing").c_str(), 1);
        qtr::testing::setProcessListRoots(root / "proc", root / "cpuinfo", root / "dmi");
        qtr::testing::setProcessListClock([this] { return clock; });
        qtr::testing::clearProcessListCaches();
    }
    void TearDown() override {
        qtr::testing::setProcessListRoots("/proc", "/proc/cpuinfo", "/sys/class/dmi/id");
        qtr::testing::setProcessListClock(nullptr);
        qtr::testing::clearProcessListCaches();
        setenv("XDG_DATA_HOME", oldHome.c_str(), 1);
        setenv("XDG_DATA_DIRS", oldDirs.c_str(), 1);
        fs::remove_all(root);
    }
    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    void process(int pid, int ppid, const std::string& name) {
        write(root / "proc" / std::to_string(pid) / "stat",
              std::to_string(pid) + " (" + name + ") S " + std::to_string(ppid) + " 1 1 0 -1\n");
    }

    fs::path root;
    std::string oldHome, oldDirs;
    int64_t clock = 1'000'000'000;
};

TEST_F(ProcessList, EntriesCarryIDsNamesAndInstalledApplications) {
    process(1, 0, "init");
    process(42, 1, "viewer");
    process(77, 42, "../evil");
    process(78, 42, "kworker/0:1");
    process(79, 42, "a) b");
    fs::create_directories(root / "proc/self");  // not a process
    auto list = BSDProcUtils::getBSDProcessList();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1].pid, 42);
    EXPECT_EQ(list[1].ppid, 1);
    EXPECT_EQ(list[1].pname, "viewer");
    EXPECT_EQ(list[1].bid, "viewer");
    EXPECT_EQ(list[1].dictionary(), (nlohmann::json{{"pid", 42}, {"ppid", 1}, {"pname", "viewer"}, {"bid", "viewer"}}));
    EXPECT_EQ(list[2].pname, "../evil");
    EXPECT_EQ(list[2].bid, std::nullopt) << "a name with '..' never reaches a path";
    EXPECT_EQ(list[3].bid, std::nullopt);
    EXPECT_EQ(list[4].pname, "a) b");
    EXPECT_FALSE(list[0].dictionary().contains(kProcessBundleID));
}

TEST_F(ProcessList, NamesThatAreNotPlainIdentifiersHaveNoApplication) {
    for (std::string bad : {"../evil", "applications/../../evil", "/etc/passwd", ".hidden", "", "a\nb", "x y"}) {
        EXPECT_EQ(BSDProcUtils::pathToNamedApp(bad), std::nullopt) << bad;
        EXPECT_EQ(BSDProcUtils::bundleIdentifierForApplicationName(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(BSDProcUtils::bundleIdentifierForApplicationName(std::nullopt), std::nullopt);
}

TEST_F(ProcessList, FoundNamesAreCachedFor30SecondsAndMissingNamesForGood) {
    EXPECT_EQ(BSDProcUtils::bundleIdentifierForApplicationName(std::string("viewer")), "viewer");
    EXPECT_EQ(BSDProcUtils::bundleIdentifierForApplicationName(std::string("later")), std::nullopt);
    int lookups = qtr::testing::processListPathLookups();
    clock += 29'000'000'000;
    EXPECT_EQ(BSDProcUtils::bundleIdentifierForApplicationName(std::string("viewer")), "viewer");
    EXPECT_EQ(BSDProcUtils::bundleIdentifierForApplicationName(std::string("later")), std::nullopt);
    EXPECT_EQ(qtr::testing::processListPathLookups(), lookups) << "answered from the caches";
    BSD_BundleInformation info;
    EXPECT_TRUE(BSDProcUtils::_getEntryFromCache("viewer", &info));
    EXPECT_FALSE(BSDProcUtils::_getEntryFromCache("viewer", nullptr));

    // A found entry goes stale and is looked up again; a name without an application is
    // never asked again, even once an application of that name is installed.
    write(root / "data/applications/later.desktop", "[Desktop Entry]\nName=Later\n");
    clock += 2'000'000'000;
    EXPECT_FALSE(BSDProcUtils::_getEntryFromCache("viewer", &info)) << "stale";
    EXPECT_EQ(info.bundleID, "viewer");
    EXPECT_EQ(BSDProcUtils::bundleIdentifierForApplicationName(std::string("later")), std::nullopt);
    EXPECT_EQ(BSDProcUtils::bundleIdentifierForApplicationName(std::string("viewer")), "viewer");
    EXPECT_EQ(qtr::testing::processListPathLookups(), lookups + 1);
}

TEST_F(ProcessList, PIDsByNameStatusCodes) {
    process(10, 1, "worker");
    process(11, 1, "worker");
    process(12, 1, "abcdefghijklmno");  // the kernel keeps 15 characters of a longer name
    int32_t pids[4];
    size_t count = 99;
    int error = -1;
    EXPECT_EQ(getAllPIDsForProcessName("worker", pids, 1, &count, &error), -5);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(pids[0], 10);
    EXPECT_EQ(getAllPIDsForProcessName("worker", pids, 4, &count, &error), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(getAllPIDsForProcessName("abcdefghijklmnopqrst", pids, 4, &count, nullptr), 0);
    EXPECT_EQ(pids[0], 12);
    EXPECT_EQ(getAllPIDsForProcessName("nobody", pids, 4, &count, &error), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(getAllPIDsForProcessName(nullptr, pids, 4, &count, &error), -2);
    EXPECT_EQ(getAllPIDsForProcessName("worker", nullptr, 4, &count, &error), -2);
    EXPECT_EQ(getAllPIDsForProcessName("worker", pids, 0, &count, &error), -2);
    EXPECT_EQ(getAllPIDsForProcessName("worker", pids, 4, nullptr, &error), -2);
    qtr::testing::setProcessListRoots(root / "no-proc", root / "cpuinfo", root / "dmi");
    EXPECT_EQ(getAllPIDsForProcessName("worker", pids, 4, &count, &error), -3);
    EXPECT_NE(error, 0);
    EXPECT_TRUE(BSDProcUtils::getBSDProcessList().empty());
}

TEST_F(ProcessList, MachineFacts) {
    EXPECT_EQ(BSDProcUtils::machineBrandString(), "Test CPU @ 3.00GHz");
    EXPECT_EQ(BSDProcUtils::serialNumber(), "None");
    write(root / "dmi/product_serial", "ABC123  \n");
    EXPECT_EQ(BSDProcUtils::serialNumber(), "ABC123");
    write(root / "cpuinfo", "processor\t: 0\n");
    EXPECT_EQ(BSDProcUtils::machineBrandString(), "");
}

TEST(ProcessStat, ParsesNamesWithParenthesesAndRejectsJunk) {
    auto r = platform::parseProcessStat("5 (we (i) rd) R 3 5 5 0");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pid, 5);
    EXPECT_EQ(r->name, "we (i) rd");
    EXPECT_EQ(r->ppid, 3);
    EXPECT_FALSE(platform::parseProcessStat("garbage"));
    EXPECT_FALSE(platform::parseProcessStat("x (a) S"));
    // The real table of this machine has this process in it.
    auto table = platform::readProcessTable();
    ASSERT_TRUE(table);
    bool self = false;
    for (auto& p : *table) self |= p.pid == ::getpid();
    EXPECT_TRUE(self);
}

}  // namespace
}  // namespace qtr
