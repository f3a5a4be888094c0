#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"

#include <fmt/format.h>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceClassState.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceQueues.h"
#include "QTRShared2CoreAudio/CAHALAudioSystemObject.h"
#include "platform/pulse/PulseAudioHal.h"

namespace qtr {

namespace {
// Never destroyed: the sound server's notifier thread may still ask for the state while the
// process exits and destroys its statics.
std::mutex& stateMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<AudioDeviceClassState>& stateSlot() {
    static auto* slot = new std::shared_ptr<AudioDeviceClassState>;
    return *slot;
}
std::atomic<bool>& cacheEnabled() {
    static std::atomic<bool> on{true};
    return on;
}
}  // namespace

std::mutex& AudioDeviceClassState::listenerLock() {
    static std::mutex m;
    return m;
}

std::shared_ptr<AudioDeviceClassState> AudioDeviceClassState::current() {
    std::shared_ptr<AudioDeviceClassState> state;
    {
        std::lock_guard lock(stateMutex());
        if (!stateSlot()) {
            stateSlot() = std::make_shared<AudioDeviceClassState>();
            auto hardware = CAHALAudioObject::GetHardware();
            if (!hardware) {
                auto pulse = platform::PulseAudioHal::create();
                if (!pulse->isConnected()) {
                    QTR_LOG_ERROR(audiolog::audio(), "Cannot reach the PulseAudio server: {}", pulse->lastError());
                }
                hardware = pulse;
                CAHALAudioObject::SetHardware(hardware);
            }
            stateSlot()->hardware = hardware;
        }
        state = stateSlot();
    }
    std::call_once(state->initialised, [&] { state->initialise(); });
    return state;
}

void AudioDevice::installHardware(std::shared_ptr<platform::AudioHal> hardware) {
    CAHALAudioObject::SetHardware(std::move(hardware));
}

void testing::resetAudioDevices(std::shared_ptr<platform::AudioHal> hardware) {
    std::shared_ptr<AudioDeviceClassState> old;
    {
        std::lock_guard lock(stateMutex());
        old = std::exchange(stateSlot(), nullptr);
    }
    if (old && old->hardware) {
        for (auto token : old->systemListeners) old->hardware->removePropertyListener(token);
    }
    if (old) {
        std::map<std::string, AudioDevicePtr> registry, dead;
        {
            std::lock_guard lock(old->registryLock);
            registry.swap(old->registry);
        }
        {
            std::lock_guard lock(old->possiblyDeadLock);
            dead.swap(old->possiblyDead);
        }
        for (auto* table : {&registry, &dead}) {
            for (auto& [uid, device] : *table) device->removeNotificationListener();
        }
        std::lock_guard lock(AudioDeviceClassState::listenerLock());
        old->globalTokens.clear();
    }
    cacheEnabled() = true;
    AudioDevice::installHardware(std::move(hardware));
}

// ---- creation ----

AudioDevice::AudioDevice(AudioObjectID deviceID) {
    deviceID_.store(deviceID);
    coreAudioDevice_ = std::make_unique<CAHALAudioDevice>(deviceID);
}

AudioDevice::AudioDevice(ProxyTag) {}

AudioDevicePtr AudioDevice::initWithCoreAudioDevice(AudioObjectID deviceID) {
    AudioDevicePtr device(new AudioDevice(deviceID));
    device->setupUsingCoreAudioDevice();  // a failed setup leaves "<not set>" and no UID
    return device;
}

AudioDevice::~AudioDevice() {
    {
        std::lock_guard lock(AudioDeviceClassState::listenerLock());
        propertyListenerBlocks_.clear();
    }
    if (coreAudioDevice_ && listenerBlock_) {
        try {
            coreAudioDevice_->RemovePropertyListener(*listenerBlock_);
        } catch (const CAException&) {
            QTR_LOG_ERROR(audiolog::standard(), "Error removing property listeners from core audio device.");
        }
    }
}

bool AudioDevice::setupUsingCoreAudioDevice() {
    if (!coreAudioDevice_) return false;
    try {
        auto id = coreAudioDevice_->GetObjectID();
        try {
            setDeviceName(coreAudioDevice_->CopyName());
        } catch (const CAException&) {
            QTR_LOG_ERROR(audiolog::standard(), "Unable to get the name of the device with Audio Device ID {}", id);
            return false;
        }
        try {
            setDeviceUID(coreAudioDevice_->CopyDeviceUID());
        } catch (const CAException&) {
            QTR_LOG_ERROR(audiolog::standard(), "Unable to get the UID of the device with Audio Device ID {}", id);
            return false;
        }
        QTR_LOG_VERBOSE(audiolog::audio(), "Device with name {}, setup to have uniqueID: {}", deviceName(), deviceUID());
        auto out = kAudioObjectPropertyScopeOutput, in = kAudioObjectPropertyScopeInput;
        hasMasterOutputVolume_ = coreAudioDevice_->HasVolumeControl(out, 0) && coreAudioDevice_->VolumeControlIsSettable(out, 0);
        hasMasterInputVolume_ = coreAudioDevice_->HasVolumeControl(in, 0) && coreAudioDevice_->VolumeControlIsSettable(in, 0);
        hasMasterOutputMute_ = coreAudioDevice_->HasMuteControl(out, 0) && coreAudioDevice_->MuteControlIsSettable(out, 0);
        removeNotificationListener();
        listenForNotifications();
        changes_.changedValueForKey("deviceName");
        changes_.changedValueForKey("deviceUID");
        return true;
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Could not setup new AudioDevice. Error during CA Access. Err: {}", e.GetError());
        return false;
    }
}

// ---- lookups ----

std::optional<std::string> AudioDevice::maybeUUIDForHiddenDevices(AudioObjectID deviceID) {
    static const std::string previewUID = "QTRAudioCapture:4";
    try {
        if (deviceID != 0 && CAHALAudioSystemObject().GetAudioDeviceForUID(previewUID) == deviceID) return previewUID;
    } catch (const CAException&) {
    }
    return std::nullopt;
}

std::optional<std::string> AudioDevice::findUIDForAudioDeviceID(AudioObjectID deviceID) {
    if (auto hidden = maybeUUIDForHiddenDevices(deviceID)) return hidden;
    try {
        auto ids = CAHALAudioSystemObject().GetAudioDevices();
        if (std::find(ids.begin(), ids.end(), deviceID) != ids.end()) return CAHALAudioDevice(deviceID).CopyDeviceUID();
        // A device the hardware keeps out of its list (a sink's monitor) but knows by ID.
        if (deviceID == 0) return std::nullopt;
        return CAHALAudioDevice(deviceID).CopyDeviceUID();
    } catch (const CAException&) {
        return std::nullopt;
    }
}

AudioDevicePtr AudioDevice::deviceForCoreAudioID(AudioObjectID deviceID) {
    auto state = AudioDeviceClassState::current();
    std::lock_guard lock(state->registryLock);
    auto uid = findUIDForAudioDeviceID(deviceID);
    if (!uid) {
        QTR_LOG_WARNING(audiolog::audio(), "Could not find a device uniqueID for device with id: {}", deviceID);
        return nullptr;
    }
    if (auto it = state->registry.find(*uid); it != state->registry.end()) return it->second;
    auto device = initWithCoreAudioDevice(deviceID);
    if (device->deviceUID_) {
        state->registry[device->deviceUID()] = device;
        QTR_LOG_INFO(audiolog::debug(), "Added {} - it's alive!", device->deviceName());
    }
    return device;
}

AudioDevicePtr AudioDevice::lookupDeviceSingletonByDeviceUID(const std::string& uid) {
    auto state = AudioDeviceClassState::current();
    std::lock_guard lock(state->registryLock);
    auto it = state->registry.find(uid);
    return it == state->registry.end() ? nullptr : it->second;
}

AudioDevicePtr AudioDevice::deviceForCoreAudioUID(const std::optional<std::string>& uid) {
    if (!uid) return nullptr;
    if (auto registered = lookupDeviceSingletonByDeviceUID(*uid)) return registered;
    AudioObjectID id = 0;
    try {
        id = CAHALAudioSystemObject().GetAudioDeviceForUID(*uid);
    } catch (const CAException&) {
        return nullptr;
    }
    return id ? deviceForCoreAudioID(id) : nullptr;
}

namespace {
AudioDevicePtr defaultDevice(bool isInput, bool isSystem) {
    AudioObjectID id = 0;
    try {
        id = CAHALAudioSystemObject().GetDefaultAudioDevice(isInput, isSystem);
    } catch (const CAException&) {
        return nullptr;
    }
    return id ? AudioDevice::deviceForCoreAudioID(id) : nullptr;
}
}  // namespace

AudioDevicePtr AudioDevice::defaultOutputDevice() {
    AudioDeviceClassState::current();
    return defaultDevice(false, false);
}
AudioDevicePtr AudioDevice::defaultInputDevice() {
    AudioDeviceClassState::current();
    return defaultDevice(true, true);
}
AudioDevicePtr AudioDevice::systemOutputDevice() {
    AudioDeviceClassState::current();
    return defaultDevice(false, true);
}

std::vector<AudioDevicePtr> AudioDevice::devices(bool input) {
    AudioDeviceClassState::current();
    std::vector<AudioDevicePtr> result;
    std::vector<AudioObjectID> ids;
    try {
        ids = CAHALAudioSystemObject().GetAudioDevices();
    } catch (const CAException& e) {
        QTR_LOG_WARNING(audiolog::audio(), "Error getting list of devices: {}", e.GetError());
        return result;
    }
    for (auto id : ids) {
        if (id == 0) continue;
        // A device that vanishes between the list and these reads is skipped; the rest of
        // the list is still answered.
        CAHALAudioDevice utility(id);
        try {
            if (utility.GetNumberStreams(input) == 0) continue;
        } catch (const CAException&) {
            continue;
        }
        auto device = deviceForCoreAudioID(id);
        if (!device) {
            std::string name;
            try {
                name = utility.CopyName();
            } catch (const CAException&) {
            }
            QTR_LOG_WARNING(audiolog::audio(), "Attempted to get device ID {} ({}), got nil back", id, name);
            continue;
        }
        device->recordingChannelCount();
        device->playbackChannelCount();
        result.push_back(device);
    }
    return result;
}

// ---- identity and state ----

CAHALAudioDevice* AudioDevice::coreAudioDevice() const { return coreAudioDevice_.get(); }

AudioObjectID AudioDevice::deviceID() const { return testMakeIDGoZero_.load() ? 0 : deviceID_.load(); }

std::string AudioDevice::deviceUID() const {
    std::lock_guard lock(stringsMutex_);
    return deviceUID_.value_or("");
}

std::string AudioDevice::deviceName() const {
    std::lock_guard lock(stringsMutex_);
    return deviceName_;
}

void AudioDevice::setDeviceUID(const std::string& uid) {
    std::lock_guard lock(stringsMutex_);
    deviceUID_ = uid;
}

void AudioDevice::setDeviceName(const std::string& name) {
    std::lock_guard lock(stringsMutex_);
    deviceName_ = name;
}

std::string AudioDevice::deviceDescriptionAndID() const {
    return fmt::format("{} - {} (id: {})", deviceName(), deviceUID(), deviceID());
}

std::string AudioDevice::deviceManufacturer() const {
    if (!coreAudioDevice_) return "Unknown. No CADevice";
    try {
        return coreAudioDevice_->CopyManufacturer();
    } catch (const CAException&) {
        return "Unknown. Prob getting device.";
    }
}

std::string AudioDevice::deviceOutputDescription() const {
    AudioStreamBasicDescription asbd;
    if (!audioStreamBasicDescription(true, &asbd)) return "<unknown output format>";
    return fmt::format("{:2d} ch, {:6.0f} Hz, '{:<4.4s}'", asbd.channelsPerFrame, asbd.sampleRate,
                       fourCCString(asbd.formatID));
}

bool AudioDevice::isEqual(const AudioDevicePtr& other) const {
    if (other.get() == this) return true;
    if (!other) return false;
    if (typeid(*other) != typeid(*this)) {
        QTR_LOG_VERBOSE(audiolog::debug(), "{} not AudioDevice, {} - NO", other->description(), description());
        return false;
    }
    return other->deviceID() == deviceID() && other->deviceUID() == deviceUID();
}

bool AudioDevice::isAlive() const {
    if (testMakeNotAlive_.load()) return false;
    if (!coreAudioDevice_) {
        QTR_LOG_DEBUG(audiolog::audio(), "Device {} not alive, because no _coreAudioDevice", deviceID());
        return false;
    }
    try {
        if (coreAudioDevice_->IsAlive()) return true;
        QTR_LOG_DEBUG(audiolog::audio(), "Device {} not alive, because that's what coreAudio says", deviceID());
        return false;
    } catch (const CAException& e) {
        QTR_LOG_DEBUG(audiolog::audio(),
                      "Device {} not alive, because of exception while making IsAlive() call, errCode: {}", deviceID(),
                      e.GetError());
        QTR_LOG_ERROR(audiolog::standard(), "Unable to see if device is alive. Error {}", e.GetError());
        return false;
    }
}

bool AudioDevice::isRunning() const {
    if (!coreAudioDevice_) return false;
    try {
        return coreAudioDevice_->IsRunning();
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to see if device is running. Error {}", e.GetError());
        return false;
    }
}

bool AudioDevice::isAirPlay() const {
    if (!coreAudioDevice_) return false;
    try {
        return coreAudioDevice_->GetTransportType() == kAudioDeviceTransportTypeAirPlay;
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to see if device is using AirPlay. Error {}", e.GetError());
        return false;
    }
}

bool AudioDevice::debugProtectCallFromDeadDevice() const {
    if (!isMarkedAsDead()) return true;
    QTR_LOG_WARNING(audiolog::standard(), "Call being made, but device '{}' is not alive.", deviceName());
    return false;
}

// ---- volume and mute ----

uint32_t AudioDevice::scopeForIsInput(bool isInput) {
    return isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
}

float AudioDevice::outputVolume() {
    std::lock_guard lock(lock_);
    if (hasMasterOutputVolume_ && coreAudioDevice_) {
        try {
            return coreAudioDevice_->GetVolumeControlScalarValue(kAudioObjectPropertyScopeOutput, 0);
        } catch (const CAException& e) {
            QTR_LOG_ERROR(audiolog::standard(), "Unable to get volume of output section, for {}. Error: {}",
                          deviceName(), e.GetError());
        }
    }
    return averageChannelVolume(false);
}

void AudioDevice::setOutputVolume(float value) {
    if (!coreAudioDevice_) return;
    if (hasMasterOutputVolume_) {
        try {
            coreAudioDevice_->SetVolumeControlScalarValue(kAudioObjectPropertyScopeOutput, 0, value);
        } catch (const CAException& e) {
            QTR_LOG_ERROR(audiolog::standard(), "Unable to set volume on {} to {:2.2f}, error: {}", deviceName(), value,
                          e.GetError());
        }
        return;
    }
    std::lock_guard lock(lock_);
    for (auto& channel : playbackChannels()) channel->setOutputVolume(value);
}

float AudioDevice::inputVolume() {
    if (!coreAudioDevice_) return 0;
    if (!hasMasterInputVolume_) return averageChannelVolume(true);
    try {
        return coreAudioDevice_->GetVolumeControlScalarValue(kAudioObjectPropertyScopeInput, 0);
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to return the record volume for {}, error: {}", deviceName(),
                      e.GetError());
        return 0;
    }
}

void AudioDevice::setInputVolume(float value) {
    if (!coreAudioDevice_) return;
    if (hasMasterInputVolume_) {
        try {
            coreAudioDevice_->SetVolumeControlScalarValue(kAudioObjectPropertyScopeInput, 0, value);
        } catch (const CAException& e) {
            QTR_LOG_ERROR(audiolog::standard(), "Unable to set the record volume for {} to {:2.2f}, error: {}",
                          deviceName(), value, e.GetError());
        }
        return;
    }
    std::lock_guard lock(lock_);
    for (auto& channel : recordChannels()) channel->setVolume(value);
}

bool AudioDevice::muted() const {
    if (!coreAudioDevice_) return false;
    try {
        if (coreAudioDevice_->HasMuteControl(kAudioObjectPropertyScopeOutput, 0) &&
            coreAudioDevice_->MuteControlIsSettable(kAudioObjectPropertyScopeOutput, 0))
            return coreAudioDevice_->GetMuteControlValue(kAudioObjectPropertyScopeOutput, 0);
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to get muted on device {}, error: {}", deviceName(), e.GetError());
    }
    return false;
}

void AudioDevice::setMuted(bool muted) {
    if (!coreAudioDevice_) return;
    try {
        if (coreAudioDevice_->HasMuteControl(kAudioObjectPropertyScopeOutput, 0) &&
            coreAudioDevice_->MuteControlIsSettable(kAudioObjectPropertyScopeOutput, 0))
            coreAudioDevice_->SetMuteControlValue(kAudioObjectPropertyScopeOutput, 0, muted);
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to set muted on device {}, error: {}", deviceName(), e.GetError());
    }
}

void AudioDevice::unmuteScope(bool isInput) {
    auto scope = scopeForIsInput(isInput);
    uint32_t n = coreAudioDevice_->GetTotalNumberChannels(isInput);
    for (uint32_t e = 0; e <= n; ++e) {
        if (coreAudioDevice_->HasMuteControl(scope, e) && coreAudioDevice_->MuteControlIsSettable(scope, e))
            coreAudioDevice_->SetMuteControlValue(scope, e, false);
    }
}

void AudioDevice::unmuteDevice() {
    if (!coreAudioDevice_) return;
    try {
        unmuteScope(false);
        unmuteScope(true);
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to unmute device {}, error: {}", deviceName(), e.GetError());
    }
}

float AudioDevice::volumeForChannel(uint32_t element, bool isInput) const {
    if (!coreAudioDevice_) return 0;
    try {
        return coreAudioDevice_->GetVolumeControlScalarValue(scopeForIsInput(isInput), element);
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to get the volume for channel {} on device {}, section {}. Error: {}",
                      element, deviceName(), isInput ? 1 : 0, e.GetError());
        return 0;
    }
}

void AudioDevice::setAllInputAndOutputChannelVolumesTo(float value, bool forInput, bool includeMaster) {
    if (!coreAudioDevice_) return;
    try {
        auto scope = scopeForIsInput(forInput);
        uint32_t n = coreAudioDevice_->GetTotalNumberChannels(forInput);
        for (uint32_t e = includeMaster ? 0 : 1; e <= n; ++e) {
            if (coreAudioDevice_->HasVolumeControl(scope, e)) coreAudioDevice_->SetVolumeControlScalarValue(scope, e, value);
        }
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Could not set input/output volumes. Error during CA Access. Err: {}",
                      e.GetError());
    }
}

void AudioDevice::setAllInputAndOutputChannelVolumesTo(float value, bool includeMaster) {
    if (!coreAudioDevice_) return;
    setAllInputAndOutputChannelVolumesTo(value, true, includeMaster);
    setAllInputAndOutputChannelVolumesTo(value, false, includeMaster);
}

// ---- properties cache ----

void AudioDevice::setPropertiesCacheEnabled(bool on) { cacheEnabled() = on; }

bool AudioDevice::haveCachedPropertyValueFor(const std::string& name) const {
    if (!cacheEnabled()) return false;
    std::lock_guard lock(cacheMutex_);
    return propertiesCache_.count(name) > 0;
}

uint32_t AudioDevice::cachedUInt32PropertyValueFor(const std::string& name) const {
    std::lock_guard lock(cacheMutex_);
    auto it = propertiesCache_.find(name);
    return it == propertiesCache_.end() ? 0 : it->second;
}

void AudioDevice::setCacheProperty(const std::string& name, uint32_t value) {
    std::lock_guard lock(cacheMutex_);
    propertiesCache_[name] = value;
}

void AudioDevice::clearPropertyCacheWithName(const std::string& name) {
    std::lock_guard lock(cacheMutex_);
    propertiesCache_.erase(name);
}

void AudioDevice::clearPropertiesCache() {
    std::lock_guard lock(cacheMutex_);
    propertiesCache_.clear();
}

}  // namespace qtr
