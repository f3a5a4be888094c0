#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUHal.h"

#include <fmt/format.h>

namespace qtr {
namespace {

au::HALUnit* halOf(QTRAUClass& unit) { return dynamic_cast<au::HALUnit*>(unit.audioUnit()); }

bool setEnable(QTRAUClass& unit, bool input, bool output, QTRError* error) {
    au::HALUnit* hal = halOf(unit);
    if (!hal) return QTRAudioUtils::setError(error, au::kErrInvalidProperty, "Cannot setup the input value on the AUHal");
    if (!QTRAudioUtils::setError(error, hal->setEnableIO(au::kScopeInput, 1, input), "Cannot setup the input value on the AUHal"))
        return false;
    return QTRAudioUtils::setError(error, hal->setEnableIO(au::kScopeOutput, 0, output),
                                   "Cannot setup the output value on the AUHal");
}

// A person's volume control lists a capture by the input it records and the playback by
// what it is, not by the unit's own name.
void nameStreams(au::HALUnit& hal, const AudioDevicePtr& device) {
    if (device) hal.setStreamName(platform::io::Direction::capture, device->deviceName());
    hal.setStreamName(platform::io::Direction::playback, "Sound preview");
}

ca::AudioStreamDescription deviceFormat(const AudioDevicePtr& device, bool input) {
    if (!device) return {};
    const double rate = device->nominalSampleRate();
    const std::uint32_t channels = input ? device->recordingChannelCount() : device->playbackChannelCount();
    if (!(rate > 0) || channels == 0) return {};
    return ca::AudioStreamDescription::float32(rate, channels, true);
}

}  // namespace

bool enableIOOnInput(QTRAUClass& unit, bool flag, QTRError* error) { return setEnable(unit, flag, !flag, error); }
bool enableIOOnOutput(QTRAUClass& unit, bool flag, QTRError* error) { return setEnable(unit, !flag, flag, error); }

QTRAUHal::QTRAUHal(AudioDevicePtr device)
    : QTRGenericOutput(CAComponentDescription(au::kTypeOutput, au::kSubTypeHALOutput, au::kManufacturer), std::nullopt),
      device_(std::move(device)) {
    deviceIDToSet.store(device_ ? device_->deviceID() : 0);
    QTR_LOG_INFO(audioLogger(), "Create HAL for device {}, device ID: {}", device_ ? device_->deviceName() : "<none>",
                 deviceIDToSet.load());
}

std::string QTRAUHal::streamDeviceName(const AudioDevicePtr& device) {
    if (!device) return {};
    const std::string uid = device->deviceUID();
    return uid == AudioDevice::defaultSystemOutputAudioDeviceUniqueID() ? std::string() : uid;
}

AudioDevicePtr QTRAUHal::device() const {
    std::lock_guard lock(deviceMutex_);
    return device_;
}

AudioDevicePtr QTRAUHal::deviceFromDeviceIDToSet() const {
    const AudioObjectID id = deviceIDToSet.load();
    if (id == 0) return device();
    return AudioDevice::deviceForCoreAudioID(id);
}

bool QTRAUHal::setupAudioUnitForRecording(bool recording, QTRError* error) {
    AudioDevicePtr dev = device();
    QTR_LOG_INFO(audioLogger(), "Setup HAL for device {}, recording: {}", dev ? dev->deviceName() : "<none>",
                 recording ? "Yes" : "No");
    if (!dev) return QTRError::create(error, "No device to set up the HAL for") && false;
    if (!(recording ? enableIOOnInput(*this, true, error) : enableIOOnOutput(*this, true, error))) return false;
    QTR_LOG_INFO(audioLogger(), "Setup {} to use {}", name(), dev->deviceName());
    if (!audioUnitInitialize(error)) return false;
    nameStreams(*hal(), dev);
    if (!QTRAudioUtils::setError(error,
                                 hal()->setCurrentDevice(dev->deviceID(), streamDeviceName(dev), deviceFormat(dev, true),
                                                         deviceFormat(dev, false)),
                                 fmt::format("Unable to set the current device on the HAL to '{}'", dev->deviceName())))
        return false;
    deviceIDToSet.store(dev->deviceID());
    return ensureMaximumFramesPerSliceIsLargeEnough(error);
}

bool QTRAUHal::setCurrentDevice(const AudioDevicePtr& newDevice, QTRError* error) {
    if (!newDevice) return QTRError::create(error, "No device given") && false;
    QTR_LOG_INFO(audioLogger(), "Changing device to: {}", newDevice->deviceDescriptionAndID());
    nameStreams(*hal(), newDevice);
    const ca::OSStatus status = hal()->setCurrentDevice(newDevice->deviceID(), streamDeviceName(newDevice),
                                                        deviceFormat(newDevice, true), deviceFormat(newDevice, false));
    if (!QTRAudioUtils::setError(error, status,
                                 fmt::format("Unable to setup the input/output device ({}, id: {}) on the HAL",
                                             newDevice->deviceName(), newDevice->deviceID()))) {
        QTR_LOG_INFO(audioLogger(), "Could not change current device to: {}. {}", newDevice->deviceDescriptionAndID(),
                     error ? error->localizedDescription() : std::string());
        return false;
    }
    {
        std::lock_guard lock(deviceMutex_);
        device_ = newDevice;
    }
    deviceIDToSet.store(newDevice->deviceID());
    return ensureMaximumFramesPerSliceIsLargeEnough(error);
}

bool QTRAUHal::ensureMaximumFramesPerSliceIsLargeEnough(QTRError* error) {
    std::uint32_t minimum = 0, maximum = 0;
    au::HALUnit::ioBufferSizeRange(minimum, maximum);
    // The unit renders a whole quantum per cycle; while initialised the slice size is
    // fixed, so only an uninitialised unit takes the device's largest buffer.
    if (auInitialized() || hal()->isInitialized()) return true;
    return setMaxFramesToRender(maximum, error);
}

void QTRAUHal::setOutputFormat(const ca::AudioStreamDescription& format, std::uint32_t bus) {
    checkError(hal()->setStreamFormat(au::kScopeOutput, bus, format), "Cannot set the output format of the HAL");
    QTR_LOG_INFO(audioLogger(), "Set output format of {} (bus {}) to {}ch, {:2f}", name(), bus, format.channelsPerFrame,
                 format.sampleRate);
}

bool QTRAUHal::setInputCallback(au::AURenderCallback proc, void* refCon, QTRError* error) {
    return setError(error, hal()->setInputCallback({proc, refCon}), "Cannot set the input callback of the HAL");
}

std::uint32_t QTRAUHal::bufferFrameSize(QTRError*) const { return hal()->bufferFrameSize(); }

std::shared_ptr<NullAudioDevice> NullAudioDevice::make(const std::string& name, double sampleRate,
                                                       std::uint32_t inputChannels, std::uint32_t outputChannels,
                                                       std::uint32_t deliveryFrames, std::uint32_t safetyOffsetFrames) {
    return std::shared_ptr<NullAudioDevice>(
        new NullAudioDevice(name, sampleRate, inputChannels, outputChannels, deliveryFrames, safetyOffsetFrames));
}

}  // namespace qtr
