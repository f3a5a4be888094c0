#include "Dovovo6/Models/Specifications/DeviceParameters.h"

#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"

namespace dovovo {

const std::vector<std::string>& avfPropertyKeys() {
    static const std::vector<std::string> keys = {"avDeviceID", "secondaryAvDeviceID", "avfMicrophonePermissionGranted",
                                                  "avfCameraPermissionGranted", "includedInPresenterOverlay"};
    return keys;
}

namespace device {

namespace {
bool offersPictures(const CaptureDeviceInfo& d) { return d.hasVideo || d.hasMuxed; }
}  // namespace

std::optional<std::string> avDeviceID(const InputSpecificationState& s) { return s.parameter("avDeviceID"); }
std::optional<std::string> secondaryAvDeviceID(const InputSpecificationState& s) { return s.parameter("secondaryAvDeviceID"); }
bool avfMicrophonePermissionGranted(const InputSpecificationState& s) {
    return s.boolParameter("avfMicrophonePermissionGranted");
}
bool avfCameraPermissionGranted(const InputSpecificationState& s) { return s.boolParameter("avfCameraPermissionGranted"); }

std::vector<CaptureDeviceInfo> avDevices(const InputSpecificationState& s, const CaptureDeviceDirectory& devices) {
    std::vector<CaptureDeviceInfo> list;
    if (auto main = devices.deviceFor(avDeviceID(s))) list.push_back(*main);
    if (auto second = devices.deviceFor(secondaryAvDeviceID(s))) list.push_back(*second);
    return list;
}

bool devicesHaveAudio(const std::vector<CaptureDeviceInfo>& devices) {
    for (const auto& d : devices)
        if (d.hasAudio) return true;
    return false;
}

bool isVideoDevice(const InputSpecificationState& s, const CaptureDeviceDirectory& devices) {
    auto main = devices.deviceFor(avDeviceID(s));
    return main && offersPictures(*main);
}

std::optional<CaptureDeviceInfo> audioDevice(const InputSpecificationState& s, const CaptureDeviceDirectory& devices) {
    if (hasVideo(s, devices)) {
        auto main = devices.deviceFor(avDeviceID(s));
        const bool mainHasAudio = main && main->hasAudio;
        return devices.deviceFor(mainHasAudio ? avDeviceID(s) : secondaryAvDeviceID(s));
    }
    if (s.layerType().isAVFDevice()) {
        if (devicesHaveAudio(avDevices(s, devices))) return devices.deviceFor(avDeviceID(s));
    }
    return std::nullopt;
}

InputSpecificationState makeDeviceState(const CaptureDeviceInfo& given, const CaptureDeviceDirectory& devices) {
    // The type is set without the type application: the entries below are what it writes.
    InputSpecificationState state;
    state.setLayerTypeWithoutApplying(LayerType::avfDevice(given.uniqueID));
    state.setParameter("avDeviceID", given.uniqueID);
    std::string name = "AVF Device " + given.uniqueID;
    if (auto found = devices.deviceFor(given.uniqueID)) name = found->localizedName;
    state.setParameter("computedLayerName", name);
    state.setParameter("useSelected", "false");
    state.setParameter("showCursor", "true");
    state.setParameter("opacity", "1.0");
    state.setParameter("enabled", "true");
    state.setParameter("audioEnabled", "true");
    state.setParameter("audioVolume", "1.0");
    state.setParameter("isConnected", "true");
    state.setParameter("discoveryState", offersPictures(given) ? "0" : "2");
    state.setParameter("audioMonitoringOption", "2");
    findSecondaryAudioDevice(state, devices);
    return state;
}

void findSecondaryAudioDevice(InputSpecificationState& s, const CaptureDeviceDirectory& devices) {
    auto main = devices.deviceFor(avDeviceID(s));
    if (!main) return;
    if (!hasVideo(s, devices)) return;
    for (const auto& candidate : devices.devices()) {
        if (!candidate.hasAudio || candidate.uniqueID == main->uniqueID) continue;
        if (candidate.localizedName == main->localizedName) {
            s.setParameter("secondaryAvDeviceID", candidate.uniqueID);
            return;
        }
    }
}

}  // namespace device
}  // namespace dovovo
