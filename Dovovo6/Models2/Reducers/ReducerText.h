// Text forms shared by the action descriptions and reducer log lines.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo::reducertext {
// "(1920.0, 1080.0)"
inline std::string size(qtr::Size s) {
    return fmt::format("({}, {})", coding::numberText(s.width), coding::numberText(s.height));
}
inline const char* flag(bool b) { return b ? "true" : "false"; }
// ["A", "B"]
inline std::string quotedList(const std::vector<std::string>& items) {
    std::vector<std::string> quoted;
    for (const auto& i : items) quoted.push_back("\"" + i + "\"");
    return fmt::format("[{}]", fmt::join(quoted, ", "));
}
}  // namespace dovovo::reducertext
