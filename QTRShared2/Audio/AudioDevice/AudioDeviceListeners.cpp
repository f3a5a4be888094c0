// Property listeners, liveness bookkeeping and the hardware notifications.
#include <fmt/format.h>

#include <set>
#include <thread>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceClassState.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceQueues.h"
#include "QTRShared2CoreAudio/CAHALAudioSystemObject.h"

namespace qtr {

// ---- tokens ----

AudioPropertyListenerToken::AudioPropertyListenerToken(std::vector<uint32_t> propertyIDs, const AudioDevicePtr& device,
                                                       Block block)
    : propertyIDs_(std::move(propertyIDs)), block_(std::move(block)), owningAudioDevice_(device) {}

bool AudioPropertyListenerToken::handles(uint32_t propertyID) const {
    for (auto code : propertyIDs_) {
        if (code == kWildcard || code == propertyID) return true;
    }
    return false;
}

void AudioPropertyListenerToken::removeFromOwningDevice() {
    if (appliesToAllDevices()) {
        auto state = AudioDeviceClassState::current();
        std::lock_guard lock(AudioDeviceClassState::listenerLock());
        std::erase_if(state->globalTokens, [&](const auto& t) { return t.get() == this; });
    } else if (auto device = owningAudioDevice_.lock()) {
        std::lock_guard lock(AudioDeviceClassState::listenerLock());
        std::erase_if(device->propertyListenerBlocks_, [&](const auto& t) { return t.get() == this; });
    }
}

AudioPropertyListenerTokenPtr AudioDevice::addListenerForProperties(const std::vector<uint32_t>& propertyIDs,
                                                                   AudioPropertyListenerToken::Block block) {
    auto token = std::make_shared<AudioPropertyListenerToken>(propertyIDs, shared_from_this(), std::move(block));
    std::lock_guard lock(AudioDeviceClassState::listenerLock());
    propertyListenerBlocks_.push_back(token);
    return token;
}

AudioPropertyListenerTokenPtr AudioDevice::addListenerForProperty(uint32_t propertyID,
                                                                 AudioPropertyListenerToken::Block block) {
    return addListenerForProperties({propertyID}, std::move(block));
}

void AudioDevice::removeListenerForToken(const AudioPropertyListenerTokenPtr& token) {
    if (!token) return;
    std::lock_guard lock(AudioDeviceClassState::listenerLock());
    std::erase(propertyListenerBlocks_, token);
}

AudioPropertyListenerTokenPtr AudioDevice::addGlobalListenerForProperties(const std::vector<uint32_t>& propertyIDs,
                                                                         AudioPropertyListenerToken::Block block) {
    auto state = AudioDeviceClassState::current();
    auto token = std::make_shared<AudioPropertyListenerToken>(propertyIDs, nullptr, std::move(block));
    std::lock_guard lock(AudioDeviceClassState::listenerLock());
    state->globalTokens.push_back(token);
    return token;
}

void AudioDevice::removeGlobalListenerForToken(const AudioPropertyListenerTokenPtr& token) {
    if (!token) return;
    auto state = AudioDeviceClassState::current();
    std::lock_guard lock(AudioDeviceClassState::listenerLock());
    std::erase(state->globalTokens, token);
}

// ---- class initialisation ----

void AudioDeviceClassState::initialise() {
    try {
        registerProxy();
    } catch (const QTRException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Can't register fake audio devices, {}", e.what());
    }
    // The backend calls these on its notification thread: the listener queue.
    CAHALAudioSystemObject system;
    try {
        systemListeners.push_back(system.AddPropertyListener(
            {kAudioHardwarePropertyDevices}, [](AudioObjectID, const auto&) { AudioDevice::hardwareDevicesChanged(0); }));
        systemListeners.push_back(system.AddPropertyListener({kAudioHardwarePropertyServiceRestarted},
                                                             [](AudioObjectID, const auto&) {
                                                                 audiodevice::runOnMainQueue([] {
                                                                     QTR_LOG_INFO(audiolog::audio(), "coreaudiod was restarted");
                                                                     audiodevice::postNotification(kCoreAudioDRestarted);
                                                                 });
                                                             }));
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Error registering audio listener, {}", e.GetError());
    }
    try {
        systemListeners.push_back(system.AddPropertyListener(
            {kAudioHardwarePropertyDefaultOutputDevice},
            [](AudioObjectID, const auto&) { audiodevice::postNotification(kAudioDevicesDefaultOutputChanged); }));
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Error registering audio listener, {}", e.GetError());
    }
}

// ---- device-list changes, death and revival ----

void AudioDevice::hardwareDevicesChanged(uint32_t propertyID) {
    auto state = AudioDeviceClassState::current();
    try {
        std::lock_guard lock(state->registryLock);
        auto snapshot = state->registry;
        for (auto& [uid, device] : snapshot) {
            auto it = state->registry.find(uid);
            if (it == state->registry.end() || it->second != device) continue;
            // The proxy stands for whatever is the default; it never dies, so a lookup of
            // its UID always finds it.
            if (device->isProxyDefaultOutput()) continue;
            if (device->markAsDeadIfDeviceIsNotAlive()) {
                QTR_LOG_INFO(audiolog::standard(), "{} ({}/{}) has died", device->deviceName(), propertyID,
                             device->deviceID());
            }
        }
        // Revival scan of the possibly-dead table.
        std::map<std::string, AudioDevicePtr> dead;
        {
            std::lock_guard deadLock(state->possiblyDeadLock);
            dead = state->possiblyDead;
        }
        for (auto& [uid, device] : dead) {
            if (!device->seeIfDeviceHasComeAliveAndGetNewDeviceID()) continue;
            QTR_LOG_INFO(audiolog::standard(), "{} has come alive again", device->deviceDescriptionAndID());
            auto revived = device;
            audiodevice::runOnMainQueue(
                [revived] { audiodevice::postNotification(kAudioDriverDeviceAliveAgain, revived); });
            std::lock_guard deadLock(state->possiblyDeadLock);
            state->possiblyDead.erase(uid);
        }
    } catch (const std::exception& e) {
        QTR_LOG_INFO(audiolog::standard(), "Error during hardware change notification, {}", e.what());
        return;
    }
    audiodevice::runOnMainQueue([] { audiodevice::postNotification(kAudioDevicesChanged); });
}

bool AudioDevice::isMarkedAsDead() const {
    auto state = AudioDeviceClassState::current();
    std::lock_guard lock(state->possiblyDeadLock);
    return state->possiblyDead.count(deviceUID()) > 0;
}

bool AudioDevice::markAsDeadIfDeviceIsNotAlive() {
    if (isAlive()) return false;
    if (!isMarkedAsDead()) markDeviceAsNotAlive();
    auto self = shared_from_this();
    audiodevice::runOnMainQueue([self] { audiodevice::postNotification(kAudioDriverDeviceGoneDead, self); });
    return true;
}

void AudioDevice::markDeviceAsNotAlive() {
    auto state = AudioDeviceClassState::current();
    auto uid = deviceUID();
    {
        std::lock_guard lock(state->possiblyDeadLock);
        state->possiblyDead[uid] = shared_from_this();
    }
    std::lock_guard lock(state->registryLock);
    auto it = state->registry.find(uid);
    if (it != state->registry.end() && it->second.get() == this) state->registry.erase(it);
}

void AudioDevice::markDeviceAsAlive() { refindDeviceIDBasedOnUID(); }

bool AudioDevice::seeIfDeviceHasComeAliveAndGetNewDeviceID() {
    if (!refindDeviceIDBasedOnUID()) return false;
    try {
        // Setup catches its own failures; a failure here is one of the reads it makes first.
        if (!coreAudioDevice_) throw CAException(kAudioHardwareBadObjectError);
        setupUsingCoreAudioDevice();
        return true;
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Could not refind the device: {}. Got error: {}", deviceUID(), e.GetError());
        return false;
    }
}

bool AudioDevice::refindDeviceIDBasedOnUID() {
    auto state = AudioDeviceClassState::current();
    try {
        if (!coreAudioDevice_) return false;
        AudioObjectID newID = CAHALAudioSystemObject().GetAudioDeviceForUID(deviceUID());
        if (newID == 0) return false;
        CAHALAudioDevice found(newID);
        if (!found.IsAlive()) return false;
        coreAudioDevice_->SetObjectID(newID);
        if (!coreAudioDevice_->IsAlive()) return false;
        deviceID_.store(newID);
        {
            std::lock_guard lock(state->registryLock);
            state->registry[deviceUID()] = shared_from_this();
        }
        std::lock_guard lock(state->possiblyDeadLock);
        state->possiblyDead.erase(deviceUID());
        return true;
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Could not refind the device. Error during CA Access. Err: {}", e.GetError());
        return false;
    }
}

// ---- the device's own listener ----

void AudioDevice::listenForNotifications() {
    std::lock_guard lock(lock_);
    if (!coreAudioDevice_) return;
    listenerBlock_.reset();
    std::weak_ptr<AudioDevice> weak = weak_from_this();
    try {
        listenerBlock_ = coreAudioDevice_->AddPropertyListener(
            {kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard, kAudioObjectPropertyElementWildcard},
            [weak](AudioObjectID, const std::vector<AudioObjectPropertyAddress>& changed) {
                if (auto device = weak.lock()) device->dispatchChange(changed);
            });
        listenerInstalled_ = true;
    } catch (const CAException& e) {
        if (e.GetError() == kAudioHardwareIllegalOperationError) {
            QTR_LOG_VERBOSE(audiolog::standard(), "Unable to add a listener: {}. Probably already added for this device.",
                            e.GetError());
            listenerInstalled_ = true;
            return;
        }
        QTR_LOG_ERROR(audiolog::standard(), "Received error code {} ({}) while adding notification listener",
                      e.GetError(), fourCCString(uint32_t(e.GetError())));
        QTR_LOG_ERROR(audiolog::standard(),
                      "Previous error will probably cause app to fail from an audio perspective. It wont respond to "
                      "changing audio devices.");
    }
}

void AudioDevice::removeNotificationListener() {
    std::lock_guard lock(lock_);
    if (!coreAudioDevice_ || !listenerInstalled_) return;
    if (listenerBlock_) {
        try {
            coreAudioDevice_->RemovePropertyListener(*listenerBlock_);
        } catch (const CAException& e) {
            if (e.GetError() == kAudioHardwareIllegalOperationError || e.GetError() == kAudioHardwareBadObjectError) {
                QTR_LOG_VERBOSE(audiolog::standard(),
                                "Unable to remove listener: {}. Probably already removed for this device.", e.GetError());
            } else {
                QTR_LOG_ERROR(audiolog::standard(), "Received error {} ({}) while removing notification listener",
                              e.GetError(), fourCCString(uint32_t(e.GetError())));
            }
        }
        listenerBlock_.reset();
    }
    listenerInstalled_ = false;
}

void AudioDevice::dispatchChange(const std::vector<AudioObjectPropertyAddress>& changed) {
    for (const auto& address : changed) {
        try {
            _asyncPropertyListenerNotification(address.mElement, address.mScope == kAudioObjectPropertyScopeInput,
                                               address.mSelector);
        } catch (const std::exception& e) {
            QTR_LOG_INFO(audiolog::standard(), "Error in property listener handler: {}", e.what());
        }
    }
}

int AudioDevice::_asyncPropertyListenerNotification(uint32_t element, bool isInput, uint32_t propertyID) {
    PropertyChangeInfo info{element, isInput, propertyID};
    auto name = nameForPropertyID(propertyID);
    auto self = shared_from_this();
    if (propertyID != kAudioDeviceProcessorOverload) {
        QTR_LOG_VERBOSE(audiolog::properties(), "Property Changed: {} for {}", name, deviceName());
    }
    std::vector<AudioPropertyListenerTokenPtr> local, global;
    {
        auto state = AudioDeviceClassState::current();
        std::lock_guard lock(AudioDeviceClassState::listenerLock());
        local = propertyListenerBlocks_;
        global = state->globalTokens;
    }
    QTR_LOG_VERBOSE(audiolog::properties(), "Check {} local blocks, {} global blocks", local.size(), global.size());
    std::vector<AudioPropertyListenerTokenPtr> chosen;
    std::set<const AudioPropertyListenerToken*> seen;
    for (auto& token : local) {
        if (token->handles(propertyID) && seen.insert(token.get()).second) {
            QTR_LOG_VERBOSE(audiolog::properties(), "Will notify device block for {} on {}", name, deviceName());
            chosen.push_back(token);
        }
    }
    for (auto& token : global) {
        if (token->handles(propertyID) && seen.insert(token.get()).second) {
            QTR_LOG_VERBOSE(audiolog::properties(), "Will notify global block for {} on {}", name, deviceName());
            chosen.push_back(token);
        }
    }
    audiodevice::runOnMainQueue([self, info, name] {
        self->notifyDelegateOfPropertyChange(info);
        switch (info.propertyID) {
            case kAudioDevicePropertyDeviceIsAlive:
                if (self->markAsDeadIfDeviceIsNotAlive()) {
                    QTR_LOG_INFO(audiolog::audio(), "{} has died. Marking as dead", self->deviceDescriptionAndID());
                }
                self->clearPropertiesCache();
                break;
            case kAudioDevicePropertyStreams:
                self->clearPropertiesCache();
                break;
            case kAudioDeviceProcessorOverload:
                QTR_LOG_INFO(audiolog::standard(), "Device {} reports kAudioDeviceProcessorOverload", self->deviceName());
                break;
            case kAudioDevicePropertyVolumeScalar:
                self->changes_.changedValueForKey("volume");
                self->changes_.changedValueForKey("recordVolume");
                break;
            default:
                QTR_LOG_VERBOSE(audiolog::standard(), "Property {} changed on device {}. Send to delegate: {}", name,
                                self->deviceName(), self->delegate() ? "yes" : "none");
                break;
        }
    });
    for (auto& token : chosen) {
        audiodevice::runOnGlobalQueue([token, self, propertyID] {
            // A throwing callback would end the process from a pool thread; it is logged instead.
            try {
                if (token->block()) token->block()(self, propertyID);
            } catch (const std::exception& e) {
                QTR_LOG_ERROR(audiolog::audio(), "Audio property listener for {} on {} threw: {}",
                              nameForPropertyID(propertyID), self->deviceName(), e.what());
            } catch (...) {
                QTR_LOG_ERROR(audiolog::audio(), "Audio property listener for {} on {} threw", nameForPropertyID(propertyID),
                              self->deviceName());
            }
        });
    }
    return 0;
}

void AudioDevice::notifyDelegateOfPropertyChange(const PropertyChangeInfo& info) {
    if (!delegate()) return;
    auto self = shared_from_this();
    audiodevice::runOnMainQueue([self, info] {
        if (auto d = self->delegate()) d->propertyChangedOnDevice(self, info);
    });
}

void AudioDevice::setDelegate(const std::shared_ptr<AudioDeviceNotificationDelegate>& delegate) {
    std::lock_guard lock(stringsMutex_);
    delegate_ = delegate;
}

std::shared_ptr<AudioDeviceNotificationDelegate> AudioDevice::delegate() const {
    std::lock_guard lock(stringsMutex_);
    return delegate_.lock();
}

void AudioDevice::fakeCoreAudioDRestart() {
    std::weak_ptr<AudioDevice> weak = weak_from_this();
    std::thread([weak] {
        auto step = [&](auto change) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            auto device = weak.lock();
            if (!device) return false;
            change(*device);
            AudioDevice::hardwareDevicesChanged(0);
            return true;
        };
        step([](AudioDevice& d) { d.set_test_MakeNotAlive(true); }) &&
            step([](AudioDevice& d) { d.set_test_MakeIDGoZero(true); }) &&
            step([](AudioDevice& d) { d.set_test_MakeIDGoZero(false); }) &&
            step([](AudioDevice& d) { d.set_test_MakeNotAlive(false); });
    }).detach();
}

std::string AudioDevice::nameForPropertyID(uint32_t propertyID) {
    // Never destroyed: the device notifier's thread may still name a property while the
    // process's statics are torn down at exit.
    static const std::map<uint32_t, const char*>& names = *new std::map<uint32_t, const char*>{
        {fourCC("akin"), "kAudioDevicePropertyRelatedDevices"},
        {fourCC("asrt"), "kAudioDevicePropertyActualSampleRate"},
        {fourCC("bsiz"), "kAudioDevicePropertyBufferSize"},
        {fourCC("bsz#"), "kAudioDevicePropertyBufferSizeRange"},
        {fourCC("capp"), "kAudioDevicePropertyConfigurationApplication"},
        {fourCC("ccnm"), "kAudioDevicePropertyChannelCategoryName"},
        {fourCC("hipn"), "kAudioDevicePropertyHighPassFilterSettingNameForID"},
        {fourCC("chnm"), "kAudioDevicePropertyChannelName"},
        {fourCC("clkd"), "kAudioDevicePropertyClockDomain"},
        {fourCC("nlvn"), "kAudioDevicePropertyChannelNominalLineLevelNameForID"},
        {fourCC("cnnm"), "kAudioDevicePropertyChannelNumberName"},
        {fourCC("lcsn"), "kAudioDevicePropertyClockSourceNameForID"},
        {fourCC("dch2"), "kAudioDevicePropertyPreferredChannelsForStereo"},
        {fourCC("dflt"), "kAudioDevicePropertyDeviceCanBeDefaultDevice"},
        {fourCC("diff"), "kAudioDevicePropertyDeviceHasChanged"},
        {fourCC("fsiz"), "kAudioDevicePropertyBufferFrameSize"},
        {fourCC("fsz#"), "kAudioDevicePropertyBufferFrameSizeRange"},
        {fourCC("goin"), "kAudioDevicePropertyDeviceIsRunning"},
        {fourCC("gone"), "kAudioDevicePropertyDeviceIsRunningSomewhere"},
        {fourCC("hidn"), "kAudioDevicePropertyIsHidden"},
        {fourCC("icon"), "kAudioDevicePropertyIcon"},
        {fourCC("inpt"), "kAudioDevicePropertyScopeInput"},
        {fourCC("isub"), "kAudioDevicePropertyDriverShouldOwniSub"},
        {fourCC("lccn"), "kAudioDevicePropertyChannelCategoryNameCFString"},
        {fourCC("lchn"), "kAudioDevicePropertyChannelNameCFString"},
        {fourCC("lcnn"), "kAudioDevicePropertyChannelNumberNameCFString"},
        {fourCC("livn"), "kAudioDevicePropertyDeviceIsAlive"},
        {fourCC("lmak"), "kAudioDevicePropertyDeviceManufacturerCFString"},
        {fourCC("lnam"), "kAudioDevicePropertyDeviceNameCFString"},
        {fourCC("ltnc"), "kAudioDevicePropertyLatency"},
        {fourCC("makr"), "kAudioDevicePropertyDeviceManufacturer"},
        {fourCC("mddn"), "kAudioDevicePropertyPlayThruDestinationNameForID"},
        {fourCC("mix?"), "kAudioDevicePropertySupportsMixing"},
        {fourCC("muid"), "kAudioDevicePropertyModelUID"},
        {fourCC("mvtf"), "kAudioDevicePropertyPlayThruVolumeDecibelsToScalarTransferFunction"},
        {fourCC("name"), "kAudioDevicePropertyDeviceName"},
        {fourCC("ncyc"), "kAudioDevicePropertyIOCycleUsage"},
        {fourCC("nsr#"), "kAudioDevicePropertyAvailableNominalSampleRates"},
        {fourCC("nsrt"), "kAudioDevicePropertyNominalSampleRate"},
        {fourCC("oink"), "kAudioDevicePropertyHogMode"},
        {fourCC("outp"), "kAudioDevicePropertyScopeOutput"},
        {fourCC("over"), "kAudioDeviceProcessorOverload"},
        {fourCC("plug"), "kAudioDevicePropertyPlugIn"},
        {fourCC("ptru"), "kAudioDevicePropertyScopePlayThrough"},
        {fourCC("rbuf"), "kAudioDevicePropertyRegisterBufferList"},
        {fourCC("saft"), "kAudioDevicePropertySafetyOffset"},
        {fourCC("sflt"), "kAudioDevicePropertyDeviceCanBeDefaultSystemDevice"},
        {fourCC("sfm#"), "kAudioDevicePropertyStreamFormats"},
        {fourCC("sfs?"), "kAudioDevicePropertyStreamFormatSupported"},
        {fourCC("sfmm"), "kAudioDevicePropertyStreamFormatMatch"},
        {fourCC("sfmt"), "kAudioDevicePropertyStreamFormat"},
        {fourCC("slay"), "kAudioDevicePropertyStreamConfiguration"},
        {fourCC("srnd"), "kAudioDevicePropertyPreferredChannelLayout"},
        {fourCC("stm#"), "kAudioDevicePropertyStreams"},
        {fourCC("suse"), "kAudioDevicePropertyIOProcStreamUsage"},
        {fourCC("svtf"), "kAudioDevicePropertySubVolumeDecibelsToScalarTransferFunction"},
        {fourCC("tran"), "kAudioDevicePropertyTransportType"},
        {fourCC("uid "), "kAudioDevicePropertyDeviceUID"},
        {fourCC("vctf"), "kAudioDevicePropertyVolumeDecibelsToScalarTransferFunction"},
        {fourCC("vfsz"), "kAudioDevicePropertyUsesVariableBufferFrameSizes"},
        {fourCC("vold"), "kAudioDevicePropertyVolumeDecibels"},
        {fourCC("volm"), "kAudioDevicePropertyVolumeScalar"},
    };
    auto it = names.find(propertyID);
    if (it != names.end()) return it->second;
    return fmt::format("[Unknown: '{}']", propertyID);
}

}  // namespace qtr
