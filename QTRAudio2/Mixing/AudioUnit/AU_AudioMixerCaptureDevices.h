// Capture devices (microphones) as named inputs of the mixer.
//
//   setAVFInputDevice(*mixer, layerID, microphone, MonitoringOptions::monitoredOnly, 0.8, std::nullopt);
//
// For one name: the same device as before only updates the monitoring (and sets the
// volume to 1.0); another device replaces the input; a new name builds a device input,
// wraps it in a convertible source, tracks it, starts it (waiting for the start) and asks
// the mixer to reconnect. Call from any thread but an I/O thread: the call waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QTRAudio2/Mixer/MonitoringOptions.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioConverter.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/CaptureDevice.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace qtr {

class AU_AudioMixer;

// Mixers that take a capture device as a named input.
class QTR_AUDIO2_EXPORT MixesAVCaptureDevice {
public:
    virtual ~MixesAVCaptureDevice() = default;
    virtual void setAVFInputDevice(const std::string& name, const CaptureDevice& device,
                                   std::optional<MonitoringOptions> monitoring, std::optional<double> volume,
                                   std::optional<rx::Publisher<bool>> sendBufferStatistics) = 0;
};

// What the mixer needs of the input it builds for a capture device (the buffered device
// input offers it): the device it runs on and an asynchronous start whose completion is
// called exactly once, on any thread.
class QTR_AUDIO2_EXPORT CaptureDeviceInputSource {
public:
    virtual ~CaptureDeviceInputSource() = default;
    virtual AudioDevicePtr inputDevice() const = 0;
    virtual void startCaptureAsync(std::function<void(bool ok, std::optional<QTRError> error)> completion) = 0;
};

// Builds the device input for (device, node name, estimated pull size, statistics
// switch). The object must be a QTRAU_Renderable and a CaptureDeviceInputSource (and a
// PowerComputingSource to be metered). Installed by the device input's own code or by tests.
using CaptureDeviceInputFactory = std::function<std::shared_ptr<QTRAU_Renderable>(
    const AudioDevicePtr& device, const std::string& nodeName, std::uint32_t estimatedPullFrameSize,
    std::optional<rx::Publisher<bool>> sendBufferStatistics)>;
// Null restores the default (the buffered device input).
QTR_AUDIO2_EXPORT void setCaptureDeviceInputFactory(CaptureDeviceInputFactory factory);
CaptureDeviceInputFactory captureDeviceInputFactory();

// The volume an input gets: none 1.0, NaN 0.0, others clamped to 0...1.
double effectiveCaptureVolume(std::optional<double> volume);

// Throws AudioErrors::noAudioDevice (nothing changes) when no audio device is behind the
// capture device, noOutputFormatSetup before the mixer has an output format, the errors
// of the removal, the construction or the start. A start that failed leaves the new input
// in the table (startCaptureInput tries it again); one that failed without an error returns
// false, every other return is true.
QTR_AUDIO2_EXPORT bool setAVFInputDevice(AU_AudioMixer& mixer, const std::string& name, const CaptureDevice& device,
                       std::optional<MonitoringOptions> monitoring, std::optional<double> volume,
                       std::optional<rx::Publisher<bool>> sendBufferStatistics);
// The same with the audio device already found.
QTR_AUDIO2_EXPORT bool setAVFInputDevice(AU_AudioMixer& mixer, const std::string& name, const AudioDevicePtr& device,
                       std::optional<MonitoringOptions> monitoring, std::optional<double> volume,
                       std::optional<rx::Publisher<bool>> sendBufferStatistics);

// The capture input under `name` with the device whose UID is `deviceUID`; null when the
// name holds no capture input or one of another device.
QTR_AUDIO2_EXPORT CaptureDeviceInputSource* captureInputFor(const AU_AudioMixer& mixer, const std::string& name,
                                                            const std::string& deviceUID);
// Starts the capture of the input under `name` again, the same capture (one that runs
// already counts as started at once, so a late start of an earlier try is kept); once it
// runs the mixer reconnects so that it is heard. `completion(ok, error)` is called once, on
// any thread; false (and no call) when the name holds no capture input.
QTR_AUDIO2_EXPORT bool startCaptureInput(AU_AudioMixer& mixer, const std::string& name,
                                         std::function<void(bool ok, std::optional<QTRError> error)> completion);

// The mixer seen through the protocol.
class QTR_AUDIO2_EXPORT AU_AudioMixerCaptureDevices final : public MixesAVCaptureDevice {
public:
    explicit AU_AudioMixerCaptureDevices(std::shared_ptr<AU_AudioMixer> mixer) : mixer_(std::move(mixer)) {}
    void setAVFInputDevice(const std::string& name, const CaptureDevice& device,
                           std::optional<MonitoringOptions> monitoring, std::optional<double> volume,
                           std::optional<rx::Publisher<bool>> sendBufferStatistics) override {
        (void)qtr::setAVFInputDevice(*mixer_, name, device, monitoring, volume, std::move(sendBufferStatistics));
    }

private:
    std::shared_ptr<AU_AudioMixer> mixer_;
};

}  // namespace qtr
