#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/avcapture/VideoDeviceSource.h"

using namespace qtr::platform;

namespace {

class NoCameras final : public VideoDeviceSource {
public:
    std::vector<VideoDeviceInfo> videoDevices() override { return {}; }
    std::shared_ptr<V4l2Io> io() override { return V4l2Io::system(); }
    std::shared_ptr<void> watch(std::function<void(bool, const std::string&)>) override { return nullptr; }
};

// The variables set for one test and put back after it.
class Environment {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name, value.c_str(), 1);
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first, it->second->c_str(), 1);
            else ::unsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The device events a watch reported, waited for by condition.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<bool, std::string>> seen;
    void add(bool connected, const std::string& path) {
        std::lock_guard lock(mutex);
        seen.emplace_back(connected, path);
        changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= count; });
    }
};

class FakeCameraUnplug : public ::testing::Test {
protected:
    void SetUp() override {
        unplugFile_ = (std::filesystem::temp_directory_path() /
                       ("fake-camera-unplug-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                          .string();
        std::filesystem::remove(unplugFile_);
        env_.set("QTR_FAKE_CAMERA", "Desk Camera");
        env_.set("QTR_FAKE_CAMERA_UNPLUG_FILE", unplugFile_);
        source_ = withEnvironmentFakeCamera(std::make_shared<NoCameras>());
    }
    void TearDown() override { std::filesystem::remove(unplugFile_); }
    void unplug() { std::fclose(std::fopen(unplugFile_.c_str(), "w")); }
    void plugBack() { std::filesystem::remove(unplugFile_); }
    std::string fakePath() {
        const auto list = source_->videoDevices();
        return list.size() == 1 ? list[0].devicePath : std::string();
    }
    int queryCap(int fd) {
        v4l2_capability cap{};
        return source_->io()->ioctl(fd, VIDIOC_QUERYCAP, &cap);
    }

    Environment env_;
    std::string unplugFile_;
    std::shared_ptr<VideoDeviceSource> source_;
};

}  // namespace

TEST_F(FakeCameraUnplug, TheFileTakesTheCameraAwayAndItsRemovalBringsItBack) {
    Events events;
    auto token = source_->watch([&](bool connected, const std::string& path) { events.add(connected, path); });
    const std::string path = fakePath();
    ASSERT_FALSE(path.empty());
    auto io = source_->io();
    const int before = io->open(path, O_RDWR | O_NONBLOCK);
    ASSERT_GE(before, 0);
    ASSERT_EQ(queryCap(before), 0);

    unplug();
    EXPECT_TRUE(source_->videoDevices().empty());
    errno = 0;
    EXPECT_EQ(queryCap(before), -1);
    EXPECT_EQ(errno, ENODEV);
    errno = 0;
    EXPECT_LT(io->open(path, O_RDWR | O_NONBLOCK), 0);
    EXPECT_EQ(errno, ENODEV);
    ASSERT_TRUE(events.waitFor(1));

    plugBack();
    ASSERT_EQ(fakePath(), path);
    const int after = io->open(path, O_RDWR | O_NONBLOCK);
    ASSERT_GE(after, 0);
    EXPECT_EQ(queryCap(after), 0);
    // The opening from before the unplug stays dead, as a real node's.
    EXPECT_EQ(queryCap(before), -1);
    ASSERT_TRUE(events.waitFor(2));
    {
        std::lock_guard lock(events.mutex);
        const std::vector<std::pair<bool, std::string>> expected{{false, path}, {true, path}};
        EXPECT_EQ(events.seen, expected);
    }
    io->close(after);
    io->close(before);
}

TEST(FakeCameraUnplugFile, DoesNothingWithoutAFakeCamera) {
    Environment env;
    env.set("QTR_FAKE_CAMERA", "");
    env.set("QTR_FAKE_CAMERA_UNPLUG_FILE", "/");  // exists
    auto inner = std::make_shared<NoCameras>();
    EXPECT_EQ(withEnvironmentFakeCamera(inner), inner);
}
