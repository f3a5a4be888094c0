#include "QTRVideo2/Layout3/RectWithBacking.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "QTRShared2/Geometry/NumberText.h"

namespace qtr {

RectWithBacking RectWithBacking::fromPixels(layout::Rect rectInPixels, double backingScale, bool isInQuadrant4) {
    if (backingScale == 0 || !std::isfinite(backingScale)) {
        return RectWithBacking(layout::Rect::infinite(), backingScale, isInQuadrant4);
    }
    return RectWithBacking(rectInPixels.scaleBy(1.0 / backingScale), backingScale, isInQuadrant4);
}

const RectWithBacking& RectWithBacking::empty() {
    static const RectWithBacking value(layout::Rect::infinite(), 1.0, true);
    return value;
}

const RectWithBacking& RectWithBacking::zero() {
    static const RectWithBacking value(layout::Rect(0, 0, 0, 0), 1.0, true);
    return value;
}

layout::Rect RectWithBacking::rectInPixels() const { return rectInPoints.scaleBy(backingScale); }

bool RectWithBacking::isEmpty() const {
    return rectInPoints.isEmpty() || rectInPoints.isNaNOrInfinite();
}

bool operator==(const RectWithBacking& a, const RectWithBacking& b) {
    const bool aEmpty = a.rectInPoints.isEmpty();
    const bool bEmpty = b.rectInPoints.isEmpty();
    if (aEmpty && bEmpty) return true;
    return (a.rectInPoints == b.rectInPoints) && a.backingScale == b.backingScale &&
           a.isInQuadrant4 == b.isInQuadrant4;
}

std::size_t RectWithBacking::hashValue() const {
    std::size_t seed = 0;
    auto mix = [&seed](std::uint64_t bits) {
        seed ^= std::hash<std::uint64_t>{}(bits) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    auto mixDouble = [&mix](double v) {
        if (v == 0) v = 0;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        mix(bits);
    };
    mixDouble(rectInPoints.origin.x);
    mixDouble(rectInPoints.origin.y);
    mixDouble(rectInPoints.size.width);
    mixDouble(rectInPoints.size.height);
    mix(isInQuadrant4 ? 1 : 0);
    mixDouble(backingScale);
    return seed;
}

std::string RectWithBacking::description() const {
    return "RectWithBacking: pts: " + rectInPoints.descriptionWithAccuracy(0) +
           ", pixels: " + rectInPixels().descriptionWithAccuracy(0) +
           ", scale: " + stringWithFractionDigits(backingScale, 2) + ", quad4: " + (isInQuadrant4 ? "true" : "false") + ")";
}

layout::Json RectWithBacking::toJson() const {
    // The null rectangle (what a clip to disjoint bounds gives) has infinite components that
    // JSON cannot hold; (0, 0, 0, 0) is equally empty and so reads back as an equal value.
    const layout::Rect stored = rectInPoints.isNull() ? layout::Rect(0, 0, 0, 0) : rectInPoints;
    layout::Json j = layout::Json::object();
    j["rectInPoints"] = layout::rectJson(stored, "rectInPoints");
    j["isInQuadrant4"] = isInQuadrant4;
    j["backingScale"] = settings_json::finiteForWriting(backingScale, "backingScale");
    return j;
}

}  // namespace qtr
