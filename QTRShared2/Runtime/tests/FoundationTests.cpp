#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

namespace fs = std::filesystem;

namespace {

using qtr::testing::readFile;

// A folder of the test's own.
struct TempDir : qtr::testing::TempDir {
    TempDir() : qtr::testing::TempDir("qtr-defaults") {}
};


TEST(NotificationCenter, DeliversSynchronouslyOrOnTheExecutorAndStopsAfterCancel) {
    qtr::NotificationCenter center;
    auto main = std::make_shared<qtr::TestMainQueue>();
    std::vector<int> sync, onMain;
    auto a = center.addObserver("ClockCreated", nullptr,
                                [&](const qtr::Notification& n) { sync.push_back(std::any_cast<int>(n.object)); });
    auto b = center.addObserver("ClockCreated", main.get(), [&](const qtr::Notification& n) {
        EXPECT_TRUE(main->isCurrent());
        onMain.push_back(std::any_cast<int>(n.object));
    });
    center.post("ClockCreated", 1);
    center.post("Other", 9);
    EXPECT_EQ(sync, std::vector<int>{1});
    EXPECT_TRUE(onMain.empty());
    center.post("ClockCreated", 2);
    b.cancel();  // a queued delivery is dropped too
    main->runUntilIdle();
    EXPECT_TRUE(onMain.empty());
    EXPECT_EQ(sync, (std::vector<int>{1, 2}));
    EXPECT_EQ(center.observerCount("ClockCreated"), 1u);
}

TEST(NotificationCenter, ConcurrentPostsAndObserversAreSafe) {
    qtr::NotificationCenter center;
    std::atomic<int> received{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto token = center.addObserver("n", nullptr, [&](const qtr::Notification&) { ++received; });
                center.post("n");
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_GE(received.load(), 8 * 200);  // each post reaches at least its own observer
    EXPECT_EQ(center.observerCount("n"), 0u);
}

TEST(UserDefaults, TypedValuesOverRegisteredDefaultsPersistAtomically) {
    TempDir dir;
    const fs::path file = dir.path / "Dovovo6" / "defaults-testing.json";
    {
        qtr::UserDefaults d(file);
        d.registerDefaults({{"kShowCursor", true}, {"kFps", 30}});
        EXPECT_TRUE(d.boolForKey("kShowCursor"));
        EXPECT_EQ(d.integerForKey("kFps"), 30);
        EXPECT_FALSE(d.get<std::string>("kFps"));  // wrong type: nothing
        EXPECT_EQ(d.stringForKey("missing"), "");
        d.set("kFps", 60);
        d.set("name", "Demo (final)");
        d.set("kShowCursor", false);
        d.remove("kShowCursor");  // back to the registered default
        EXPECT_TRUE(d.boolForKey("kShowCursor"));
        ASSERT_TRUE(d.synchronize());
        // Only real values are stored; no temp file is left behind.
        const auto stored = nlohmann::json::parse(readFile(file));
        EXPECT_EQ(stored, (nlohmann::json{{"kFps", 60}, {"name", "Demo (final)"}}));
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    }
    qtr::UserDefaults reopened(file);
    EXPECT_EQ(reopened.integerForKey("kFps"), 60);
    EXPECT_EQ(reopened.stringForKey("name"), "Demo (final)");
    EXPECT_FALSE(reopened.object("kShowCursor"));
}

TEST(UserDefaults, PublishesChangesPerKey) {
    TempDir dir;
    qtr::UserDefaults d(dir.path / "d.json");
    d.registerDefaults({{"a", 1}});
    std::vector<nlohmann::json> seen;
    auto sub = d.publisher("a").sink([&](const nlohmann::json& v) { seen.push_back(v); });
    d.set("b", 5);
    d.set("a", 2);
    d.remove("a");
    d.remove("a");  // nothing stored: no change
    EXPECT_EQ(seen, (std::vector<nlohmann::json>{2, 1}));
}

TEST(UserDefaults, CorruptFileIsKeptAsideReportedOnceAndDefaultsUsed) {
    TempDir dir;
    const fs::path file = dir.path / "defaults.json";
    {
        std::ofstream out(file);
        out << "{\"kFps\": 60,";  // truncated
    }
    qtr::UserDefaults d(file);
    d.registerDefaults({{"kFps", 30}});
    EXPECT_TRUE(d.recoveredFromCorruptFile());
    EXPECT_EQ(d.integerForKey("kFps"), 30);
    d.set("kOther", 1);
    ASSERT_TRUE(d.synchronize());
    int corrupt = 0;
    for (auto& e : fs::directory_iterator(dir.path)) {
        if (e.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) {
            ++corrupt;
            EXPECT_EQ(readFile(e.path()), "{\"kFps\": 60,");
        }
    }
    EXPECT_EQ(corrupt, 1);
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), (nlohmann::json{{"kOther", 1}}));
}

TEST(UserDefaults, StandardPathFollowsXdgAndTesting) {
    const auto path = qtr::UserDefaults::standardFilePath();
    EXPECT_EQ(path.parent_path().filename(), "Dovovo6");
    if (std::getenv("QTR_TESTING")) {
        EXPECT_EQ(path.filename(), "defaults-testing.json");
    }
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
        EXPECT_EQ(path.parent_path().parent_path(), fs::path(xdg));
    }
}

}  // namespace
