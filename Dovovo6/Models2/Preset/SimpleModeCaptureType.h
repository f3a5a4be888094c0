// What a simple-mode preset captures. Stored as its raw text under the simple-mode
// parameter "type"; the raw text of each case is its name.
#pragma once

#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

enum class SimpleModeCaptureType { screenOrArea, application, audioOnly };

DOVOVO6_EXPORT std::string rawValue(SimpleModeCaptureType type);  // "screenOrArea", "application", "audioOnly"
// Exact match, letter case included; any other text is no type.
DOVOVO6_EXPORT std::optional<SimpleModeCaptureType> simpleModeCaptureTypeFromRawValue(const std::string& text);

}  // namespace dovovo
