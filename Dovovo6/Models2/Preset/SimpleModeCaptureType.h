// What a simple-mode preset captures. Stored as its raw text under the simple-mode
// parameter "type"; the raw text of each case is its name.
#pragma once

#include <optional>
#include <string>

namespace dovovo {

enum class SimpleModeCaptureType { screenOrArea, application, audioOnly };

std::string rawValue(SimpleModeCaptureType type);  // "screenOrArea", "application", "audioOnly"
// Exact match, letter case included; any other text is no type.
std::optional<SimpleModeCaptureType> simpleModeCaptureTypeFromRawValue(const std::string& text);

}  // namespace dovovo
