// The machine's audio inputs and outputs as lists that follow the system: read now, and read
// again on the main queue after every change of the device set. The audio menus and the
// diagnostic window share it.
//
//   Audio2Devices devices;
//   devices.changed = [&] { rebuildMenu(devices.outputDevices()); };
//
// Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

struct AudioDeviceEntry {
    std::string uid;
    std::string name;  // empty when the device reports none
    friend bool operator==(const AudioDeviceEntry&, const AudioDeviceEntry&) = default;
};

class DOVOVO6_EXPORT Audio2Devices {
public:
    using Lister = std::function<std::vector<AudioDeviceEntry>()>;
    // The system's lists unless other listers are given (tests).
    explicit Audio2Devices(Lister inputs = {}, Lister outputs = {});
    ~Audio2Devices();
    Audio2Devices(const Audio2Devices&) = delete;
    Audio2Devices& operator=(const Audio2Devices&) = delete;

    const std::vector<AudioDeviceEntry>& inputDevices() const { return inputs_; }
    const std::vector<AudioDeviceEntry>& outputDevices() const { return outputs_; }
    void refresh();
    // After every refresh.
    std::function<void()> changed;

    static std::vector<AudioDeviceEntry> systemInputs();
    static std::vector<AudioDeviceEntry> systemOutputs();

private:
    Lister listInputs_;
    Lister listOutputs_;
    std::vector<AudioDeviceEntry> inputs_;
    std::vector<AudioDeviceEntry> outputs_;
    qtr::rx::Cancellable changes_;
};

}  // namespace dovovo
