// The capture devices the layer model sees, taken from the device discovery (cameras and the
// sound server's sources), so that a device layer of the application finds its microphone
// or camera. The list follows the discovery's current list.
//
//   context.setCaptureDevices(std::make_shared<DiscoveredCaptureDevices>());
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

// Threads: devices() may be asked from any thread; the discovery keeps its list behind its
// own subject.
class DOVOVO6_EXPORT DiscoveredCaptureDevices final : public CaptureDeviceDirectory {
public:
    DiscoveredCaptureDevices();
    std::vector<CaptureDeviceInfo> devices() const override;
    // The cameras as the discovery lists them and the sound server's sources asked now (the
    // discovery's own list follows camera changes only): what a menu offers when it opens.
    std::vector<CaptureDeviceInfo> freshDevices() const;
};

// The directory's fresh list when it is the discovery's, else its list.
DOVOVO6_EXPORT std::vector<CaptureDeviceInfo> currentCaptureDevicesNow(const CaptureDeviceDirectory& directory);

// The identifiers of the discovered devices, the current list at once and then each new one;
// none when the directory is not the discovery's (none, or a test's fixed list).
DOVOVO6_EXPORT std::optional<qtr::rx::Publisher<std::vector<std::string>>> discoveredCaptureDeviceIDs(
    const CaptureDeviceDirectory* directory);

}  // namespace dovovo
