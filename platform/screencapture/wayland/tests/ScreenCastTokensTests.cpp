// The screen-cast tokens file against what other programs may leave at its path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/screencapture/wayland/ScreenCastTokens.h"

namespace qtr::platform {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder() {
        std::string name = "/tmp/qtr-tokens-XXXXXX";
        path = ::mkdtemp(name.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the problem log was told while the capture lives.
struct ProblemLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    ProblemLines() {
        ScreenCastTokens::setProblemLog([this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    ~ProblemLines() { ScreenCastTokens::setProblemLog({}); }
};

// Runs `work` and answers whether it returned within ten seconds; when it did not, a writer
// opens the pipe at `fifo` so that a reader blocked on it goes on and the test can end.
bool returnsAtOnce(const fs::path& fifo, std::function<void()> work) {
    auto done = std::async(std::launch::async, std::move(work));
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    return false;
}

TEST(ScreenCastTokensFile, WhatCannotBeTheTokensIsSetAsideAtOnceAndThePersonAskedAgain) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string problem;
    };
    const Case cases[] = {
        {"a pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "is not a regular file"},
        // Read without a bound, it would take every byte of memory there is.
        {"a link to an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, "is not a regular file"},
        {"a file of 100 MB",
         [](const fs::path& f) {
             std::ofstream(f) << R"({"display:1": {"token": "t"}})";
             fs::resize_file(f, 100'000'000);  // sparse
         },
         "is larger than the 1 MiB a data file may hold"},
        {"no JSON object", [](const fs::path& f) { std::ofstream(f) << "[1, 2"; }, "is not a JSON object"},
    };
    for (const auto& c : cases) {
        Folder folder;
        const auto file = folder.path / "screen-cast-tokens.json";
        c.make(file);
        ProblemLines log;
        ScreenCastTokens tokens(file.string());
        std::optional<std::string> token = std::string("unset");
        ASSERT_TRUE(returnsAtOnce(file, [&] { token = tokens.token("display:1"); })) << c.name << ": the read blocked";
        EXPECT_EQ(token, std::nullopt) << c.name;  // asked as with no token
        ASSERT_EQ(log.lines.size(), 1u) << c.name;
        EXPECT_NE(log.lines[0].find("The file " + file.string() + " could not be read because it " + c.problem),
                  std::string::npos)
            << c.name << ": " << log.lines[0];
        // Kept for the person to look at, under a name of its own, untouched.
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(folder.path))
            if (e.path().filename().string().starts_with("screen-cast-tokens.json.unreadable-")) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_NE(log.lines[0].find("it was kept as " + aside[0].string()), std::string::npos) << log.lines[0];
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << c.name;

        // The next token is kept in a file of the user's own, and read back.
        tokens.setToken("display:1", std::string("fresh"));
        EXPECT_EQ(tokens.token("display:1"), std::optional<std::string>("fresh")) << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << c.name;
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write) << c.name;
        EXPECT_EQ(log.lines.size(), 1u) << c.name;
    }
}

TEST(ScreenCastTokensFile, TokensOfOtherSourcesSurviveAnUpdate) {
    Folder folder;
    const auto file = folder.path / "screen-cast-tokens.json";
    ProblemLines log;
    ScreenCastTokens tokens(file.string());
    tokens.setToken("display:1", std::string("one"));
    tokens.setRecord({"window:7", std::string("seven"), "Editor", 640, 480});
    tokens.setToken("display:1", std::string("two"));
    EXPECT_EQ(tokens.token("display:1"), std::optional<std::string>("two"));
    const auto windows = tokens.records("window:");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].token, std::optional<std::string>("seven"));
    EXPECT_EQ(windows[0].title, "Editor");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_NE(contents(file).find("\"two\""), std::string::npos);
}

}  // namespace
}  // namespace qtr::platform
