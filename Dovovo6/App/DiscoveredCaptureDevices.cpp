#include "Dovovo6/App/DiscoveredCaptureDevices.h"

#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"

namespace dovovo {

DiscoveredCaptureDevices::DiscoveredCaptureDevices() { qtr::AVFDiscovery::shared(); }

std::vector<CaptureDeviceInfo> DiscoveredCaptureDevices::devices() const {
    std::vector<CaptureDeviceInfo> list;
    for (const auto& d : qtr::AVFDiscovery::shared()->currentActiveDevices())
        list.push_back({d.uniqueID, d.localizedName, d.hasMediaType(qtr::MediaType::audio),
                        d.hasMediaType(qtr::MediaType::video), d.hasMediaType(qtr::MediaType::muxed), d.modelID});
    return list;
}

}  // namespace dovovo
