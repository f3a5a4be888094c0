// Finds our units by component description and makes instances of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioUnitBase.h"

namespace qtr::platform::au {

struct AudioComponentInfo {
    ComponentDescription description;
    std::string name;  // "Maker: Unit"
};

// Every component whose type, subtype and manufacturer match the non-zero fields of the
// description, in registration order.
std::vector<AudioComponentInfo> findComponents(const ComponentDescription& description);
// A new, uninitialised instance of the first match; nullptr when none matches.
std::unique_ptr<AudioUnitBase> instantiate(const ComponentDescription& description);

}  // namespace qtr::platform::au
