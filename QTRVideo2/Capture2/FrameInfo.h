// The geometry of a captured frame: the whole surface and the part of it that holds the
// content, both in points with their backing scale, and the capture's content scale.
#pragma once

#include <cstddef>
#include <string>

#include "QTRVideo2/Layout3/RectWithBacking.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

struct QTR_VIDEO2_EXPORT FrameInfo {
    // The whole surface: origin (0, 0), size = pixels / scale factor, quadrant 4.
    RectWithBacking nativeSourceSize = RectWithBacking::empty();
    // The content inside the surface, points, quadrant 4 as captured.
    RectWithBacking clipRect = RectWithBacking::empty();
    double contentScale = 1.0;

    static const FrameInfo& empty();
    // The unit rectangle (0, 0, 1, 1).
    static Rect defaultContentsRect() { return Rect(0, 0, 1, 1); }

    FrameInfo() = default;
    FrameInfo(RectWithBacking nativeSourceSize, RectWithBacking clipRect, double contentScale)
        : nativeSourceSize(nativeSourceSize), clipRect(clipRect), contentScale(contentScale) {}
    // From a surface's size in pixels; nothing is checked.
    static FrameInfo fromNativeSize(Size nativeSizeInPixels, Rect contentRectInPoints, double contentScale,
                                    double scaleFactor);

    // The clip's size in pixels when it is a usable rectangle, else the native size in pixels.
    Size sizeInPixels() const;
    // The content fills the whole surface, or the clip is empty or not finite.
    bool isClipRectEmpty() const;
    // The clip as a fraction of the surface, origin at the bottom left (a layer's contents
    // rectangle); the unit rectangle when the clip is empty or not finite. Not clamped.
    Rect normalizedContentRect() const;

    friend bool operator==(const FrameInfo& a, const FrameInfo& b) {
        return a.nativeSourceSize == b.nativeSourceSize && a.clipRect == b.clipRect && a.contentScale == b.contentScale;
    }
    std::size_t hashValue() const;
    // "ClippingInfo: native:" <native> ", clip: " <clip> ", cs:" <content scale>
    std::string description() const;

    layout::Json toJson() const;
    // Requires "nativeSourceSize", "clipRect" and "contentScale"; other keys are ignored.
    // Throws layout::JsonReadError.
    static FrameInfo fromJson(const layout::Json& object);
};

template <class J>
void to_json(J& j, const FrameInfo& f) {
    j = J(f.toJson());
}
template <class J>
void from_json(const J& j, FrameInfo& f) {
    f = FrameInfo::fromJson(layout::asOrdered(j));
}

}  // namespace qtr

template <>
struct std::hash<qtr::FrameInfo> {
    std::size_t operator()(const qtr::FrameInfo& f) const { return f.hashValue(); }
};
