#include "Dovovo6/Models/Specifications/CaptureDevices.h"

#include <mutex>

namespace dovovo {

namespace {
std::mutex& directoryMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const CaptureDeviceDirectory>& installed() {
    static std::shared_ptr<const CaptureDeviceDirectory> directory = std::make_shared<FixedCaptureDeviceDirectory>();
    return directory;
}
}  // namespace

std::optional<CaptureDeviceInfo> CaptureDeviceDirectory::deviceFor(const std::optional<std::string>& uniqueID) const {
    if (!uniqueID) return std::nullopt;
    for (auto& device : devices())
        if (device.uniqueID == *uniqueID) return device;
    return std::nullopt;
}

std::shared_ptr<const CaptureDeviceDirectory> CaptureDeviceDirectory::current() {
    std::lock_guard lock(directoryMutex());
    return installed();
}

void CaptureDeviceDirectory::setCurrent(std::shared_ptr<const CaptureDeviceDirectory> directory) {
    std::lock_guard lock(directoryMutex());
    installed() = directory ? std::move(directory) : std::make_shared<FixedCaptureDeviceDirectory>();
}

}  // namespace dovovo
