// How every list of capture devices (cameras and microphones) is built: which
// devices a discovery asks for, their order, finding one again by its unique ID, and the
// match between a microphone and its audio device.
//
// Cameras are the V4L2 capture nodes; microphones are the audio model's input devices,
// whose unique ID is the audio device UID. Tethered phones and desk-view cameras do not
// exist here: those lists are empty.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/CaptureDevice.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/audio/IoStream.h"
#include "platform/avcapture/VideoDeviceSource.h"

namespace qtr {

// A microphone opened for capture: a recording stream of the process's sound backend on
// the device, at the device's rate and channel count, running from the moment it is made
// until it goes. Its samples go to the handler it was opened with (none: they are read and
// dropped), on the stream's I/O thread, which must not block there.
// Threads: made and released on any thread but not on its own I/O thread; `mutex_` guards
// the stream's state and its failure.
class QTR_VIDEO2_EXPORT CaptureDeviceInput final : private platform::io::StreamClient {
public:
    using SampleHandler =
        std::function<void(const float* interleaved, std::uint32_t frames, const platform::io::IoTime& time)>;
    ~CaptureDeviceInput() override;
    CaptureDeviceInput(const CaptureDeviceInput&) = delete;
    CaptureDeviceInput& operator=(const CaptureDeviceInput&) = delete;

    const CaptureDevice& device() const { return device_; }
    double sampleRate() const { return sampleRate_; }
    std::uint32_t channels() const { return channels_; }
    // False once the device went away or failed; why, then.
    bool isRunning() const;
    std::string failure() const;

private:
    friend struct CaptureDeviceDiscovery;
    CaptureDeviceInput(CaptureDevice device, double sampleRate, std::uint32_t channels, SampleHandler handler);
    // Opens and starts the stream and waits until it records or fails; the reason when it fails.
    std::optional<std::string> open(platform::io::Backend& backend);

    void ioPlayback(float*, std::uint32_t, const platform::io::IoTime&) noexcept override {}
    void ioCapture(const float* interleaved, std::uint32_t frames, const platform::io::IoTime& time) noexcept override;
    void stateChanged(platform::io::StreamState state, const std::string& error) noexcept override;

    CaptureDevice device_;
    double sampleRate_;
    std::uint32_t channels_;
    SampleHandler handler_;
    std::unique_ptr<platform::io::Stream> stream_;
    mutable std::mutex mutex_;
    std::condition_variable stateSeen_;
    platform::io::StreamState state_ = platform::io::StreamState::stopped;
    std::string failure_;
};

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
    // The capture input of an audio device: nothing when it has no capture device (`error`
    // untouched); the device opened for capture, or nothing with `error` (when given) set to
    // why it could not be opened: no sound backend, no input channels, or the backend's
    // refusal, each after "Could not open <name> for capture: ".
    static std::shared_ptr<CaptureDeviceInput> inputDeviceForAudioDevice(const AudioDevice& device, QTRError* error,
                                                                         CaptureDeviceInput::SampleHandler handler = {});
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
