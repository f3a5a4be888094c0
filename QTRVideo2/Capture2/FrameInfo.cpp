#include "QTRVideo2/Capture2/FrameInfo.h"

#include <functional>

#include "QTRVideo2/Layout3/LayoutGeometry.h"

namespace qtr {
namespace {

bool usable(const Rect& r) { return !r.isEmpty() && !r.isNaNOrInfinite(); }

void combine(std::size_t& seed, double value) {
    if (value == 0) value = 0;  // -0 hashes as 0
    seed ^= std::hash<double>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void combineRect(std::size_t& seed, const RectWithBacking& r) {
    combine(seed, r.rectInPoints.origin.x);
    combine(seed, r.rectInPoints.origin.y);
    combine(seed, r.rectInPoints.size.width);
    combine(seed, r.rectInPoints.size.height);
    combine(seed, r.isInQuadrant4 ? 1.0 : 0.0);
    combine(seed, r.backingScale);
}

}  // namespace

const FrameInfo& FrameInfo::empty() {
    static const FrameInfo value;
    return value;
}

FrameInfo FrameInfo::fromNativeSize(Size nativeSizeInPixels, Rect contentRectInPoints, double contentScale,
                                    double scaleFactor) {
    FrameInfo info;
    info.nativeSourceSize =
        RectWithBacking(Rect(0, 0, nativeSizeInPixels.width, nativeSizeInPixels.height).scaleBy(1.0 / scaleFactor),
                        scaleFactor, true);
    info.clipRect = RectWithBacking(contentRectInPoints, scaleFactor, true);
    info.contentScale = contentScale;
    return info;
}

Size FrameInfo::sizeInPixels() const {
    if (usable(clipRect.rectInPoints)) return clipRect.rectInPixels().size;
    return nativeSourceSize.rectInPixels().size;
}

bool FrameInfo::isClipRectEmpty() const {
    return clipRect.rectInPixels() == nativeSourceSize.rectInPixels() || !usable(clipRect.rectInPoints);
}

Rect FrameInfo::normalizedContentRect() const {
    if (!usable(clipRect.rectInPoints)) return defaultContentsRect();
    const Rect clip = clipRect.rectInPixels();
    const Rect native = nativeSourceSize.rectInPixels();
    const double W = native.size.width, H = native.size.height;
    const double x = clip.origin.x, y = clip.origin.y, w = clip.size.width, h = clip.size.height;
    if (!clipRect.isInQuadrant4) return Rect(x / W, y / H, w / W, h / H);
    return Rect(x / W, (H - y - h) / H, w / W, h / H);
}

std::size_t FrameInfo::hashValue() const {
    std::size_t seed = 0;
    combineRect(seed, nativeSourceSize);
    combineRect(seed, clipRect);
    combine(seed, contentScale);
    return seed;
}

std::string FrameInfo::description() const {
    return "ClippingInfo: native:" + nativeSourceSize.description() + ", clip: " + clipRect.description() +
           ", cs:" + layout::defaultText(contentScale);
}

layout::Json FrameInfo::toJson() const {
    layout::Json j = layout::Json::object();
    j["nativeSourceSize"] = nativeSourceSize.toJson();
    j["clipRect"] = clipRect.toJson();
    j["contentScale"] = settings_json::finiteForWriting(contentScale, "contentScale");
    return j;
}

FrameInfo FrameInfo::fromJson(const layout::Json& object) {
    if (!object.is_object()) throw layout::JsonReadError("FrameInfo: not an object");
    FrameInfo info;
    info.nativeSourceSize = RectWithBacking::fromJson(settings_json::requireKey(object, "nativeSourceSize"));
    info.clipRect = RectWithBacking::fromJson(settings_json::requireKey(object, "clipRect"));
    info.contentScale = settings_json::readFiniteNumber(object, "contentScale");
    return info;
}

}  // namespace qtr
