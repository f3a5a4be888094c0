// A video device source of fake cameras, one fake V4L2 node each, for tests of device capture.
#pragma once

#include <linux/videodev2.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/avcapture/FakeV4l2Camera.h"
#include "platform/avcapture/VideoDeviceSource.h"

namespace qtr::testing {

// Cameras behind one fake node each; io() answers for whichever node is opened.
class FakeVideoSource final : public qtr::platform::VideoDeviceSource, public qtr::platform::V4l2Io {
public:
    std::vector<std::pair<qtr::platform::VideoDeviceInfo, std::shared_ptr<qtr::platform::FakeV4l2Camera>>> cameras;

    void add(const std::string& name, const std::string& path, std::uint32_t fourcc = V4L2_PIX_FMT_YUYV) {
        cameras.push_back({{"usb-" + name, name, "1234:5678", path},
                           std::make_shared<qtr::platform::FakeV4l2Camera>(path, name, fourcc, 32, 24)});
    }
    std::vector<qtr::platform::VideoDeviceInfo> videoDevices() override {
        std::vector<qtr::platform::VideoDeviceInfo> out;
        for (auto& c : cameras) out.push_back(c.first);
        return out;
    }
    std::shared_ptr<qtr::platform::V4l2Io> io() override { return std::shared_ptr<qtr::platform::V4l2Io>(shared, this); }
    std::shared_ptr<void> watch(std::function<void(bool, const std::string&)>) override { return nullptr; }

    int open(const std::string& path, int flags) override {
        for (auto& c : cameras)
            if (c.first.devicePath == path) {
                current = c.second.get();
                return current->open(path, flags);
            }
        errno = ENOENT;
        return -1;
    }
    int close(int fd) override { return current->close(fd); }
    int ioctl(int fd, unsigned long r, void* a) override { return current->ioctl(fd, r, a); }
    void* mmap(std::size_t l, int fd, off_t o) override { return current->mmap(l, fd, o); }
    int munmap(void* a, std::size_t l) override { return current->munmap(a, l); }
    int poll(int fd, int t) override { return current->poll(fd, t); }

    std::shared_ptr<int> shared = std::make_shared<int>(0);
    qtr::platform::FakeV4l2Camera* current = nullptr;
};

}  // namespace qtr::testing
