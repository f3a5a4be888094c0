// Facts that follow from a layer's type and a few parameters: its automatic name and
// whether it yields a picture or sound, is drawn, or has a source at all. The type
// application itself is InputSpecificationState::applyLayerType.
#pragma once

#include <optional>
#include <string>

#include "Dovovo6/Models/Specifications/InputSpecification.h"

namespace dovovo {

// "computedLayerName" as stored.
std::optional<std::string> computedLayerName(const InputSpecificationState& s);

}  // namespace dovovo
