#include "QTRShared2CoreAudio/CAHALAudioSystemObject.h"

namespace qtr {

std::vector<AudioObjectID> CAHALAudioSystemObject::GetAudioDevices() const {
    std::vector<AudioObjectID> devices;
    ThrowIfError(Hardware()->getDevices(devices));
    return devices;
}

uint32_t CAHALAudioSystemObject::GetNumberAudioDevices() const { return uint32_t(GetAudioDevices().size()); }

AudioObjectID CAHALAudioSystemObject::GetAudioDeviceAtIndex(uint32_t index) const {
    auto devices = GetAudioDevices();
    return index < devices.size() ? devices[index] : kAudioObjectUnknown;
}

AudioObjectID CAHALAudioSystemObject::GetAudioDeviceForUID(const std::string& uid) const {
    AudioObjectID device = 0;
    ThrowIfError(Hardware()->getDeviceForUID(uid, device));
    return device;
}

AudioObjectID CAHALAudioSystemObject::GetDefaultAudioDevice(bool isInput, bool isSystem) const {
    AudioObjectID device = 0;
    ThrowIfError(Hardware()->getDefaultDevice(isInput, isSystem, device));
    return device;
}

void CAHALAudioSystemObject::SetDefaultAudioDevice(bool isInput, bool isSystem, AudioObjectID device) const {
    ThrowIfError(Hardware()->setDefaultDevice(isInput, isSystem, device));
}

}  // namespace qtr
