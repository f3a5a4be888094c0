// QTR_FAKE_CAMERA=<name>: one more camera of that name beside the system's, streaming the
// fake camera's moving bar (YUYV 1280x720, about 30 frames a second). The out-of-process
// tests record it; an unset or empty variable changes nothing.
//
// With it, QTR_FAKE_CAMERA_UNPLUG_FILE=<path> unplugs that camera while the file exists, as a
// USB camera pulled out: it leaves the device list, a disconnect event is reported, and every
// opening of it fails with ENODEV from then on; removing the file plugs it back (listed again,
// a connect event, new openings stream). Without QTR_FAKE_CAMERA the variable is not read.
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <map>
#include <thread>

#include "platform/avcapture/FakeV4l2Camera.h"
#include "platform/avcapture/VideoDeviceSource.h"

namespace qtr::platform {
namespace {

constexpr const char* kFakePath = "/dev/qtr-fake-camera";

// Whether the test has unplugged the fake camera: its file exists.
class UnplugSwitch {
public:
    explicit UnplugSwitch(std::string file) : file_(std::move(file)) {}
    bool unplugged() const { return !file_.empty() && ::access(file_.c_str(), F_OK) == 0; }
    bool active() const { return !file_.empty(); }

private:
    std::string file_;
};

// The fake device's calls go to a fake, every other to the system. Each opening gets a fake
// camera of its own under a descriptor of its own, as a real node can be opened by the
// preview and the recording at once.
class RoutingIo final : public V4l2Io {
public:
    RoutingIo(std::shared_ptr<V4l2Io> system, std::string name, std::shared_ptr<const UnplugSwitch> unplug)
        : system_(std::move(system)), name_(std::move(name)), unplug_(std::move(unplug)) {}
    int open(const std::string& path, int flags) override {
        if (path != kFakePath) return system_->open(path, flags);
        if (unplug_->unplugged()) {
            errno = ENODEV;
            return -1;
        }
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
        checkUnplugged(camera.get());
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
        checkUnplugged(camera.get());
        return camera ? camera->poll(inner, timeoutMs) : system_->poll(fd, timeoutMs);
    }

private:
    // An opening made before the unplug stays dead after the camera is back, as a real node's.
    void checkUnplugged(FakeV4l2Camera* camera) const {
        if (camera && unplug_->unplugged()) camera->unplug();
    }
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
    std::shared_ptr<const UnplugSwitch> unplug_;
    std::mutex mutex_;
    int next_ = 1 << 20;  // far above the process's own descriptors
    std::map<int, Opened> open_;
    std::map<void*, std::shared_ptr<FakeV4l2Camera>> mapped_;
};

class WithFakeCamera final : public VideoDeviceSource {
public:
    WithFakeCamera(std::shared_ptr<VideoDeviceSource> inner, std::string name, std::string unplugFile)
        : inner_(std::move(inner)), name_(std::move(name)),
          unplug_(std::make_shared<UnplugSwitch>(std::move(unplugFile))),
          io_(std::make_shared<RoutingIo>(inner_->io(), name_, unplug_)) {}
    std::vector<VideoDeviceInfo> videoDevices() override {
        auto list = inner_->videoDevices();
        if (!unplug_->unplugged()) list.push_back({"fake-camera:" + name_, name_, "fake", kFakePath});
        return list;
    }
    std::shared_ptr<V4l2Io> io() override { return io_; }
    std::shared_ptr<void> watch(std::function<void(bool, const std::string&)> onChange) override {
        auto system = inner_->watch(onChange);
        if (!unplug_->active()) return system;
        // The unplug file is looked at ten times a second; each change is one event.
        struct Watcher {
            std::shared_ptr<void> system;
            std::mutex mutex;
            std::condition_variable stop;
            bool stopping = false;
            std::thread thread;
            ~Watcher() {
                {
                    std::lock_guard lock(mutex);
                    stopping = true;
                }
                stop.notify_all();
                if (thread.joinable()) thread.join();
            }
        };
        auto watcher = std::make_shared<Watcher>();
        watcher->system = std::move(system);
        // Changes count from the state at the call, not from when the thread first looks.
        watcher->thread = std::thread([w = watcher.get(), unplug = unplug_, onChange = std::move(onChange),
                                       gone = unplug_->unplugged()]() mutable {
            std::unique_lock lock(w->mutex);
            while (!w->stop.wait_for(lock, std::chrono::milliseconds(100), [w] { return w->stopping; })) {
                const bool now = unplug->unplugged();
                if (now == gone) continue;
                gone = now;
                lock.unlock();
                onChange(!gone, kFakePath);
                lock.lock();
            }
        });
        return watcher;
    }

private:
    std::shared_ptr<VideoDeviceSource> inner_;
    std::string name_;
    std::shared_ptr<const UnplugSwitch> unplug_;
    std::shared_ptr<V4l2Io> io_;
};

}  // namespace

std::shared_ptr<VideoDeviceSource> withEnvironmentFakeCamera(std::shared_ptr<VideoDeviceSource> source) {
    const char* name = std::getenv("QTR_FAKE_CAMERA");
    if (!name || !*name) return source;
    const char* unplugFile = std::getenv("QTR_FAKE_CAMERA_UNPLUG_FILE");
    return std::make_shared<WithFakeCamera>(std::move(source), name, unplugFile ? unplugFile : "");
}

}  // namespace qtr::platform
