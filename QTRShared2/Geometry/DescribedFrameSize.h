// Named video frame sizes ("Full HD" and the like) for menus, logs and size descriptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

struct QTR_SHARED2_EXPORT DescribedFrameSize {
    std::string name;
    Size size;

    // Equal names and equal widths and heights.
    friend bool operator==(const DescribedFrameSize&, const DescribedFrameSize&) = default;

    // The name, ", " and "(" width ", " height ")" in shortest decimal form with a fraction:
    // "Full HD, (1920.0, 1080.0)".
    std::string id() const;
    // The name, " - ", width "x" height with the shared formatter's current settings.
    std::string description() const;
    // The name, then the size as a size, into a fresh hasher with seed 0.
    std::int64_t hashValue() const;

    // The table, in the order that decides every lookup; built afresh on each call.
    static std::vector<DescribedFrameSize> humanReadableFrameSizes();
    static std::vector<Size> humanReadableSizes();
    // ("High Definition", 1280 by 720).
    static DescribedFrameSize defaultSize();
    // The first row whose height (as an integer) equals the argument, else the fallback, else
    // the default.
    static DescribedFrameSize sizeWithVertical(std::int64_t height,
                                               const std::optional<DescribedFrameSize>& fallback = std::nullopt);
    // The first row within 1 of the size in both width and height.
    static std::optional<DescribedFrameSize> closestTo(const Size& size);
};

// Coded form: {"name": text, "size": [width, height]}; both keys are required.
QTR_SHARED2_EXPORT void to_json(nlohmann::json& json, const DescribedFrameSize& value);
QTR_SHARED2_EXPORT void from_json(const nlohmann::json& json, DescribedFrameSize& value);

}  // namespace qtr

template <>
struct std::hash<qtr::DescribedFrameSize> {
    std::size_t operator()(const qtr::DescribedFrameSize& d) const noexcept {
        return static_cast<std::size_t>(d.hashValue());
    }
};
