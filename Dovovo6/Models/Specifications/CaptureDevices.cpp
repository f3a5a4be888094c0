#include "Dovovo6/Models/Specifications/CaptureDevices.h"

namespace dovovo {

std::optional<CaptureDeviceInfo> CaptureDeviceDirectory::deviceFor(const std::optional<std::string>& uniqueID) const {
    if (!uniqueID) return std::nullopt;
    for (auto& device : devices())
        if (device.uniqueID == *uniqueID) return device;
    return std::nullopt;
}

}  // namespace dovovo
