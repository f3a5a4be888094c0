// The audio hardware layer: the system object, devices, streams, controls and property
// listeners, answered by a backend (the PulseAudio client in production, an in-memory
// fake in tests). Every call answers a status (kAudioHardwareNoError on success) and
// fills its out arguments only on success. Listener callbacks arrive on the backend's
// own notification thread, never on a thread that holds a backend lock.
//
// Header only: the helper classes of QTRShared2CoreAudio talk to a backend through this
// interface without linking anything of the backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QTRShared2CoreAudio/CAHALTypes.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr::platform {

enum class HalControl { volume, mute, dataSource };

class QTR_SHARED2_COREAUDIO_EXPORT AudioHal {
public:
    using ListenerFn = std::function<void(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& changed)>;
    using ListenerToken = uint64_t;

    virtual ~AudioHal() = default;

    // System object.
    virtual OSStatus getDevices(std::vector<AudioObjectID>& out) = 0;  // system order, hidden devices left out
    virtual OSStatus getDeviceForUID(const std::string& uid, AudioObjectID& out) = 0;  // 0 when no device has it
    virtual OSStatus getDefaultDevice(bool isInput, bool isSystem, AudioObjectID& out) = 0;
    virtual OSStatus setDefaultDevice(bool isInput, bool isSystem, AudioObjectID device) = 0;

    // Objects and devices.
    virtual OSStatus getName(AudioObjectID object, std::string& out) = 0;
    virtual OSStatus getManufacturer(AudioObjectID object, std::string& out) = 0;
    virtual OSStatus getDeviceUID(AudioObjectID device, std::string& out) = 0;
    virtual OSStatus getIsAlive(AudioObjectID device, bool& out) = 0;
    virtual OSStatus getIsRunning(AudioObjectID device, bool& out) = 0;
    virtual OSStatus getTransportType(AudioObjectID device, uint32_t& out) = 0;
    virtual OSStatus getNominalSampleRate(AudioObjectID device, double& out) = 0;
    virtual OSStatus setNominalSampleRate(AudioObjectID device, double rate) = 0;
    virtual OSStatus getIOBufferSize(AudioObjectID device, uint32_t& frames) = 0;
    virtual OSStatus getMaximumVariableIOBufferSize(AudioObjectID device, uint32_t& frames) = 0;
    virtual OSStatus getSafetyOffset(AudioObjectID device, bool isInput, uint32_t& frames) = 0;
    // How many frames an input device hands its recorders at once, whatever buffer they ask
    // for (a source of fixed latency delivers blocks of that latency, seconds for some); 0
    // for one that follows what they ask. Known whether or not the device runs.
    virtual OSStatus getInputDeliveryFrames(AudioObjectID device, uint32_t& frames) {
        (void)device;
        frames = 0;
        return kAudioHardwareUnknownPropertyError;
    }
    virtual OSStatus getStreams(AudioObjectID device, bool isInput, std::vector<AudioObjectID>& out) = 0;
    virtual OSStatus getCurrentTime(AudioObjectID device, AudioTimeStamp& out) = 0;
    // The preferred channel layout ('srnd'); kAudioHardwareUnknownPropertyError when the
    // device has none.
    virtual OSStatus getPreferredChannelLayout(AudioObjectID device, bool isInput, uint32_t& layoutTag,
                                               std::vector<AudioChannelDescription>& out) = 0;

    // Streams.
    virtual OSStatus getStreamVirtualFormat(AudioObjectID stream, AudioStreamBasicDescription& out) = 0;
    virtual OSStatus getStreamAvailableVirtualFormats(AudioObjectID stream,
                                                      std::vector<AudioStreamRangedDescription>& out) = 0;

    // Controls of a device: scope input or output, element 0 the master, i the channel i.
    virtual OSStatus getControlInfo(AudioObjectID device, HalControl control, uint32_t scope, uint32_t element,
                                    bool& exists, bool& settable) = 0;
    virtual OSStatus getVolumeScalar(AudioObjectID device, uint32_t scope, uint32_t element, float& out) = 0;
    virtual OSStatus setVolumeScalar(AudioObjectID device, uint32_t scope, uint32_t element, float value) = 0;
    virtual OSStatus getMute(AudioObjectID device, uint32_t scope, uint32_t element, bool& out) = 0;
    virtual OSStatus setMute(AudioObjectID device, uint32_t scope, uint32_t element, bool value) = 0;
    virtual OSStatus getCurrentDataSource(AudioObjectID device, uint32_t scope, uint32_t& sourceID) = 0;
    virtual OSStatus getAvailableDataSources(AudioObjectID device, uint32_t scope, std::vector<uint32_t>& out) = 0;
    virtual OSStatus getDataSourceName(AudioObjectID device, uint32_t scope, uint32_t sourceID, std::string& out) = 0;
    virtual OSStatus setCurrentDataSource(AudioObjectID device, uint32_t scope, uint32_t sourceID) = 0;

    // Listeners: `fn` hears every change on `object` that `address` matches (wildcards
    // allowed), with the matching addresses of one change batch.
    virtual OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         ListenerFn fn, ListenerToken& token) = 0;
    // kAudioHardwareIllegalOperationError for a token that is not registered.
    virtual OSStatus removePropertyListener(ListenerToken token) = 0;
};

}  // namespace qtr::platform
