// Test helpers: a folder of a test's own, hostile things put where a data file belongs, and a
// guard for code that might block on one of them.
//
//   qtr::testing::TempDir dir("qtr-datafiles");      /tmp/qtr-datafiles-XXXXXX, removed after
//
//   qtr::testing::deepJSON(80000)                      "[[[ ... ]]]", 80,000 levels
//   qtr::testing::makeFifo(path);
//   EXPECT_TRUE(qtr::testing::returnsWithoutAWriter(path, [&] { d.load(); }));
//   qtr::testing::writeFile(path, "{}"); auto text = qtr::testing::readFile(path);
//   { qtr::testing::FileSizeLimit full(4096); ... }   no file grows past 4,096 bytes meanwhile
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

namespace qtr::testing {

// A new folder /tmp/PREFIX-XXXXXX, removed with all it holds when the test is done with it.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& prefix) {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        path = ::mkdtemp(name.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// A file's bytes ("" when it cannot be read), and a file made to hold exactly `text`.
inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// An array nested `levels` deep around `inner`.
inline std::string deepJSON(int levels, const std::string& inner = "1") {
    return std::string(static_cast<std::size_t>(levels), '[') + inner + std::string(static_cast<std::size_t>(levels), ']');
}

// While it lives, no file this process writes grows past `bytes`: a write past them fails
// (EFBIG, the signal ignored meanwhile) as on a disk that is full at that point.
struct FileSizeLimit {
    rlimit saved{};
    struct sigaction savedAction {};
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &savedAction);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &savedAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

// The names in `dir`, sorted: what a failed write must not add to.
inline std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool makeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs `work` on a thread of its own and answers whether it returned within `timeout`
// while nobody opened the pipe at `fifo` for writing. When it did not, a writer opens and
// closes the pipe so that a reader blocked on it goes on (and the test can end); work that
// stays blocked even then ends the test process.
inline bool returnsWithoutAWriter(const std::filesystem::path& fifo, std::function<void()> work,
                                  std::chrono::seconds timeout = std::chrono::seconds(10)) {
    auto done = std::async(std::launch::async, std::move(work));
    if (done.wait_for(timeout) == std::future_status::ready) {
        done.get();
        return true;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // Blocked on something no writer ends (a device read without end): nothing to wait for.
        std::fprintf(stderr, "%s: still blocked after %llds; giving up\n", fifo.c_str(),
                     static_cast<long long>(timeout.count()) + 10);
        std::_Exit(1);
    }
    return false;
}

}  // namespace qtr::testing
