// QTR_FAKE_CAMERA=<name>: one more camera of that name beside the system's, streaming the
// fake camera's moving bar (YUYV 1280x720, about 30 frames a second). The out-of-process
// tests record it; an unset or empty variable changes nothing.
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/avcapture/FakeV4l2Camera.h"
#include "platform/avcapture/VideoDeviceSource.h"

namespace qtr::platform {
namespace {

constexpr const char* kFakePath = "/dev/qtr-fake-camera";

// The fake device's calls go to the fake, every other to the system.
class RoutingIo final : public V4l2Io {
public:
    RoutingIo(std::shared_ptr<V4l2Io> system, std::shared_ptr<FakeV4l2Camera> fake)
        : system_(std::move(system)), fake_(std::move(fake)) {}
    int open(const std::string& path, int flags) override {
        if (path != kFakePath) return system_->open(path, flags);
        const int fd = fake_->open(path, flags);
        if (fd >= 0) {
            std::lock_guard lock(mutex_);
            fds_.insert(fd);
        }
        return fd;
    }
    int close(int fd) override {
        if (!isFake(fd)) return system_->close(fd);
        {
            std::lock_guard lock(mutex_);
            fds_.erase(fd);
        }
        return fake_->close(fd);
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return isFake(fd) ? fake_->ioctl(fd, request, argument) : system_->ioctl(fd, request, argument);
    }
    void* mmap(std::size_t length, int fd, off_t offset) override {
        if (!isFake(fd)) return system_->mmap(length, fd, offset);
        void* at = fake_->mmap(length, fd, offset);
        if (at != MAP_FAILED) {
            std::lock_guard lock(mutex_);
            mapped_.insert(at);
        }
        return at;
    }
    int munmap(void* address, std::size_t length) override {
        {
            std::lock_guard lock(mutex_);
            if (mapped_.erase(address)) return fake_->munmap(address, length);
        }
        return system_->munmap(address, length);
    }
    int poll(int fd, int timeoutMs) override {
        return isFake(fd) ? fake_->poll(fd, timeoutMs) : system_->poll(fd, timeoutMs);
    }

private:
    bool isFake(int fd) {
        std::lock_guard lock(mutex_);
        return fds_.count(fd) > 0;
    }
    std::shared_ptr<V4l2Io> system_;
    std::shared_ptr<FakeV4l2Camera> fake_;
    std::mutex mutex_;
    std::set<int> fds_;
    std::set<void*> mapped_;
};

class WithFakeCamera final : public VideoDeviceSource {
public:
    WithFakeCamera(std::shared_ptr<VideoDeviceSource> inner, std::string name)
        : inner_(std::move(inner)), name_(std::move(name)),
          io_(std::make_shared<RoutingIo>(inner_->io(), std::make_shared<FakeV4l2Camera>(
                                                            kFakePath, name_, V4L2_PIX_FMT_YUYV, 1280, 720, 33))) {}
    std::vector<VideoDeviceInfo> videoDevices() override {
        auto list = inner_->videoDevices();
        list.push_back({"fake-camera:" + name_, name_, "fake", kFakePath});
        return list;
    }
    std::shared_ptr<V4l2Io> io() override { return io_; }
    std::shared_ptr<void> watch(std::function<void(bool, const std::string&)> onChange) override {
        return inner_->watch(std::move(onChange));
    }

private:
    std::shared_ptr<VideoDeviceSource> inner_;
    std::string name_;
    std::shared_ptr<V4l2Io> io_;
};

}  // namespace

std::shared_ptr<VideoDeviceSource> withEnvironmentFakeCamera(std::shared_ptr<VideoDeviceSource> source) {
    const char* name = std::getenv("QTR_FAKE_CAMERA");
    if (!name || !*name) return source;
    return std::make_shared<WithFakeCamera>(std::move(source), name);
}

}  // namespace qtr::platform
