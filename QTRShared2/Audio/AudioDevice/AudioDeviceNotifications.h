// Names of the notifications the audio device model posts on the default notification
// centre, the keys of its delegate reports, and the listener-token and delegate types.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class AudioDevice;
class AudioChannel;
using AudioDevicePtr = std::shared_ptr<AudioDevice>;
using AudioChannelPtr = std::shared_ptr<AudioChannel>;

// Posted with no object unless noted; the object of a notification is the std::any
// holding the AudioDevicePtr or AudioChannelPtr.
inline const std::string kAudioDevicesChanged = "kAudioDevicesChanged";                            // main queue
inline const std::string kCoreAudioDRestarted = "kCoreAudioDRestarted";                            // main queue
inline const std::string kAudioDevicesDefaultOutputChanged = "kAudioDevicesDefaultOutputChanged";  // listener queue
inline const std::string kAudioDriverDeviceGoneDead = "kAudioDriverDeviceGoneDead";                // main; device
inline const std::string kAudioDriverDeviceAliveAgain = "kAudioDriverDeviceAliveAgain";            // main; device
inline const std::string kAudioChannelLabelChanged = "kAudioChannelLabelChanged";                  // main; channel
// Exported for the capture driver's installation events; never posted here.
inline const std::string kNewHALDriverInstalled = "kNewHALDriverInstalled";
inline const std::string kNewHALDriverUnInstalled = "kNewHALDriverUnInstalled";

// Keys of the delegate report.
inline const std::string kPropertyChangeChannelNumber = "channel";
inline const std::string kPropertyChangeIsInput = "isInput";
inline const std::string kPropertyChangePropertyID = "propertyID";

// The delegate report of one property change.
struct QTR_SHARED2_EXPORT PropertyChangeInfo {
    uint32_t channel = 0;     // "channel": the element of the changed property
    bool isInput = false;     // "isInput": the property's scope was the input scope
    uint32_t propertyID = 0;  // "propertyID": the four-character property code
};

class QTR_SHARED2_EXPORT AudioDeviceNotificationDelegate {
public:
    virtual ~AudioDeviceNotificationDelegate() = default;
    virtual void propertyChangedOnDevice(const AudioDevicePtr& device, const PropertyChangeInfo& info) = 0;
};

// A registration for property changes, on one device or on all devices.
class QTR_SHARED2_EXPORT AudioPropertyListenerToken {
public:
    using Block = std::function<void(const AudioDevicePtr& device, uint32_t propertyID)>;
    static constexpr uint32_t kWildcard = 0x2A2A2A2A;  // '****': every property

    AudioPropertyListenerToken(std::vector<uint32_t> propertyIDs, const AudioDevicePtr& device, Block block);

    bool handles(uint32_t propertyID) const;
    // Global tokens, and device tokens whose device no longer exists.
    bool appliesToAllDevices() const { return owningAudioDevice_.expired(); }
    void setAppliesToAllDevices(bool flag) { appliesToAllDevicesFlag_ = flag; }
    void removeFromOwningDevice();

    const std::vector<uint32_t>& propertyIDs() const { return propertyIDs_; }
    const Block& block() const { return block_; }
    AudioDevicePtr owningAudioDevice() const { return owningAudioDevice_.lock(); }

private:
    bool appliesToAllDevicesFlag_ = false;  // stored by the setter; the getter does not read it
    std::vector<uint32_t> propertyIDs_;
    Block block_;
    std::weak_ptr<AudioDevice> owningAudioDevice_;
};
using AudioPropertyListenerTokenPtr = std::shared_ptr<AudioPropertyListenerToken>;

}  // namespace qtr
