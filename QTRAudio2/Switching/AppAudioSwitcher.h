// Sending other applications' sound through the capture sink: the switcher makes the
// capture device the default output (carrying the real output's volume and mute across
// once) and makes the real output the default again; the proxy mirrors volume and mute
// from one device to another; the driver properties ask the audio daemon to route a
// microphone into the capture sink or to the output, and to set that microphone's mix.
//
//   AppAudioSwitcher switcher;
//   switcher.switchOutputToCaptureDevice();        // throws AppAudioSwitcher::Error
//   ...
//   switcher.switchBackToPreviousDefaultDevice(false);
//
// One thread at a time per switcher; the proxy's listener runs on the device model's
// listener thread and writes on the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Switching/AudioDaemonConnection.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"

namespace qtr {

class QTR_AUDIO2_EXPORT VolumeAndMuteProxy : public std::enable_shared_from_this<VolumeAndMuteProxy> {
public:
    static std::shared_ptr<VolumeAndMuteProxy> make(AudioDevicePtr fromDevice, AudioDevicePtr toDevice);
    ~VolumeAndMuteProxy();
    const AudioDevicePtr& fromDevice() const { return from_; }
    const AudioDevicePtr& toDevice() const { return to_; }
    // Copies volume, then mute.
    void migrateRealDevicePropertiesToCaptureDevice();
    // What the listener does for a change reported by `device` (for tests).
    void propertyChanged(const AudioDevicePtr& device, std::uint32_t property);
    static void propagateVolumesFrom(const AudioDevicePtr& from, const AudioDevicePtr& to);
    static void propagateMuteFrom(const AudioDevicePtr& from, const AudioDevicePtr& to);

private:
    VolumeAndMuteProxy(AudioDevicePtr fromDevice, AudioDevicePtr toDevice);
    AudioDevicePtr from_, to_;
    AudioPropertyListenerTokenPtr token_;
};

inline const std::string kLastSeenDefaultOutputChanged = "kLastSeenDefaultOutputChanged";

class QTR_AUDIO2_EXPORT AppAudioSwitcher {
public:
    enum class Errors { noInstalledCaptureDevice, noDefaultOutputDeviceAtAll, couldNotValidateOutputDevice,
                        couldNotRestoreOutputDevice };
    struct Error : std::runtime_error {
        explicit Error(Errors e);
        Errors error;
    };
    // Moves the playing streams of one output to another when the default changes hands
    // (streams that follow the default move by themselves; this takes the rest).
    using StreamMover = std::function<void(const AudioDevicePtr& from, const AudioDevicePtr& to)>;

    AppAudioSwitcher();
    void setStreamMover(StreamMover mover) { mover_ = std::move(mover); }
    // How long a new default may take to show in the device model.
    void setDefaultChangeWait(std::chrono::milliseconds wait) { wait_ = wait; }

    const AudioDevicePtr& deviceToSwitchBackTo() const { return deviceToSwitchBackTo_; }
    const AudioDevicePtr& lastSelectedNonCaptureDriverOutputDevice() const { return lastSeen_; }
    bool isSwitched() const { return isSwitched_.load(); }
    bool canSwitch() const;

    void switchOutputToCaptureDevice();
    // Done only once the default really is the device to go back to, or, failing that,
    // another real output; otherwise stays switched and throws couldNotRestoreOutputDevice.
    void switchBackToPreviousDefaultDevice(bool force);
    void updateLastGoodOutputDevice(const AudioDevicePtr& device);
    AudioDevicePtr realOutputDevice(const AudioDevicePtr& device, bool fallbackToFirstAppleDevice);
    AudioDevicePtr realOutputDeviceForNonProxy(const AudioDevicePtr& device, bool fallbackToFirstAppleDevice);
    AudioDevicePtr realOutputDeviceForProxyDefaultOutput(bool fallbackToFirstAppleDevice);

private:
    bool makeDefaultAndConfirm(const AudioDevicePtr& device);
    AudioDevicePtr deviceToSwitchBackTo_;
    AudioDevicePtr lastSeen_;
    std::atomic<bool> isSwitched_{false};
    StreamMover mover_;
    std::chrono::milliseconds wait_{1000};
};

// The capture driver's three properties, through the audio daemon. Each answers false
// when no capture device is installed or the daemon did not accept the request.
class QTR_AUDIO2_EXPORT CaptureDriverProperties {
public:
    explicit CaptureDriverProperties(AudioDaemonWrapper& daemon = AudioDaemonWrapper::shared()) : daemon_(daemon) {}
    // "1"/"0" to "prmc": the microphone (the default source without one) to the output.
    bool setPreviewRoutedMic(bool on, const std::string& microphoneUID = "");
    // "1"/"0" to "mroa": the microphone into the capture sink.
    bool setMicRouting(bool on, const std::string& microphoneUID = "");
    // {"value": n} to "rpmx": the routed microphone's level in percent (above 100 is 100).
    bool adjustMixWithNewMix(std::uint32_t value);

private:
    bool write(const std::string& selector, nlohmann::json value, const std::string& microphoneUID);
    AudioDaemonWrapper& daemon_;
};

}  // namespace qtr
