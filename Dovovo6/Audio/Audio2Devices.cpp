#include "Dovovo6/Audio/Audio2Devices.h"

#include <memory>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRVideo2/Capture2/AVF/CaptureDeviceDiscovery.h"

namespace dovovo {

Audio2Devices::Audio2Devices(Lister inputs, Lister outputs)
    : listInputs_(inputs ? std::move(inputs) : Lister(systemInputs)),
      listOutputs_(outputs ? std::move(outputs) : Lister(systemOutputs)) {
    changes_ = qtr::NotificationCenter::defaultCenter().addObserver(
        qtr::kAudioDevicesChanged, &qtr::mainQueue(), [this](const qtr::Notification&) { refresh(); });
    refresh();
}

Audio2Devices::~Audio2Devices() { changes_.cancel(); }

void Audio2Devices::refresh() {
    inputs_ = listInputs_();
    outputs_ = listOutputs_();
    if (changed) changed();
}

std::vector<AudioDeviceEntry> Audio2Devices::systemInputs() {
    std::vector<AudioDeviceEntry> out;
    for (const auto& device : qtr::CaptureDeviceDiscovery::discoverAudioDevices())
        out.push_back({device.uniqueID, device.localizedName});
    return out;
}

std::vector<AudioDeviceEntry> Audio2Devices::systemOutputs() {
    std::vector<AudioDeviceEntry> out;
    for (const auto& device : qtr::AudioDevice::outputDevices())
        if (device) out.push_back({device->deviceUID(), device->deviceName()});
    return out;
}

}  // namespace dovovo
