#include "QTRAudio2/Extensions/AudioDeviceExtensions.h"

namespace qtr {

std::optional<AVAudioFormat> deviceOutputFormatWithDefaultLayout(const AudioDevice& device, DefaultChannelOption option,
                                                                 QTRError* error) {
    AudioStreamBasicDescription asbd;
    if (!device.audioStreamBasicDescription(true, &asbd)) return std::nullopt;
    return AVAudioFormat::preferredNativeFormatFromDevice(device.deviceID(), asbd, option, error);
}

std::vector<AudioDevicePtr> nonCaptureAudioDevices(bool includeDefaultOutputProxy) {
    std::vector<AudioDevicePtr> devices;
    if (includeDefaultOutputProxy) {
        if (auto proxy = AudioDevice::proxiedDefaultSystemOutput()) devices.push_back(proxy);
    }
    for (auto& device : AudioDevice::outputDevices()) {
        if (device && !device->isApplicationAudioCaptureDevice()) devices.push_back(device);
    }
    return devices;
}

}  // namespace qtr
