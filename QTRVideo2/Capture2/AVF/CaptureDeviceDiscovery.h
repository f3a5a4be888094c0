// How every list of capture devices (cameras and microphones) is built: which
// devices a discovery asks for, their order, finding one again by its unique ID, and the
// match between a microphone and its audio device.
//
// Cameras are the V4L2 capture nodes; microphones are the audio model's input devices,
// whose unique ID is the audio device UID. Tethered phones and desk-view cameras do not
// exist here: those lists are empty.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/CaptureDevice.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/avcapture/VideoDeviceSource.h"

namespace qtr {

struct QTR_VIDEO2_EXPORT CaptureDeviceDiscovery {
    static std::vector<CaptureDeviceType> standardTypes();
    // Microphones, sorted.
    static std::vector<CaptureDevice> discoverAudioDevices();
    // Cameras of the asked types, sorted; tethered phones appended first when asked (none here).
    static std::vector<CaptureDevice> discoverVideoDevices(bool includingBuiltInCamera, bool includingIOSDevices);
    static std::vector<CaptureDevice> discoverConnectediOSDevices() { return {}; }
    static std::optional<CaptureDevice> discoverBuiltInCameraDevice();
    // Nothing for nothing, without asking the system.
    static std::optional<CaptureDevice> deviceFor(const std::optional<std::string>& uniqueID);
    // The capture device of an audio device (its UID is the unique ID).
    static std::optional<CaptureDevice> captureDeviceForAudioDevice(const AudioDevice& device);
    // Tethered phones cannot appear as cameras here: nothing to opt into.
    static void optInToSeeingiOSDevicesAsCameras() {}

    // Ordered by lower-case name, stable for equal names.
    static void sortDevices(std::vector<CaptureDevice>& devices);

    // Where devices come from (tests install fakes). Null restores the system's.
    using AudioDeviceLister = std::function<std::vector<CaptureDevice>()>;
    static void setSources(std::shared_ptr<platform::VideoDeviceSource> video, AudioDeviceLister audio);
    static std::shared_ptr<platform::VideoDeviceSource> videoSource();
};

}  // namespace qtr
