// A rectangle in points with the backing scale (pixels per point) of the surface it belongs
// to and the direction of its vertical axis. Captured frames carry their content and clip
// rectangles in it, crop rectangles are persisted in it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "QTRVideo2/Layout3/LayoutGeometry.h"
#include "QTRVideo2/Layout3/LayoutJson.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

struct QTR_VIDEO2_EXPORT RectWithBacking {
    layout::Rect rectInPoints = layout::Rect::infinite();
    // True for a downward vertical axis (origin top left, as capture surfaces); carried,
    // never converted by this type.
    bool isInQuadrant4 = false;
    double backingScale = 1.0;

    RectWithBacking() = default;
    RectWithBacking(layout::Rect rectInPoints, double backingScale, bool isInQuadrant4)
        : rectInPoints(rectInPoints), isInQuadrant4(isInQuadrant4), backingScale(backingScale) {}
    // rectInPoints = rectInPixels / backingScale (a zero scale gives the whole-surface
    // infinite rectangle rather than infinities).
    static RectWithBacking fromPixels(layout::Rect rectInPixels, double backingScale, bool isInQuadrant4);

    static const RectWithBacking& empty();  // infinite rectangle, quadrant 4, scale 1
    static const RectWithBacking& zero();   // (0, 0, 0, 0), quadrant 4, scale 1

    layout::Rect rectInPixels() const;
    // Empty for the platform, NaN or infinite, or the infinite rectangle.
    bool isEmpty() const;

    // Two empty rectangles are equal whatever their other fields.
    friend QTR_VIDEO2_EXPORT bool operator==(const RectWithBacking& a, const RectWithBacking& b);
    // Exact: two equal empty values can hash differently.
    std::size_t hashValue() const;
    std::string description() const;

    layout::Json toJson() const;  // throws layout::JsonWriteError for NaN values
    template <class J>
    static RectWithBacking fromJson(const J& object);  // throws layout::JsonReadError
};

template <class J>
RectWithBacking RectWithBacking::fromJson(const J& object) {
    const layout::Json& o = layout::asOrdered(object);
    RectWithBacking r;
    r.rectInPoints = layout::readRect(o, "rectInPoints");
    r.isInQuadrant4 = settings_json::readBool(o, "isInQuadrant4");
    r.backingScale = settings_json::readFiniteNumber(o, "backingScale");
    return r;
}

template <class J>
void to_json(J& j, const RectWithBacking& r) {
    j = J(r.toJson());
}
template <class J>
void from_json(const J& j, RectWithBacking& r) {
    r = RectWithBacking::fromJson(j);
}

}  // namespace qtr

template <>
struct std::hash<qtr::RectWithBacking> {
    std::size_t operator()(const qtr::RectWithBacking& r) const { return r.hashValue(); }
};
