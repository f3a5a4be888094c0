// Cameras through udev: every video4linux node that answers VIDIOC_QUERYCAP with video
// capture. Device events come from a udev monitor read on a thread of its own (in
// containers without a udev daemon none arrive; enumeration still works).
#include <fcntl.h>
#include <libudev.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "platform/avcapture/VideoDeviceSource.h"

namespace qtr::platform {
namespace {

std::string property(udev_device* device, const char* name) {
    const char* value = udev_device_get_property_value(device, name);
    return value ? value : "";
}

class UdevVideoDeviceSource final : public VideoDeviceSource {
public:
    std::vector<VideoDeviceInfo> videoDevices() override {
        std::vector<VideoDeviceInfo> result;
        udev* context = udev_new();
        if (!context) return result;
        udev_enumerate* enumerate = udev_enumerate_new(context);
        udev_enumerate_add_match_subsystem(enumerate, "video4linux");
        udev_enumerate_scan_devices(enumerate);
        for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate); entry;
             entry = udev_list_entry_get_next(entry)) {
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!device) continue;
            const char* node = udev_device_get_devnode(device);
            if (node) {
                VideoDeviceInfo info;
                info.devicePath = node;
                if (describe(info)) {
                    std::string serial = property(device, "ID_SERIAL");
                    std::string path = property(device, "ID_PATH");
                    info.uniqueID = !serial.empty() ? serial : (!path.empty() ? path : info.devicePath);
                    // One camera often has several nodes: keep them apart.
                    if (info.uniqueID != info.devicePath) info.uniqueID += ":" + std::string(udev_device_get_sysname(device));
                    std::string vendor = property(device, "ID_VENDOR_ID"), model = property(device, "ID_MODEL_ID");
                    if (!vendor.empty() && !model.empty()) info.modelID = vendor + ":" + model;
                    result.push_back(info);
                }
            }
            udev_device_unref(device);
        }
        udev_enumerate_unref(enumerate);
        udev_unref(context);
        return result;
    }

    std::shared_ptr<V4l2Io> io() override { return V4l2Io::system(); }

    std::shared_ptr<void> watch(std::function<void(bool, const std::string&)> onChange) override {
        struct Watcher {
            int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            std::thread thread;
            ~Watcher() {
                std::uint64_t one = 1;
                [[maybe_unused]] auto n = write(wake, &one, sizeof one);
                if (thread.joinable()) thread.join();
                close(wake);
            }
        };
        auto watcher = std::make_shared<Watcher>();
        int wake = watcher->wake;
        watcher->thread = std::thread([onChange, wake] {
            udev* context = udev_new();
            if (!context) return;
            udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
            if (!monitor) {
                udev_unref(context);
                return;
            }
            udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr);
            udev_monitor_enable_receiving(monitor);
            pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {wake, POLLIN, 0}};
            while (::poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN)) {
                if (!(fds[0].revents & POLLIN)) continue;
                udev_device* device = udev_monitor_receive_device(monitor);
                if (!device) continue;
                const char* action = udev_device_get_action(device);
                const char* node = udev_device_get_devnode(device);
                if (action && node) {
                    if (std::strcmp(action, "add") == 0) onChange(true, node);
                    else if (std::strcmp(action, "remove") == 0) onChange(false, node);
                }
                udev_device_unref(device);
            }
            udev_monitor_unref(monitor);
            udev_unref(context);
        });
        return watcher;
    }

private:
    bool describe(VideoDeviceInfo& info) {
        auto io = V4l2Io::system();
        int fd = io->open(info.devicePath, O_RDWR | O_NONBLOCK);
        if (fd < 0) return false;
        v4l2_capability cap{};
        bool ok = io->ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
        io->close(fd);
        if (!ok) return false;
        std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return false;
        info.localizedName.assign(reinterpret_cast<const char*>(cap.card),
                                  strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        info.modelID.assign(reinterpret_cast<const char*>(cap.driver),
                            strnlen(reinterpret_cast<const char*>(cap.driver), sizeof cap.driver));
        return true;
    }
};

}  // namespace

std::optional<ActiveFormatSize> activeFormatSize(VideoDeviceSource& source, const std::string& uniqueID) {
    for (const auto& device : source.videoDevices()) {
        if (device.uniqueID != uniqueID) continue;
        auto io = source.io();
        const int fd = io->open(device.devicePath, O_RDWR | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        const int rc = io->ioctl(fd, VIDIOC_G_FMT, &format);
        io->close(fd);
        if (rc < 0) return std::nullopt;
        return ActiveFormatSize{format.fmt.pix.width, format.fmt.pix.height};
    }
    return std::nullopt;
}

std::shared_ptr<VideoDeviceSource> VideoDeviceSource::system() {
    static auto source = withEnvironmentFakeCamera(std::make_shared<UdevVideoDeviceSource>());
    return source;
}

}  // namespace qtr::platform
