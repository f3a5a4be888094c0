#include "Dovovo6/App/DiscoveredCaptureDevices.h"

#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"
#include "QTRVideo2/Capture2/AVF/CaptureDeviceDiscovery.h"

namespace dovovo {

DiscoveredCaptureDevices::DiscoveredCaptureDevices() { qtr::AVFDiscovery::shared(); }

namespace {
CaptureDeviceInfo info(const qtr::CaptureDevice& d) {
    return {d.uniqueID, d.localizedName, d.hasMediaType(qtr::MediaType::audio), d.hasMediaType(qtr::MediaType::video),
            d.hasMediaType(qtr::MediaType::muxed), d.modelID};
}
}  // namespace

std::vector<CaptureDeviceInfo> DiscoveredCaptureDevices::devices() const {
    std::vector<CaptureDeviceInfo> list;
    for (const auto& d : qtr::AVFDiscovery::shared()->currentActiveDevices()) list.push_back(info(d));
    return list;
}

std::vector<CaptureDeviceInfo> DiscoveredCaptureDevices::freshDevices() const {
    std::vector<CaptureDeviceInfo> list;
    for (const auto& d : qtr::AVFDiscovery::shared()->currentActiveDevices())
        if (!d.hasMediaType(qtr::MediaType::audio)) list.push_back(info(d));
    for (const auto& d : qtr::CaptureDeviceDiscovery::discoverAudioDevices()) list.push_back(info(d));
    return list;
}

std::vector<CaptureDeviceInfo> currentCaptureDevicesNow(const CaptureDeviceDirectory& directory) {
    if (auto* discovered = dynamic_cast<const DiscoveredCaptureDevices*>(&directory)) return discovered->freshDevices();
    return directory.devices();
}

std::optional<qtr::rx::Publisher<std::vector<std::string>>> discoveredCaptureDeviceIDs(const CaptureDeviceDirectory* directory) {
    if (!dynamic_cast<const DiscoveredCaptureDevices*>(directory)) return std::nullopt;
    return qtr::AVFDiscovery::shared()->activeDevices().map([](const std::vector<qtr::CaptureDevice>& devices) {
        std::vector<std::string> ids;
        for (const auto& d : devices) ids.push_back(d.uniqueID);
        return ids;
    });
}

}  // namespace dovovo
