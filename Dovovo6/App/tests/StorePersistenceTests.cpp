// The persistence slice against what other programs may leave at its file's path.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <pwd.h>
#include <unistd.h>

#include "Dovovo6/App/StorePersistence.h"
#include "QTRShared2/Extensions/StringExtensions.h"
#include "QTRShared2/Runtime/DataFiles.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

using namespace dovovo;
namespace fs = std::filesystem;

namespace {

using qtr::testing::readFile;
using qtr::testing::writeFile;


std::vector<fs::path> filesStartingWith(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
    return found;
}

class StorePersistenceFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    fs::path folder() const { return fs::path(tmp.path().toStdString()); }
    QTemporaryDir tmp;
};

TEST_F(StorePersistenceFiles, WhatCannotBeAStateIsKeptAsideAtOnceAndReportedOnce) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const Case cases[] = {
        {"nested 80,000 levels",
         [](const fs::path& f) { writeFile(f, "{\"presets\": " + qtr::testing::deepJSON(80000) + "}"); },
         "it is nested deeper than 256 levels"},
        {"a pipe", [](const fs::path& f) { ASSERT_TRUE(qtr::testing::makeFifo(f)); }, "it is not a regular file"},
        {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, "it is not a regular file"},
        {"larger than the bound",
         [](const fs::path& f) {
             writeFile(f, "{}");
             fs::resize_file(f, qtr::kDataFileMaxBytes + 1);
         },
         "it is larger than the 128 MiB a data file may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = folder() / c.name;
        StorePersistence slice("presets", dir);
        const auto file = slice.fileURL();
        c.make(file);
        const auto type = fs::symlink_status(file).type();
        std::vector<std::string> notices;
        slice.setNoticeHandler([&](const std::string& m) { notices.push_back(m); });
        std::optional<Json> loaded = Json();
        ASSERT_TRUE(qtr::testing::returnsWithoutAWriter(file, [&] { loaded = slice.load(); })) << "loading blocked";
        EXPECT_FALSE(loaded);
        EXPECT_EQ(slice.status(), StorePersistence::LoadStatus::unreadable);
        const auto aside = filesStartingWith(dir, slice.fileName() + ".unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), type);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], "The file " + file.string() + " could not be read because " + c.reason + ". It was kept as " +
                                  aside[0].string() + ".");
        // The next save writes a fresh file without a word about the one kept.
        slice.save(Json{{"a", 1}});
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_EQ(Json::parse(readFile(file)), (Json{{"a", 1}}));
    }
}

TEST_F(StorePersistenceFiles, NestingUpToTheLimitLoads) {
    StorePersistence slice("recordings", folder());
    const auto deep = qtr::testing::deepJSON(qtr::kDataFileMaxDepth - 1);
    writeFile(slice.fileURL(), "{\"x\": " + deep + "}");
    const auto loaded = slice.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(slice.status(), StorePersistence::LoadStatus::loaded);
    EXPECT_EQ(loaded->at("x").dump(), deep);
}

TEST_F(StorePersistenceFiles, APipePutInPlaceWhileRunningIsKeptAsideAtTheNextSave) {
    StorePersistence slice("presets", folder());
    slice.save(Json{{"v", 1}});
    const auto file = slice.fileURL();
    fs::remove(file);
    ASSERT_TRUE(qtr::testing::makeFifo(file));
    std::vector<std::string> notices;
    slice.setNoticeHandler([&](const std::string& m) { notices.push_back(m); });
    ASSERT_TRUE(qtr::testing::returnsWithoutAWriter(file, [&] { slice.save(Json{{"v", 2}}); })) << "saving blocked";
    EXPECT_EQ(Json::parse(readFile(file)), (Json{{"v", 2}}));
    const auto aside = filesStartingWith(folder(), slice.fileName() + ".changed-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), fs::file_type::fifo);
    EXPECT_EQ(notices.size(), 1u);
}

// The presets and the history on a disk that fills up: a save that cannot be written whole
// throws (for the window) and leaves the file as it was, and the next one writes it.
TEST_F(StorePersistenceFiles, ASaveThatCannotBeWrittenWholeKeepsTheFileAndTheNextOneWritesIt) {
    for (const char* prefix : {"presets", "recordings"}) {
        StorePersistence slice(prefix, folder());
        std::vector<std::string> notices;
        slice.setNoticeHandler([&](const std::string& m) { notices.push_back(m); });
        slice.save(Json{{"presets", Json::array({1, 2, 3})}});
        const auto file = slice.fileURL();
        const auto before = readFile(file);
        const auto names = qtr::testing::namesIn(folder());
        const Json large{{"presets", std::string(10000, 'p')}};
        std::string error;
        {
            qtr::testing::FileSizeLimit full(4096);
            try {
                slice.save(large);
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        EXPECT_EQ(error, "Cannot write " + file.string() + ": File too large") << prefix;
        EXPECT_EQ(readFile(file), before) << prefix;
        EXPECT_EQ(qtr::testing::namesIn(folder()), names) << prefix;
        // Room again: written, and the old file is no other program's change.
        slice.save(large);
        EXPECT_EQ(Json::parse(readFile(file)), large) << prefix;
        EXPECT_TRUE(notices.empty()) << prefix << ": " << (notices.empty() ? "" : notices[0]);
        StorePersistence reread(prefix, folder());
        EXPECT_EQ(reread.load(), std::optional<Json>(large)) << prefix;
    }
}

}  // namespace

// Where the settings, the data files and a "~" of the user's go, as the environment names the
// home and its folders: one rule for all of them, the account's own home when HOME is
// missing, never a shared temporary folder nor the root folder.
TEST(RecorderFolders, AllFollowOneHomeAndTheAccountsOwnWithoutHOME) {
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const fs::path accountHome = account->pw_dir;
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    struct Case {
        const char* home;  // nullptr: unset
        const char* config;
        const char* data;
        fs::path expectedHome;
        fs::path expectedConfig;
        fs::path expectedData;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, accountHome, accountHome / ".config", accountHome / ".local/share"},
        {"", "", "", accountHome, accountHome / ".config", accountHome / ".local/share"},
        {nullptr, "/srv/c", "/srv/d", accountHome, "/srv/c", "/srv/d"},
        {"/h/u", nullptr, nullptr, "/h/u", "/h/u/.config", "/h/u/.local/share"},
        // Relative folders are not XDG folders: the home's are used.
        {"/h/u", "rel/c", "rel/d", "/h/u", "/h/u/.config", "/h/u/.local/share"},
    };
    auto put = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("HOME=") + (c.home ? c.home : "(unset)") + " XDG_CONFIG_HOME=" +
                     (c.config ? c.config : "(unset)") + " XDG_DATA_HOME=" + (c.data ? c.data : "(unset)"));
        put("HOME", c.home);
        put("XDG_CONFIG_HOME", c.config);
        put("XDG_DATA_HOME", c.data);
        EXPECT_EQ(qtr::UserDefaults::standardFilePath().parent_path(), c.expectedConfig / "Dovovo6");
        EXPECT_EQ(StorePersistence::defaultFolder(), c.expectedData / "Dovovo6");
        EXPECT_EQ(fs::path(qtr::expandingTildeInPath("~/Videos")), c.expectedHome / "Videos");
    }
    for (const auto& s : saved) put(s.name, s.value ? s.value->c_str() : nullptr);
}
