// Reading numbers from command-line values.
#pragma once

#include <cmath>
#include <optional>
#include <string>

namespace qtr::tools {

// The whole text as a finite number; nothing for anything else.
inline std::optional<double> number(const std::string& text) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used != text.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// The whole text as a finite number above zero (a timeout in seconds); nothing else.
inline std::optional<double> positiveNumber(const std::string& text) {
    const auto v = number(text);
    if (!v || *v <= 0) return std::nullopt;
    return v;
}

}  // namespace qtr::tools
