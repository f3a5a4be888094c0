// The hardware unit bound to one audio device, for recording (device input on element 1)
// or playback (element 0). The device is one of the device model; its UID names the I/O
// stream (the "Default Output" proxy opens its stream without a name, so it follows the
// default). Null devices (NullAudioDevice) have no place in the device model: the I/O
// backend serves them by name.
#pragma once

#include <atomic>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUClass.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "platform/coreaudio/HALUnit.h"

namespace qtr {

// QTRGenericOutput's switches between input and output use.
bool enableIOOnInput(QTRAUClass& unit, bool flag, QTRError* error);
bool enableIOOnOutput(QTRAUClass& unit, bool flag, QTRError* error);

// Threads: configured from the mixer's set-up (main or mixer queue); the I/O stream calls the
// unit's render callbacks on its own thread. `deviceMutex_` guards `device_`, which a device
// change may swap while the I/O thread asks for it; `deviceIDToSet` is an atomic hand-over.
class QTR_AUDIO2_EXPORT QTRAUHal final : public QTRGenericOutput {
public:
    // initWithDevice: opens the component and remembers the device. Throws
    // QTRAudioException when the component cannot open.
    explicit QTRAUHal(AudioDevicePtr device);

    std::uint32_t sourceOutputNumber() const override { return 1; }
    std::atomic<std::uint32_t> deviceIDToSet{0};

    au::HALUnit* hal() const { return static_cast<au::HALUnit*>(audioUnit()); }
    AudioDevicePtr device() const;
    AudioDevicePtr deviceFromDeviceIDToSet() const;

    bool setupAudioUnitForRecording(bool recording, QTRError* error);
    bool setCurrentDevice(const AudioDevicePtr& device, QTRError* error);
    bool ensureMaximumFramesPerSliceIsLargeEnough(QTRError* error);
    void setOutputFormat(const ca::AudioStreamDescription& format, std::uint32_t bus);  // raising
    bool setInputCallback(au::AURenderCallback proc, void* refCon, QTRError* error);
    std::uint32_t bufferFrameSize(QTRError* error) const;

    // The name the I/O backend knows the device by (empty: the server's default output).
    static std::string streamDeviceName(const AudioDevicePtr& device);

private:
    mutable std::mutex deviceMutex_;
    AudioDevicePtr device_;
};

// A device of the null I/O backend: fixed rate and channels, always alive, never in the
// device model's registry.
class QTR_AUDIO2_EXPORT NullAudioDevice final : public AudioDevice {
public:
    // `deliveryFrames`: a device that hands over its sound in blocks of that many frames;
    // `safetyOffsetFrames`: the room its readers keep for blocks of the server's choosing
    // (a sound-server source keeps 50 ms).
    static std::shared_ptr<NullAudioDevice> make(const std::string& name, double sampleRate, std::uint32_t inputChannels,
                                                 std::uint32_t outputChannels, std::uint32_t deliveryFrames = 0,
                                                 std::uint32_t safetyOffsetFrames = 0);
    AudioObjectID deviceID() const override { return 0; }
    std::string deviceUID() const override { return name_; }
    std::string deviceName() const override { return name_; }
    bool isAlive() const override { return true; }
    double nominalSampleRate() const override { return rate_; }
    uint32_t recordingChannelCount() override { return inputs_; }
    uint32_t playbackChannelCount() override { return outputs_; }
    uint32_t bufferSizeInFrames() const override { return au::HALUnit::kDefaultQuantum; }
    uint32_t deviceMaxVariableBufferSizeInFrames() const override { return au::HALUnit::kDefaultQuantum; }
    uint32_t safetyOffset() const override { return safetyOffset_; }
    uint32_t inputDeliveryFrames() const override { return deliveryFrames_; }

private:
    NullAudioDevice(std::string name, double rate, std::uint32_t inputs, std::uint32_t outputs, std::uint32_t delivery,
                    std::uint32_t safetyOffset)
        : AudioDevice(ProxyTag{}), name_(std::move(name)), rate_(rate), inputs_(inputs), outputs_(outputs),
          deliveryFrames_(delivery), safetyOffset_(safetyOffset) {}
    std::string name_;
    double rate_;
    std::uint32_t inputs_, outputs_;
    std::uint32_t deliveryFrames_;
    std::uint32_t safetyOffset_;
};

}  // namespace qtr
