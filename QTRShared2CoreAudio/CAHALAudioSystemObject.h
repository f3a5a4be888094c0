// The hardware layer's system object: the device list, lookup by UID and the defaults.
#pragma once

#include <vector>

#include "QTRShared2CoreAudio/CAHALAudioObject.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr {

class QTR_SHARED2_COREAUDIO_EXPORT CAHALAudioSystemObject : public CAHALAudioObject {
public:
    CAHALAudioSystemObject() : CAHALAudioObject(kAudioObjectSystemObject) {}

    uint32_t GetNumberAudioDevices() const;
    AudioObjectID GetAudioDeviceAtIndex(uint32_t index) const;  // 0 past the end
    std::vector<AudioObjectID> GetAudioDevices() const;
    AudioObjectID GetAudioDeviceForUID(const std::string& uid) const;  // 0 when no device has it
    // (false, false) default output, (true, any) default input, (false, true) system output.
    AudioObjectID GetDefaultAudioDevice(bool isInput, bool isSystem) const;
    void SetDefaultAudioDevice(bool isInput, bool isSystem, AudioObjectID device) const;
};

}  // namespace qtr
