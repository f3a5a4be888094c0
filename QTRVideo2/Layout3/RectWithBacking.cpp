#include "QTRVideo2/Layout3/RectWithBacking.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qtr {

RectWithBacking RectWithBacking::fromPixels(layout::Rect rectInPixels, double backingScale, bool isInQuadrant4) {
    if (backingScale == 0 || !std::isfinite(backingScale)) {
        return RectWithBacking(layout::infiniteRect(), backingScale, isInQuadrant4);
    }
    return RectWithBacking(layout::scaleBy(rectInPixels, 1.0 / backingScale), backingScale, isInQuadrant4);
}

const RectWithBacking& RectWithBacking::empty() {
    static const RectWithBacking value(layout::infiniteRect(), 1.0, true);
    return value;
}

const RectWithBacking& RectWithBacking::zero() {
    static const RectWithBacking value(layout::makeRect(0, 0, 0, 0), 1.0, true);
    return value;
}

layout::Rect RectWithBacking::rectInPixels() const { return layout::scaleBy(rectInPoints, backingScale); }

bool RectWithBacking::isEmpty() const {
    return layout::isEmpty(rectInPoints) || layout::isNaNOrInfinite(rectInPoints);
}

bool operator==(const RectWithBacking& a, const RectWithBacking& b) {
    const bool aEmpty = layout::isEmpty(a.rectInPoints);
    const bool bEmpty = layout::isEmpty(b.rectInPoints);
    if (aEmpty && bEmpty) return true;
    return layout::equalToRect(a.rectInPoints, b.rectInPoints) && a.backingScale == b.backingScale &&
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
    return "RectWithBacking: pts: " + layout::descriptionWithAccuracy(rectInPoints, 0) +
           ", pixels: " + layout::descriptionWithAccuracy(rectInPixels(), 0) +
           ", scale: " + layout::fixedText(backingScale, 2) + ", quad4: " + (isInQuadrant4 ? "true" : "false") + ")";
}

layout::Json RectWithBacking::toJson() const {
    // The null rectangle (what a clip to disjoint bounds gives) has infinite components that
    // JSON cannot hold; (0, 0, 0, 0) is equally empty and so reads back as an equal value.
    const layout::Rect stored = layout::isNull(rectInPoints) ? layout::makeRect(0, 0, 0, 0) : rectInPoints;
    layout::Json j = layout::Json::object();
    j["rectInPoints"] = layout::rectJson(stored, "rectInPoints");
    j["isInQuadrant4"] = isInQuadrant4;
    j["backingScale"] = settings_json::finiteForWriting(backingScale, "backingScale");
    return j;
}

}  // namespace qtr
