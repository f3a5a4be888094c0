// The user defaults file against what other programs may leave at its path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/DataFiles.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

namespace fs = std::filesystem;

namespace {

using qtr::testing::readFile;
using qtr::testing::writeFile;

// A folder of the test's own.
struct TempDir : qtr::testing::TempDir {
    TempDir() : qtr::testing::TempDir("qtr-defaults-file") {}
};


// The files of the folder whose names start with `prefix`.
std::vector<fs::path> filesStartingWith(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
    return found;
}

TEST(UserDefaultsFile, WhatCannotBeSettingsIsKeptAsideAtOnceAndTheDefaultsUsed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"nested 80,000 levels under an unknown key",
         [](const fs::path& f) { writeFile(f, "{\"kFps\": 60, \"x\": " + qtr::testing::deepJSON(80000) + "}"); }},
        {"a pipe", [](const fs::path& f) { ASSERT_TRUE(qtr::testing::makeFifo(f)); }},
        {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"larger than the bound",
         [](const fs::path& f) {
             writeFile(f, "{\"kFps\": 60}");
             fs::resize_file(f, qtr::kDataFileMaxBytes + 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.path / "defaults.json";
        c.make(file);
        const auto type = fs::symlink_status(file).type();
        qtr::testing::LogCapture log(qtr::Logging::defaultLogger());
        std::unique_ptr<qtr::UserDefaults> d;
        ASSERT_TRUE(qtr::testing::returnsWithoutAWriter(file, [&] { d = std::make_unique<qtr::UserDefaults>(file); }))
            << "opening the settings blocked";
        d->registerDefaults({{"kFps", 30}});
        EXPECT_TRUE(d->recoveredFromCorruptFile());
        EXPECT_EQ(d->integerForKey("kFps"), 30);
        // The thing itself is kept, not what it leads to.
        const auto aside = filesStartingWith(dir.path, "defaults.json.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), type);
        EXPECT_EQ(log.count(file.string()), 1u);
        d->set("kOther", 1);
        ASSERT_TRUE(d->synchronize());
        EXPECT_EQ(nlohmann::json::parse(readFile(file)), (nlohmann::json{{"kOther", 1}}));
    }
}

TEST(UserDefaultsFile, DeeplyNestedValuesAreWrittenCompactly) {
    TempDir dir;
    const auto file = dir.path / "defaults.json";
    // An unknown key's value nested as deep as a file may be, with some width at the bottom
    // (the settings object, then 254 levels around a last array).
    const auto deep = qtr::testing::deepJSON(qtr::kDataFileMaxDepth - 2, "[1,2,3,4,5,6,7,8,9,10]");
    const std::string original = "{\"kFps\": 60, \"x\": " + deep + "}";
    writeFile(file, original);
    {
        qtr::UserDefaults d(file);
        ASSERT_FALSE(d.recoveredFromCorruptFile());
        d.set("kShowCursor", true);
        ASSERT_TRUE(d.synchronize());
    }
    const auto written = readFile(file);
    EXPECT_LT(written.size(), original.size() + 100) << "the file grew from " << original.size() << " to " << written.size();
    // One member a line, as before, and nothing lost.
    EXPECT_NE(written.find("\n  \"kFps\": 60,\n"), std::string::npos) << written.substr(0, 200);
    EXPECT_NE(written.find("\n  \"kShowCursor\": true,\n  \"x\": [[[["), std::string::npos) << written.substr(0, 200);
    EXPECT_EQ(nlohmann::json::parse(written), (nlohmann::json{{"kFps", 60}, {"kShowCursor", true}, {"x", nlohmann::json::parse(deep)}}));
    qtr::UserDefaults reopened(file);
    EXPECT_FALSE(reopened.recoveredFromCorruptFile());
    EXPECT_EQ(reopened.object("x"), nlohmann::json::parse(deep));
}

TEST(UserDefaultsFile, SettingsSpoiledWhileInUseAreWrittenBackAndTheSpoiledFileKept) {
    TempDir dir;
    const auto file = dir.path / "defaults.json";
    qtr::UserDefaults d(file);
    d.set("kFps", 60);
    d.set("name", "Demo");
    ASSERT_TRUE(d.synchronize());
    const auto ours = nlohmann::json::parse(readFile(file));

    writeFile(file, "{\"kFps\": 6");  // another program's half-written file
    qtr::testing::LogCapture log(qtr::Logging::defaultLogger());
    ASSERT_TRUE(d.synchronize());  // what the recorder does as it quits
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), ours);
    const auto aside = filesStartingWith(dir.path, "defaults.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), "{\"kFps\": 6");
    EXPECT_EQ(log.count(file.string()), 1u);
    // Once written back there is nothing more to do or to report.
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(log.count(file.string()), 1u);
    EXPECT_EQ(filesStartingWith(dir.path, "defaults.json").size(), 2u);

    // A pipe put in its place is kept aside too, without blocking.
    fs::remove(file);
    ASSERT_TRUE(qtr::testing::makeFifo(file));
    bool written = false;
    ASSERT_TRUE(qtr::testing::returnsWithoutAWriter(file, [&] { written = d.synchronize(); }));
    EXPECT_TRUE(written);
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), ours);
    EXPECT_EQ(filesStartingWith(dir.path, "defaults.json.corrupt-").size(), 2u);

    // Removed: written again.
    fs::remove(file);
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), ours);
}

TEST(UserDefaultsFile, ASaveThatCannotBeWrittenWholeKeepsTheFileSaysSoOnceAndIsTriedAgain) {
    TempDir dir;
    const auto file = dir.path / "defaults.json";
    qtr::UserDefaults d(file);
    std::mutex toldMutex;
    std::vector<std::string> told;
    d.setSaveFailureHandler([&](const std::string& message) {
        std::lock_guard lock(toldMutex);
        told.push_back(message);
    });
    d.set("kFps", 60);
    ASSERT_TRUE(d.synchronize());
    const auto before = readFile(file);
    {
        qtr::testing::FileSizeLimit full(4096);  // the disk fills up
        d.set("big", std::string(10000, 'x'));
        EXPECT_FALSE(d.synchronize());
        d.set("kFps", 24);
        EXPECT_FALSE(d.synchronize());
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(qtr::testing::namesIn(dir.path), std::vector<std::string>{"defaults.json"});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Could not save the settings: Cannot write " + file.string() + ": File too large (saving will be retried)");

    // Room again: the next save writes what the failed ones could not, without a new change.
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), (nlohmann::json{{"big", std::string(10000, 'x')}, {"kFps", 24}}));
    // A later failure is said again.
    {
        qtr::testing::FileSizeLimit full(4096);
        d.set("kFps", 30);
        EXPECT_FALSE(d.synchronize());
    }
    EXPECT_EQ(told.size(), 2u);
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(d.object("kFps"), nlohmann::json(30));
    EXPECT_EQ(nlohmann::json::parse(readFile(file))["kFps"], 30);
}

TEST(UserDefaultsFile, AChangeIsNotWrittenOverASpoiledFile) {
    TempDir dir;
    const auto file = dir.path / "defaults.json";
    qtr::UserDefaults d(file);
    d.set("kFps", 60);
    ASSERT_TRUE(d.synchronize());
    writeFile(file, "not settings");
    d.set("kFps", 24);
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), (nlohmann::json{{"kFps", 24}}));
    const auto aside = filesStartingWith(dir.path, "defaults.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), "not settings");
}

TEST(UserDefaultsFile, ReadableSettingsOfAnotherProgramAreLeftAsTheyAre) {
    TempDir dir;
    const auto file = dir.path / "defaults.json";
    qtr::UserDefaults d(file);
    d.set("kFps", 60);
    ASSERT_TRUE(d.synchronize());
    writeFile(file, "{\"kFps\": 25}");  // settings written by another program, readable at the next start
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(readFile(file), "{\"kFps\": 25}");
    EXPECT_TRUE(filesStartingWith(dir.path, "defaults.json.corrupt-").empty());

    // Nothing held, nothing to bring back; a removed folder stays removed.
    TempDir other;
    {
        qtr::UserDefaults empty(other.path / "defaults.json");
        ASSERT_TRUE(empty.synchronize());
        EXPECT_FALSE(fs::exists(other.path / "defaults.json"));
        qtr::UserDefaults held(other.path / "sub" / "defaults.json");
        held.set("a", 1);
        ASSERT_TRUE(held.synchronize());
        fs::remove_all(other.path / "sub");
        ASSERT_TRUE(held.synchronize());
        EXPECT_FALSE(fs::exists(other.path / "sub"));
    }
}

}  // namespace
