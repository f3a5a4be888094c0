// A graph node bound to one audio device: it follows that device and hears when its
// configuration, stream layout or running rate changes. Subclasses (the hardware input and
// output nodes) react in devicePropertiesChanged.
//
// Ownership: a device-bound node lives in a std::shared_ptr. The device's listener holds
// it weakly and keeps it alive only for the length of one call, so a node can be released
// while a change notice is in flight, and a notice never reaches a destroyed node.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "QTRAudio2/Mixing/AudioUnit/AudioStats.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractAU.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AU_AbstractDeviceAU : public AU_AbstractConnectableAU, public std::enable_shared_from_this<AU_AbstractDeviceAU> {
public:
    // 'diff', 'slay' and 'asrt': what a device-bound node listens for.
    static const std::vector<std::uint32_t>& listenedProperties();

    AU_AbstractDeviceAU();
    ~AU_AbstractDeviceAU() override;
    AU_AbstractDeviceAU(const AU_AbstractDeviceAU&) = delete;
    AU_AbstractDeviceAU& operator=(const AU_AbstractDeviceAU&) = delete;

    bool hasBeenSetup() const { return hasBeenSetup_.load(); }
    // Called by the subclass once its whole set-up succeeded.
    void markSetupAsDone() { hasBeenSetup_.store(true); }
    AudioStats& stats() { return stats_; }

    AudioDevicePtr device() const;
    AudioPropertyListenerTokenPtr deviceListenerToken() const;

    // Ends the registration on the current device and registers on `device` instead, so a
    // node has at most one registration. A null device only ends the current one.
    // Throws QTRAudioException when the node is not owned by a std::shared_ptr (the
    // listener could never reach it), leaving the current registration as it was.
    void listenForChangesToDevice(const AudioDevicePtr& device);

    // A listened property of the followed device changed. Called on the device model's
    // notification context (a pool thread), never on the I/O thread. Does nothing here.
    virtual void devicePropertiesChanged(std::uint32_t propertyID);

private:
    mutable std::mutex deviceMutex_;  // guards the device and its token as one pair
    AudioDevicePtr device_;
    AudioPropertyListenerTokenPtr deviceListenerToken_;
    std::atomic<bool> hasBeenSetup_{false};
    AudioStats stats_;
};

}  // namespace qtr
