// QTR_FAKE_CAMERA=<name>: one more camera of that name beside the system's, streaming the
// fake camera's moving bar (YUYV 1280x720, about 30 frames a second). The out-of-process
// tests record it; an unset or empty variable changes nothing.
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <map>

#include "platform/avcapture/FakeV4l2Camera.h"
#include "platform/avcapture/VideoDeviceSource.h"

namespace qtr::platform {
namespace {

constexpr const char* kFakePath = "/dev/qtr-fake-camera";

// The fake device's calls go to a fake, every other to the system. Each opening gets a fake
// camera of its own under a descriptor of its own, as a real node can be opened by the
// preview and the recording at once.
class RoutingIo final : public V4l2Io {
public:
    RoutingIo(std::shared_ptr<V4l2Io> system, std::string name) : system_(std::move(system)), name_(std::move(name)) {}
    int open(const std::string& path, int flags) override {
        if (path != kFakePath) return system_->open(path, flags);
        auto camera = std::make_shared<FakeV4l2Camera>(kFakePath, name_, V4L2_PIX_FMT_YUYV, 1280, 720, 33);
        const int inner = camera->open(path, flags);
        if (inner < 0) return inner;
        std::lock_guard lock(mutex_);
        const int fd = next_++;
        open_[fd] = {camera, inner};
        return fd;
    }
    int close(int fd) override {
        auto [camera, inner] = take(fd);
        return camera ? camera->close(inner) : system_->close(fd);
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        auto [camera, inner] = find(fd);
        return camera ? camera->ioctl(inner, request, argument) : system_->ioctl(fd, request, argument);
    }
    void* mmap(std::size_t length, int fd, off_t offset) override {
        auto [camera, inner] = find(fd);
        if (!camera) return system_->mmap(length, fd, offset);
        void* at = camera->mmap(length, inner, offset);
        if (at != MAP_FAILED) {
            std::lock_guard lock(mutex_);
            mapped_[at] = camera;
        }
        return at;
    }
    int munmap(void* address, std::size_t length) override {
        std::shared_ptr<FakeV4l2Camera> camera;
        {
            std::lock_guard lock(mutex_);
            if (auto it = mapped_.find(address); it != mapped_.end()) {
                camera = it->second;
                mapped_.erase(it);
            }
        }
        return camera ? camera->munmap(address, length) : system_->munmap(address, length);
    }
    int poll(int fd, int timeoutMs) override {
        auto [camera, inner] = find(fd);
        return camera ? camera->poll(inner, timeoutMs) : system_->poll(fd, timeoutMs);
    }

private:
    struct Opened {
        std::shared_ptr<FakeV4l2Camera> camera;
        int inner = -1;
    };
    Opened find(int fd) {
        std::lock_guard lock(mutex_);
        auto it = open_.find(fd);
        return it == open_.end() ? Opened{} : it->second;
    }
    Opened take(int fd) {
        std::lock_guard lock(mutex_);
        auto it = open_.find(fd);
        if (it == open_.end()) return {};
        Opened o = it->second;
        open_.erase(it);
        return o;
    }
    std::shared_ptr<V4l2Io> system_;
    std::string name_;
    std::mutex mutex_;
    int next_ = 1 << 20;  // far above the process's own descriptors
    std::map<int, Opened> open_;
    std::map<void*, std::shared_ptr<FakeV4l2Camera>> mapped_;
};

class WithFakeCamera final : public VideoDeviceSource {
public:
    WithFakeCamera(std::shared_ptr<VideoDeviceSource> inner, std::string name)
        : inner_(std::move(inner)), name_(std::move(name)),
          io_(std::make_shared<RoutingIo>(inner_->io(), name_)) {}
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
