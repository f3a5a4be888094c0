// A unit's parameters as a tree of named groups, each parameter with its address (id,
// scope, element), range and the value it had when the tree was made. For debugging
// output: the tree is a snapshot, made on request.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/coreaudio/AudioUnitTypes.h"

namespace qtr::platform::au {

struct QTR_SHARED2_COREAUDIO_EXPORT AUParameter {
    std::string identifier;
    std::string displayName;
    AudioUnitParameterID id = 0;
    AudioUnitScope scope = kScopeGlobal;
    AudioUnitElement element = 0;
    AudioUnitParameterValue minValue = 0, maxValue = 0, value = 0;
    // "<AUParameter: 'identifier' "displayName", id 0, scope 1, element 2, range 0...1, value 0.5>"
    std::string description() const;
};

struct AUParameterGroup;
using AUParameterGroupPtr = std::shared_ptr<const AUParameterGroup>;
using AUParameterNode = std::variant<AUParameter, AUParameterGroupPtr>;

struct QTR_SHARED2_COREAUDIO_EXPORT AUParameterGroup {
    std::string identifier;
    std::string displayName;
    std::vector<AUParameterNode> children;
};

}  // namespace qtr::platform::au
