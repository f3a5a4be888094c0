#include "QTRAudio2/Switching/AppAudioSwitcher.h"

#include <cmath>
#include <thread>

#include "QTRAudio2/Switching/AudioDaemonConnection.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"

namespace qtr {

namespace {

constexpr std::uint32_t kVolumeSelector = 0x766F6C6D;  // "volm"
constexpr std::uint32_t kMuteSelector = 0x6D757465;    // "mute"

std::string nameOf(const AudioDevicePtr& device) { return device ? device->deviceName() : std::string("nil"); }

}  // namespace

// ---- proxy ----

std::shared_ptr<VolumeAndMuteProxy> VolumeAndMuteProxy::make(AudioDevicePtr fromDevice, AudioDevicePtr toDevice) {
    auto proxy = std::shared_ptr<VolumeAndMuteProxy>(new VolumeAndMuteProxy(std::move(fromDevice), std::move(toDevice)));
    std::weak_ptr<VolumeAndMuteProxy> weak = proxy;
    if (proxy->from_)
        proxy->token_ = proxy->from_->addListenerForProperties({kVolumeSelector, kMuteSelector},
                                                               [weak](const AudioDevicePtr& device, std::uint32_t property) {
                                                                   if (auto self = weak.lock()) self->propertyChanged(device, property);
                                                               });
    return proxy;
}

VolumeAndMuteProxy::VolumeAndMuteProxy(AudioDevicePtr fromDevice, AudioDevicePtr toDevice)
    : from_(std::move(fromDevice)), to_(std::move(toDevice)) {}

VolumeAndMuteProxy::~VolumeAndMuteProxy() {
    if (from_ && token_) from_->removeListenerForToken(token_);
}

void VolumeAndMuteProxy::propertyChanged(const AudioDevicePtr& device, std::uint32_t property) {
    const std::string reporting = device ? device->deviceUID() : std::string();
    const std::string ours = from_ ? from_->deviceUID() : std::string();
    if (reporting != ours) return;
    if (property == kMuteSelector) propagateMuteFrom(from_, to_);
    else if (property == kVolumeSelector) propagateVolumesFrom(from_, to_);
}

void VolumeAndMuteProxy::propagateVolumesFrom(const AudioDevicePtr& from, const AudioDevicePtr& to) {
    if (!from || !to) return;
    const float volume = from->hasMasterOutputVolume() ? from->outputVolume()
                                                       : static_cast<float>(from->averageOutputVolumeAcrossAllChannels());
    QTR_LOG_INFO(Shared2::audioSwitching(), "Setting volume of {} to {}", nameOf(to), volume);
    if (!std::isfinite(volume)) return;  // nothing sensible to write
    if (to->hasMasterOutputVolume()) {
        const float current = to->outputVolume();
        if (!(current == volume)) mainQueue().post([to, volume] { to->setOutputVolume(volume); });
        return;
    }
    if (to->playbackChannelCount() > 2) return;
    for (const auto& channel : to->playbackChannels()) {
        if (!channel) continue;
        if (!(channel->outputVolume() == volume)) mainQueue().post([channel, volume] { channel->setOutputVolume(volume); });
    }
}

void VolumeAndMuteProxy::propagateMuteFrom(const AudioDevicePtr& from, const AudioDevicePtr& to) {
    if (!from || !to || !from->hasMasterOutputMute() || !to->hasMasterOutputMute()) return;
    const bool muted = from->muted();
    if (muted == to->muted()) return;
    mainQueue().post([to, muted] {
        to->setMuted(muted);
        QTR_LOG_INFO(Shared2::audioSwitching(), "Setting mute of {} to {}", nameOf(to), muted ? "true" : "false");
    });
}

void VolumeAndMuteProxy::migrateRealDevicePropertiesToCaptureDevice() {
    propagateVolumesFrom(from_, to_);
    propagateMuteFrom(from_, to_);
}

// ---- switcher ----

AppAudioSwitcher::Error::Error(Errors e)
    : std::runtime_error([e] {
          switch (e) {
              case Errors::noInstalledCaptureDevice: return "noInstalledCaptureDevice";
              case Errors::noDefaultOutputDeviceAtAll: return "noDefaultOutputDeviceAtAll";
              case Errors::couldNotValidateOutputDevice: return "couldNotValidateOutputDevice";
              case Errors::couldNotRestoreOutputDevice: return "couldNotRestoreOutputDevice";
          }
          return "unknown";
      }()),
      error(e) {}

AppAudioSwitcher::AppAudioSwitcher() : deviceToSwitchBackTo_(AudioDevice::proxiedDefaultSystemOutput()) {}

bool AppAudioSwitcher::canSwitch() const { return AudioDevice::qtrAudioCaptureHALDevice() != nullptr; }

AudioDevicePtr AppAudioSwitcher::realOutputDeviceForNonProxy(const AudioDevicePtr& device, bool) {
    if (device && device->isApplicationAudioCaptureDevice()) {
        QTR_LOG_DEBUG(Shared2::audioSwitching(),
                      "Pick of '{})' is a 'capture driver' device, picking the first Apple output device as actual",
                      nameOf(device));
        return AudioDevice::firstNonAirplayAppleOutputDevice();
    }
    return device;
}

AudioDevicePtr AppAudioSwitcher::realOutputDeviceForProxyDefaultOutput(bool fallbackToFirstAppleDevice) {
    AudioDevicePtr candidate;
    if (isSwitched_.load()) {
        candidate = lastSeen_;
        QTR_LOG_DEBUG(Shared2::audioSwitching(), "Switched, so choosing previously selected default device ({}) as the actual",
                      nameOf(candidate));
    } else {
        candidate = AudioDevice::defaultOutputDevice();
        QTR_LOG_DEBUG(Shared2::audioSwitching(),
                      "Not switched and output is proxy: using the current default device ({}) as the actual",
                      nameOf(candidate));
    }
    if (!candidate && lastSeen_) {
        candidate = lastSeen_;
        QTR_LOG_DEBUG(Shared2::audioSwitching(), "Resolved device is nil. Using last seen output device: '{}' as actual",
                      nameOf(candidate));
    }
    if (!candidate && fallbackToFirstAppleDevice) {
        candidate = AudioDevice::firstNonAirplayAppleOutputDevice();
        QTR_LOG_DEBUG(Shared2::audioSwitching(), "Proxy couldn't be resolved, picking the first Apple output device as actual");
    }
    return candidate;
}

AudioDevicePtr AppAudioSwitcher::realOutputDevice(const AudioDevicePtr& device, bool fallbackToFirstAppleDevice) {
    if (device && device->isProxyDefaultOutput()) return realOutputDeviceForProxyDefaultOutput(fallbackToFirstAppleDevice);
    return realOutputDeviceForNonProxy(device, fallbackToFirstAppleDevice);
}

void AppAudioSwitcher::updateLastGoodOutputDevice(const AudioDevicePtr& device) {
    if (!device) return;
    if (device->isApplicationAudioCaptureDevice()) {
        QTR_LOG_WARNING(Shared2::audioSwitching(),
                        "Not updating the last seen non capture device to: {}, because that's a known capture driver",
                        nameOf(device));
        return;
    }
    lastSeen_ = device;
    NotificationCenter::defaultCenter().post(kLastSeenDefaultOutputChanged, device);
    QTR_LOG_INFO(Shared2::audioSwitching(), "Updating the last seen non capture device to: {}", nameOf(device));
}

bool AppAudioSwitcher::makeDefaultAndConfirm(const AudioDevicePtr& device) {
    if (!device) return false;
    const auto before = AudioDevice::defaultOutputDevice();
    device->makeDefaultOutputDevice();
    // The device model only logs a refusal: the default itself says whether it worked.
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    for (;;) {
        auto now = AudioDevice::defaultOutputDevice();
        if (now && now->deviceUID() == device->deviceUID()) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (mover_ && before && before->deviceUID() != device->deviceUID()) mover_(before, device);
    return true;
}

void AppAudioSwitcher::switchOutputToCaptureDevice() {
    if (!AudioDevice::qtrAudioCaptureHALDevice()) throw Error(Errors::noInstalledCaptureDevice);
    if (isSwitched_.load()) return;
    auto current = AudioDevice::defaultOutputDevice();
    if (!current) throw Error(Errors::noDefaultOutputDeviceAtAll);
    auto real = current->isProxyDefaultOutput() ? realOutputDeviceForProxyDefaultOutput(true)
                                                : realOutputDeviceForNonProxy(current, true);
    if (!real) throw Error(Errors::couldNotValidateOutputDevice);
    updateLastGoodOutputDevice(real);
    auto capture = AudioDevice::qtrAudioCaptureHALDevice();
    if (!capture) {
        QTR_LOG_ERROR(Shared2::audioSwitching(), "No capture device could be found - not switched!");
        return;
    }
    QTR_LOG_INFO(Shared2::audioSwitching(), "Migrating real device properties to capture device...");
    if (lastSeen_) {
        auto proxy = VolumeAndMuteProxy::make(lastSeen_, capture);
        proxy->migrateRealDevicePropertiesToCaptureDevice();
    }  // released here: the copy is made once, at the switch
    if (!makeDefaultAndConfirm(capture)) {
        QTR_LOG_ERROR(Shared2::audioSwitching(), "Could not make {} the default output - not switched!", nameOf(capture));
        return;
    }
    isSwitched_.store(true);
    deviceToSwitchBackTo_ = real;
    QTR_LOG_INFO(Shared2::audioSwitching(), "Switched default output device to device: {}", nameOf(capture));
}

void AppAudioSwitcher::switchBackToPreviousDefaultDevice(bool) {
    if (!AudioDevice::qtrAudioCaptureHALDevice()) throw Error(Errors::noInstalledCaptureDevice);
    if (!isSwitched_.load()) return;
    if (!deviceToSwitchBackTo_ || deviceToSwitchBackTo_->isProxyDefaultOutput() ||
        deviceToSwitchBackTo_->isApplicationAudioCaptureDevice())
        return;
    AudioDevicePtr target = deviceToSwitchBackTo_;
    bool done = makeDefaultAndConfirm(target);
    if (!done) {
        // The device to go back to is gone or refused: any other real output will do.
        for (const auto& candidate : AudioDevice::outputDevices()) {
            if (!candidate || candidate->isApplicationAudioCaptureDevice() || candidate->deviceUID() == target->deviceUID())
                continue;
            if (makeDefaultAndConfirm(candidate)) {
                target = candidate;
                done = true;
                break;
            }
        }
    }
    if (!done) {
        QTR_LOG_ERROR(Shared2::audioSwitching(), "Could not switch the default sound output back to {}", nameOf(target));
        throw Error(Errors::couldNotRestoreOutputDevice);
    }
    QTR_LOG_INFO(Shared2::audioSwitching(), "Switching default sound output back to {}", nameOf(target));
    isSwitched_.store(false);
}

// ---- driver properties ----

bool CaptureDriverProperties::write(const std::string& selector, nlohmann::json value, const std::string& microphoneUID) {
    if (!AudioDevice::qtrAudioCaptureHALDevice()) return false;
    nlohmann::json request{{"op", selector}, {"value", std::move(value)}};
    if (!microphoneUID.empty()) request["source"] = microphoneUID;
    request["pid"] = static_cast<std::int64_t>(daemon_.pid());
    QTRError error;
    auto reply = daemon_.call(request, &error);
    if (!reply) {
        QTR_LOG_ERROR(Shared2::audio(), "Error setting '{}' to {} on device {}. Code: {}", selector, request["value"].dump(),
                      nameOf(AudioDevice::qtrAudioCaptureHALDevice()), error.code);
        return false;
    }
    QTR_LOG_INFO(Shared2::audio(), "Set '{}' to {} on device {}", selector, request["value"].dump(),
                 nameOf(AudioDevice::qtrAudioCaptureHALDevice()));
    return true;
}

bool CaptureDriverProperties::setPreviewRoutedMic(bool on, const std::string& microphoneUID) {
    return write("prmc", on ? "1" : "0", microphoneUID);
}

bool CaptureDriverProperties::setMicRouting(bool on, const std::string& microphoneUID) {
    return write("mroa", on ? "1" : "0", microphoneUID);
}

bool CaptureDriverProperties::adjustMixWithNewMix(std::uint32_t value) { return write("rpmx", value, ""); }

}  // namespace qtr
