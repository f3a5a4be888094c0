#include "QTRVideo2/Capture2/AVF/CaptureDeviceDiscovery.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"

namespace qtr {
namespace {

std::mutex gSourcesMutex;
std::shared_ptr<platform::VideoDeviceSource> gVideo;
CaptureDeviceDiscovery::AudioDeviceLister gAudio;

std::vector<CaptureDevice> systemMicrophones() {
    std::vector<CaptureDevice> result;
    for (const auto& device : AudioDevice::inputDevices()) {
        if (!device) continue;
        CaptureDevice d;
        d.uniqueID = device->deviceUID();
        d.localizedName = device->deviceName();
        d.mediaTypes = {MediaType::audio};
        d.deviceType = CaptureDeviceType::builtInMicrophone;
        result.push_back(d);
    }
    return result;
}

std::vector<CaptureDevice> allCameras() {
    std::vector<CaptureDevice> result;
    for (const auto& info : CaptureDeviceDiscovery::videoSource()->videoDevices()) {
        CaptureDevice d;
        d.uniqueID = info.uniqueID;
        d.localizedName = info.localizedName;
        d.modelID = info.modelID;
        d.devicePath = info.devicePath;
        d.mediaTypes = {MediaType::video};
        d.deviceType = CaptureDeviceType::external;
        result.push_back(d);
    }
    return result;
}

std::vector<CaptureDevice> allMicrophones() {
    CaptureDeviceDiscovery::AudioDeviceLister lister;
    {
        std::lock_guard lock(gSourcesMutex);
        lister = gAudio;
    }
    return lister ? lister() : systemMicrophones();
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::vector<CaptureDeviceType> CaptureDeviceDiscovery::standardTypes() {
    return {CaptureDeviceType::builtInMicrophone, CaptureDeviceType::builtInWideAngleCamera,
            CaptureDeviceType::externalUnknown, CaptureDeviceType::deskViewCamera};
}

void CaptureDeviceDiscovery::sortDevices(std::vector<CaptureDevice>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const CaptureDevice& a, const CaptureDevice& b) {
        return lower(a.localizedName) < lower(b.localizedName);
    });
}

std::vector<CaptureDevice> CaptureDeviceDiscovery::discoverAudioDevices() {
    auto devices = allMicrophones();
    sortDevices(devices);
    return devices;
}

std::vector<CaptureDevice> CaptureDeviceDiscovery::discoverVideoDevices(bool includingBuiltInCamera,
                                                                        bool includingIOSDevices) {
    // Every V4L2 camera counts as external; built-in cameras are V4L2 nodes too, so the
    // first flag adds nothing more here.
    (void)includingBuiltInCamera;
    auto devices = allCameras();
    if (includingIOSDevices) {
        auto phones = discoverConnectediOSDevices();
        devices.insert(devices.end(), phones.begin(), phones.end());
    }
    sortDevices(devices);
    return devices;
}

std::optional<CaptureDevice> CaptureDeviceDiscovery::discoverBuiltInCameraDevice() {
    auto cameras = allCameras();
    if (cameras.empty()) return std::nullopt;
    return cameras.front();
}

std::optional<CaptureDevice> CaptureDeviceDiscovery::deviceFor(const std::optional<std::string>& uniqueID) {
    if (!uniqueID) return std::nullopt;
    for (auto& d : allCameras())
        if (d.uniqueID == *uniqueID) return d;
    for (auto& d : allMicrophones())
        if (d.uniqueID == *uniqueID) return d;
    return std::nullopt;
}

std::optional<CaptureDevice> CaptureDeviceDiscovery::captureDeviceForAudioDevice(const AudioDevice& device) {
    return deviceFor(device.deviceUID());
}

void CaptureDeviceDiscovery::setSources(std::shared_ptr<platform::VideoDeviceSource> video, AudioDeviceLister audio) {
    std::lock_guard lock(gSourcesMutex);
    gVideo = std::move(video);
    gAudio = std::move(audio);
}

std::shared_ptr<platform::VideoDeviceSource> CaptureDeviceDiscovery::videoSource() {
    std::lock_guard lock(gSourcesMutex);
    return gVideo ? gVideo : platform::VideoDeviceSource::system();
}

}  // namespace qtr
