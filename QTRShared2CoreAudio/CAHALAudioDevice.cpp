#include "QTRShared2CoreAudio/CAHALAudioDevice.h"

#include <cstdlib>
#include <cstring>

namespace qtr {

CAHALAudioDevice::CAHALAudioDevice(const std::string& uid) : CAHALAudioObject(kAudioObjectUnknown) {
    AudioObjectID device = 0;
    ThrowIfError(Hardware()->getDeviceForUID(uid, device));
    if (device == kAudioObjectUnknown) throw CAException(kAudioHardwareBadDeviceError);
    objectID_ = device;
}

std::string CAHALAudioDevice::CopyDeviceUID() const {
    std::string uid;
    ThrowIfError(Hardware()->getDeviceUID(objectID_, uid));
    return uid;
}

bool CAHALAudioDevice::IsAlive() const {
    bool alive = false;
    ThrowIfError(Hardware()->getIsAlive(objectID_, alive));
    return alive;
}

bool CAHALAudioDevice::IsRunning() const {
    bool running = false;
    ThrowIfError(Hardware()->getIsRunning(objectID_, running));
    return running;
}

uint32_t CAHALAudioDevice::GetTransportType() const {
    uint32_t transport = 0;
    ThrowIfError(Hardware()->getTransportType(objectID_, transport));
    return transport;
}

double CAHALAudioDevice::GetNominalSampleRate() const {
    double rate = 0;
    ThrowIfError(Hardware()->getNominalSampleRate(objectID_, rate));
    return rate;
}

void CAHALAudioDevice::SetNominalSampleRate(double rate) const {
    ThrowIfError(Hardware()->setNominalSampleRate(objectID_, rate));
}

uint32_t CAHALAudioDevice::GetIOBufferSize() const {
    uint32_t frames = 0;
    ThrowIfError(Hardware()->getIOBufferSize(objectID_, frames));
    return frames;
}

uint32_t CAHALAudioDevice::GetMaximumVariableIOBufferSize() const {
    uint32_t frames = 0;
    ThrowIfError(Hardware()->getMaximumVariableIOBufferSize(objectID_, frames));
    return frames;
}

uint32_t CAHALAudioDevice::GetSafetyOffset(bool isInput) const {
    uint32_t frames = 0;
    ThrowIfError(Hardware()->getSafetyOffset(objectID_, isInput, frames));
    return frames;
}

uint32_t CAHALAudioDevice::GetInputDeliveryFrames() const {
    uint32_t frames = 0;
    return Hardware()->getInputDeliveryFrames(objectID_, frames) == 0 ? frames : 0;
}

uint32_t CAHALAudioDevice::GetNumberStreams(bool isInput) const {
    std::vector<AudioObjectID> streams;
    ThrowIfError(Hardware()->getStreams(objectID_, isInput, streams));
    return uint32_t(streams.size());
}

AudioObjectID CAHALAudioDevice::GetStreamByIndex(bool isInput, uint32_t index) const {
    std::vector<AudioObjectID> streams;
    ThrowIfError(Hardware()->getStreams(objectID_, isInput, streams));
    if (index >= streams.size()) throw CAException(kAudioHardwareBadStreamError);
    return streams[index];
}

std::vector<AudioStreamBasicDescription> CAHALAudioDevice::GetCurrentVirtualFormats(bool isInput) const {
    auto hal = Hardware();
    std::vector<AudioObjectID> streams;
    ThrowIfError(hal->getStreams(objectID_, isInput, streams));
    std::vector<AudioStreamBasicDescription> formats(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) ThrowIfError(hal->getStreamVirtualFormat(streams[i], formats[i]));
    return formats;
}

uint32_t CAHALAudioDevice::GetTotalNumberChannels(bool isInput) const {
    uint32_t total = 0;
    for (const auto& f : GetCurrentVirtualFormats(isInput)) total += f.channelsPerFrame;
    return total;
}

AudioTimeStamp CAHALAudioDevice::GetCurrentTime() const {
    AudioTimeStamp ts;
    ThrowIfError(Hardware()->getCurrentTime(objectID_, ts));
    return ts;
}

AudioChannelLayout* CAHALAudioDevice::CopyPreferredChannelLayout(bool isInput, uint32_t& size) const {
    uint32_t tag = 0;
    std::vector<AudioChannelDescription> descriptions;
    ThrowIfError(Hardware()->getPreferredChannelLayout(objectID_, isInput, tag, descriptions));
    size = uint32_t(offsetof(AudioChannelLayout, mChannelDescriptions) +
                    std::max<size_t>(1, descriptions.size()) * sizeof(AudioChannelDescription));
    auto* layout = static_cast<AudioChannelLayout*>(std::calloc(1, size));
    if (!layout) throw CAException(kAudioHardwareUnspecifiedError);
    layout->mChannelLayoutTag = tag;
    layout->mNumberChannelDescriptions = uint32_t(descriptions.size());
    if (!descriptions.empty()) {
        std::memcpy(layout->mChannelDescriptions, descriptions.data(),
                    descriptions.size() * sizeof(AudioChannelDescription));
    }
    return layout;
}

void CAHALAudioDevice::controlInfo(platform::HalControl control, uint32_t scope, uint32_t element, bool& exists,
                                   bool& settable) const {
    ThrowIfError(Hardware()->getControlInfo(objectID_, control, scope, element, exists, settable));
}

bool CAHALAudioDevice::HasVolumeControl(uint32_t scope, uint32_t element) const {
    bool exists = false, settable = false;
    controlInfo(platform::HalControl::volume, scope, element, exists, settable);
    return exists;
}

bool CAHALAudioDevice::VolumeControlIsSettable(uint32_t scope, uint32_t element) const {
    bool exists = false, settable = false;
    controlInfo(platform::HalControl::volume, scope, element, exists, settable);
    return exists && settable;
}

float CAHALAudioDevice::GetVolumeControlScalarValue(uint32_t scope, uint32_t element) const {
    float value = 0;
    ThrowIfError(Hardware()->getVolumeScalar(objectID_, scope, element, value));
    return value;
}

void CAHALAudioDevice::SetVolumeControlScalarValue(uint32_t scope, uint32_t element, float value) const {
    ThrowIfError(Hardware()->setVolumeScalar(objectID_, scope, element, value));
}

bool CAHALAudioDevice::HasMuteControl(uint32_t scope, uint32_t element) const {
    bool exists = false, settable = false;
    controlInfo(platform::HalControl::mute, scope, element, exists, settable);
    return exists;
}

bool CAHALAudioDevice::MuteControlIsSettable(uint32_t scope, uint32_t element) const {
    bool exists = false, settable = false;
    controlInfo(platform::HalControl::mute, scope, element, exists, settable);
    return exists && settable;
}

bool CAHALAudioDevice::GetMuteControlValue(uint32_t scope, uint32_t element) const {
    bool value = false;
    ThrowIfError(Hardware()->getMute(objectID_, scope, element, value));
    return value;
}

void CAHALAudioDevice::SetMuteControlValue(uint32_t scope, uint32_t element, bool value) const {
    ThrowIfError(Hardware()->setMute(objectID_, scope, element, value));
}

bool CAHALAudioDevice::HasDataSourceControl(uint32_t scope, uint32_t element) const {
    bool exists = false, settable = false;
    controlInfo(platform::HalControl::dataSource, scope, element, exists, settable);
    return exists;
}

bool CAHALAudioDevice::DataSourceControlIsSettable(uint32_t scope, uint32_t element) const {
    bool exists = false, settable = false;
    controlInfo(platform::HalControl::dataSource, scope, element, exists, settable);
    return exists && settable;
}

uint32_t CAHALAudioDevice::GetCurrentDataSourceID(uint32_t scope, uint32_t /*element*/) const {
    uint32_t source = 0;
    ThrowIfError(Hardware()->getCurrentDataSource(objectID_, scope, source));
    return source;
}

uint32_t CAHALAudioDevice::GetNumberAvailableDataSources(uint32_t scope, uint32_t /*element*/) const {
    std::vector<uint32_t> sources;
    ThrowIfError(Hardware()->getAvailableDataSources(objectID_, scope, sources));
    return uint32_t(sources.size());
}

uint32_t CAHALAudioDevice::GetAvailableDataSourceByIndex(uint32_t scope, uint32_t /*element*/, uint32_t index) const {
    std::vector<uint32_t> sources;
    ThrowIfError(Hardware()->getAvailableDataSources(objectID_, scope, sources));
    if (index >= sources.size()) throw CAException(kAudioHardwareIllegalOperationError);
    return sources[index];
}

std::string CAHALAudioDevice::CopyDataSourceNameForID(uint32_t scope, uint32_t /*element*/, uint32_t sourceID) const {
    std::string name;
    ThrowIfError(Hardware()->getDataSourceName(objectID_, scope, sourceID, name));
    return name;
}

void CAHALAudioDevice::SetCurrentDataSourceByID(uint32_t scope, uint32_t /*element*/, uint32_t sourceID) const {
    ThrowIfError(Hardware()->setCurrentDataSource(objectID_, scope, sourceID));
}

}  // namespace qtr
