#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/desktop/Trash.h"

namespace qtr::platform {
namespace {
namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& file, const std::string& text = "x") { std::ofstream(file) << text; }

// A data home of its own under a fresh folder, on the same file system as the items.
class Trash : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trash-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) previous = old;
        hadPrevious = old != nullptr;
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        fs::create_directories(root / "movies");
    }
    void TearDown() override {
        if (hadPrevious) ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        fs::permissions(trash() / "info", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    fs::path trash() const { return root / "data" / "Trash"; }
    fs::path item(const std::string& name) {
        const fs::path p = root / "movies" / name;
        write(p, name);
        return p;
    }
    fs::path root;
    std::string previous;
    bool hadPrevious = false;
};

TEST_F(Trash, MovesTheFileAndWritesWhereItCameFrom) {
    const std::string name = "My Movie #1 \xC3\xA9.mp4";
    const fs::path movie = item(name);
    std::string error;
    const auto where = moveToTrash(movie, error);
    ASSERT_TRUE(where) << error;
    EXPECT_EQ(*where, trash() / "files" / name);
    EXPECT_FALSE(fs::exists(movie));
    EXPECT_EQ(read(*where), name);
    const std::string info = read(trash() / "info" / (name + ".trashinfo"));
    // Every byte but the plain ones percent-encoded, whatever the locale; then the local time.
    const std::string head =
        "[Trash Info]\nPath=" + (root / "movies").string() + "/My%20Movie%20%231%20%C3%A9.mp4\nDeletionDate=";
    EXPECT_EQ(info.rfind(head, 0), 0u) << info;
    EXPECT_EQ(info.size(), head.size() + std::string("2026-12-31T18:00:00\n").size()) << info;
}

// A name the trash already holds (as an item or as an information file) is not reused.
TEST_F(Trash, ATakenNameGetsTheNextNumber) {
    fs::create_directories(trash() / "files");
    fs::create_directories(trash() / "info");
    write(trash() / "files" / "a.mp4", "old");
    write(trash() / "info" / "a.2.mp4.trashinfo", "someone else's");
    std::string error;
    const auto where = moveToTrash(item("a.mp4"), error);
    ASSERT_TRUE(where) << error;
    EXPECT_EQ(where->filename(), "a.3.mp4");
    EXPECT_EQ(read(trash() / "files" / "a.mp4"), "old");
    EXPECT_EQ(read(trash() / "info" / "a.2.mp4.trashinfo"), "someone else's");
    EXPECT_TRUE(fs::exists(trash() / "info" / "a.3.mp4.trashinfo"));
    // The number found for the taken one was given back.
    EXPECT_FALSE(fs::exists(trash() / "info" / "a.mp4.trashinfo"));
}

// A trash that cannot take the file says why at once; the file stays where it was.
TEST_F(Trash, ABrokenTrashFailsAtOnceAndKeepsTheFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& trash)> breakIt;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"info is a file", [](const fs::path& t) { fs::create_directories(t); write(t / "info"); }, "is not a folder"},
        {"files is a file", [](const fs::path& t) { fs::create_directories(t / "info"); write(t / "files"); }, "is not a folder"},
        {"the trash is a file", [](const fs::path& t) { fs::create_directories(t.parent_path()); write(t); }, "is not a folder"},
        {"every name is taken",
         [](const fs::path& t) {
             fs::create_directories(t / "files");
             fs::create_directories(t / "info");
             write(t / "info" / "b.mp4.trashinfo");
             for (int n = 2; n <= kTrashNameTries; ++n) write(t / "info" / ("b." + std::to_string(n) + ".mp4.trashinfo"));
         },
         "no free name"},
        {"info is read only",
         [](const fs::path& t) {
             fs::create_directories(t / "files");
             fs::create_directories(t / "info");
             fs::permissions(t / "info", fs::perms::owner_read | fs::perms::owner_exec);
         },
         "cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The owner of every file is not stopped by the mode bits.
        if (std::string(c.what) == "info is read only" && ::geteuid() == 0) continue;
        TearDown();
        SetUp();
        c.breakIt(trash());
        const fs::path movie = item("b.mp4");
        std::string error;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(moveToTrash(movie, error));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(read(movie), "b.mp4");
    }
}

TEST_F(Trash, AMissingFileIsNamed) {
    std::string error;
    EXPECT_FALSE(moveToTrash(root / "movies" / "gone.mp4", error));
    EXPECT_NE(error.find("gone.mp4"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(trash() / "info"));
}

}  // namespace
}  // namespace qtr::platform
