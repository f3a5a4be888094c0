// Finds our units by component description and makes instances of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/coreaudio/AudioUnitBase.h"

namespace qtr::platform::au {

struct QTR_SHARED2_COREAUDIO_EXPORT AudioComponentInfo {
    ComponentDescription description;
    std::string name;  // "Maker: Unit"
};

// Every component whose type, subtype and manufacturer match the non-zero fields of the
// description, in registration order.
QTR_SHARED2_COREAUDIO_EXPORT std::vector<AudioComponentInfo> findComponents(const ComponentDescription& description);
// A new, uninitialised instance of the first match; nullptr when none matches.
QTR_SHARED2_COREAUDIO_EXPORT std::unique_ptr<AudioUnitBase> instantiate(const ComponentDescription& description);

}  // namespace qtr::platform::au
