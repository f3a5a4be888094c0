// The result of one layer synchronisation: the preset it brought the renderer in line with,
// its sequence number and the change summary.
#pragma once

#include <cstdint>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Synchronization/ChangeHashes.h"

namespace dovovo {

struct DOVOVO6_EXPORT SynchronizationChanges {
    Preset preset;
    std::int64_t syncNumber = 0;
    ChangeHashes changeSummary;

    // "SynchronizationChanges(#: 3, Changed([...]))"; the preset is not printed.
    std::string description() const {
        return "SynchronizationChanges(#: " + std::to_string(syncNumber) + ", " + changeSummary.description() + ")";
    }

    friend bool operator==(const SynchronizationChanges& a, const SynchronizationChanges& b) {
        return a.preset == b.preset && a.syncNumber == b.syncNumber && a.changeSummary == b.changeSummary;
    }
};

}  // namespace dovovo
