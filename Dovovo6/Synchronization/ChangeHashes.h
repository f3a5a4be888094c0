// What one synchronisation found changed: per aspect of a layer, the hash before, the hash
// now and those that differ. An empty summary has three empty maps.
#pragma once

#include <cstdint>
#include <map>

#include "Dovovo6/Synchronization/ChangeDetectionIdentifiers.h"

namespace dovovo {

struct ChangeHashes {
    std::map<ChangeDetectionIdentifiers, std::int64_t> previous;
    std::map<ChangeDetectionIdentifiers, std::int64_t> current;
    std::map<ChangeDetectionIdentifiers, std::int64_t> changed;

    friend bool operator==(const ChangeHashes&, const ChangeHashes&) = default;
};

}  // namespace dovovo
