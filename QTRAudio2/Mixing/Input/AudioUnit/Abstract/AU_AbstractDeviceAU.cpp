#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractDeviceAU.h"

namespace qtr {

const std::vector<std::uint32_t>& AU_AbstractDeviceAU::listenedProperties() {
    static const std::vector<std::uint32_t> properties = {kAudioDevicePropertyDeviceHasChanged,
                                                          kAudioDevicePropertyStreamConfiguration,
                                                          kAudioDevicePropertyActualSampleRate};
    return properties;
}

AU_AbstractDeviceAU::AU_AbstractDeviceAU() { debugDeallocName = "AU_AbstractDeviceAU"; }

AU_AbstractDeviceAU::~AU_AbstractDeviceAU() {
    // No lock: nothing else can reach a node that is being destroyed (the listener only
    // ever holds it weakly).
    if (device_ && deviceListenerToken_) device_->removeListenerForToken(deviceListenerToken_);
}

AudioDevicePtr AU_AbstractDeviceAU::device() const {
    std::lock_guard lock(deviceMutex_);
    return device_;
}

AudioPropertyListenerTokenPtr AU_AbstractDeviceAU::deviceListenerToken() const {
    std::lock_guard lock(deviceMutex_);
    return deviceListenerToken_;
}

void AU_AbstractDeviceAU::listenForChangesToDevice(const AudioDevicePtr& device) {
    std::weak_ptr<AU_AbstractDeviceAU> weak = weak_from_this();
    if (weak.expired())
        throw QTRAudioException(debugDeallocName + " must be owned by a shared pointer to listen to a device");
    std::lock_guard lock(deviceMutex_);
    if (device_ && deviceListenerToken_) device_->removeListenerForToken(deviceListenerToken_);
    deviceListenerToken_.reset();
    device_ = device;
    if (!device) return;
    deviceListenerToken_ = device->addListenerForProperties(listenedProperties(), [weak](const AudioDevicePtr&,
                                                                                         std::uint32_t propertyID) {
        if (auto node = weak.lock()) node->devicePropertiesChanged(propertyID);
    });
}

void AU_AbstractDeviceAU::devicePropertiesChanged(std::uint32_t) {}

}  // namespace qtr
