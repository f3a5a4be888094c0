// One device of the audio hardware layer, by ID or by UID: identity, liveness, rate,
// buffer sizes, streams and formats, volume, mute and data-source controls. Every
// operation throws CAException with the failed call's status.
#pragma once

#include <string>
#include <vector>

#include "QTRShared2CoreAudio/CAHALAudioObject.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr {

class QTR_SHARED2_COREAUDIO_EXPORT CAHALAudioDevice : public CAHALAudioObject {
public:
    explicit CAHALAudioDevice(AudioObjectID device) : CAHALAudioObject(device) {}
    // The device that has the UID now; kAudioHardwareBadDeviceError when none has it.
    explicit CAHALAudioDevice(const std::string& uid);

    std::string CopyDeviceUID() const;
    bool IsAlive() const;
    bool IsRunning() const;
    uint32_t GetTransportType() const;

    double GetNominalSampleRate() const;
    void SetNominalSampleRate(double rate) const;
    uint32_t GetIOBufferSize() const;
    uint32_t GetMaximumVariableIOBufferSize() const;
    uint32_t GetSafetyOffset(bool isInput) const;
    // The frames an input hands over at once whatever its recorders ask for; 0 when it
    // follows them (or the hardware does not say).
    uint32_t GetInputDeliveryFrames() const;

    uint32_t GetNumberStreams(bool isInput) const;
    AudioObjectID GetStreamByIndex(bool isInput, uint32_t index) const;
    uint32_t GetTotalNumberChannels(bool isInput) const;
    std::vector<AudioStreamBasicDescription> GetCurrentVirtualFormats(bool isInput) const;
    AudioTimeStamp GetCurrentTime() const;
    // The preferred channel layout as a record the caller frees with std::free; `size`
    // receives its size in bytes.
    AudioChannelLayout* CopyPreferredChannelLayout(bool isInput, uint32_t& size) const;

    bool HasVolumeControl(uint32_t scope, uint32_t element) const;
    bool VolumeControlIsSettable(uint32_t scope, uint32_t element) const;
    float GetVolumeControlScalarValue(uint32_t scope, uint32_t element) const;
    void SetVolumeControlScalarValue(uint32_t scope, uint32_t element, float value) const;

    bool HasMuteControl(uint32_t scope, uint32_t element) const;
    bool MuteControlIsSettable(uint32_t scope, uint32_t element) const;
    bool GetMuteControlValue(uint32_t scope, uint32_t element) const;
    void SetMuteControlValue(uint32_t scope, uint32_t element, bool value) const;

    bool HasDataSourceControl(uint32_t scope, uint32_t element) const;
    bool DataSourceControlIsSettable(uint32_t scope, uint32_t element) const;
    uint32_t GetCurrentDataSourceID(uint32_t scope, uint32_t element) const;
    uint32_t GetNumberAvailableDataSources(uint32_t scope, uint32_t element) const;
    uint32_t GetAvailableDataSourceByIndex(uint32_t scope, uint32_t element, uint32_t index) const;
    std::string CopyDataSourceNameForID(uint32_t scope, uint32_t element, uint32_t sourceID) const;
    void SetCurrentDataSourceByID(uint32_t scope, uint32_t element, uint32_t sourceID) const;

private:
    void controlInfo(platform::HalControl control, uint32_t scope, uint32_t element, bool& exists,
                     bool& settable) const;
};

}  // namespace qtr
