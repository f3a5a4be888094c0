// Where cameras come from: V4L2 capture nodes found through udev (or a fake list in
// tests), and the connect and disconnect events of such nodes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/avcapture/PlatformAvcaptureExport.h"
#include "platform/avcapture/V4l2Io.h"

namespace qtr::platform {

struct QTR_PLATFORM_AVCAPTURE_EXPORT VideoDeviceInfo {
    std::string uniqueID;       // stable: the udev by-id (serial) or by-path name, else the node
    std::string localizedName;  // the driver's card name
    std::string modelID;        // "vendor:product" of USB cameras, else the driver name
    std::string devicePath;     // /dev/videoN
    friend bool operator==(const VideoDeviceInfo&, const VideoDeviceInfo&) = default;
};

class QTR_PLATFORM_AVCAPTURE_EXPORT VideoDeviceSource {
public:
    virtual ~VideoDeviceSource() = default;
    // Capture-capable nodes, in the system's order; a fresh enumeration on every call.
    virtual std::vector<VideoDeviceInfo> videoDevices() = 0;
    // The system calls for opening one of them.
    virtual std::shared_ptr<V4l2Io> io() = 0;
    // Calls `onChange(connected, devicePath)` on a thread of the source until the returned
    // token is dropped. May do nothing where no device events exist.
    virtual std::shared_ptr<void> watch(std::function<void(bool connected, const std::string& devicePath)> onChange) = 0;

    static std::shared_ptr<VideoDeviceSource> system();
};

// The frame size a camera is set to now (its active capture format), by the device's unique
// id; none when no device of the source has the id or its node does not answer.
struct QTR_PLATFORM_AVCAPTURE_EXPORT ActiveFormatSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
QTR_PLATFORM_AVCAPTURE_EXPORT std::optional<ActiveFormatSize> activeFormatSize(VideoDeviceSource& source,
                                                                               const std::string& uniqueID);

// `source`, with one fake camera more while QTR_FAKE_CAMERA names one (the system source
// applies it).
QTR_PLATFORM_AVCAPTURE_EXPORT std::shared_ptr<VideoDeviceSource> withEnvironmentFakeCamera(std::shared_ptr<VideoDeviceSource> source);

}  // namespace qtr::platform
