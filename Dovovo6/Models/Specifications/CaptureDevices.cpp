#include "Dovovo6/Models/Specifications/CaptureDevices.h"

namespace dovovo {

std::optional<CaptureDeviceInfo> CaptureDeviceDirectory::deviceFor(const std::optional<std::string>& uniqueID) const {
    if (!uniqueID) return std::nullopt;
    for (auto& device : devices())
        if (device.uniqueID == *uniqueID) return device;
    return std::nullopt;
}

std::shared_ptr<const CaptureDeviceDirectory> CaptureDeviceDirectory::none() {
    static const std::shared_ptr<const CaptureDeviceDirectory> empty =
        std::make_shared<const FixedCaptureDeviceDirectory>();
    return empty;
}

}  // namespace dovovo
