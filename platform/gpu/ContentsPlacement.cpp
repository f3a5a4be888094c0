#include "platform/gpu/ContentsPlacement.h"

#include <algorithm>

namespace qtr::platform {

Rect contentsDestination(const Rect& b, Size c, ContentsGravity gravity) {
    const double bx = b.minX(), by = b.minY(), bw = b.width(), bh = b.height();
    const double cw = std::abs(c.width), ch = std::abs(c.height);
    auto centred = [&](double w, double h) { return Rect(bx + (bw - w) / 2, by + (bh - h) / 2, w, h); };
    switch (gravity) {
    case ContentsGravity::resize:
        return Rect(bx, by, bw, bh);
    case ContentsGravity::resizeAspect:
    case ContentsGravity::resizeAspectFill: {
        if (cw <= 0 || ch <= 0) return Rect(bx, by, bw, bh);
        const double sx = bw / cw, sy = bh / ch;
        const double s = gravity == ContentsGravity::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        return centred(cw * s, ch * s);
    }
    case ContentsGravity::center: return centred(cw, ch);
    case ContentsGravity::top: return Rect(bx + (bw - cw) / 2, by + bh - ch, cw, ch);
    case ContentsGravity::bottom: return Rect(bx + (bw - cw) / 2, by, cw, ch);
    case ContentsGravity::left: return Rect(bx, by + (bh - ch) / 2, cw, ch);
    case ContentsGravity::right: return Rect(bx + bw - cw, by + (bh - ch) / 2, cw, ch);
    case ContentsGravity::topLeft: return Rect(bx, by + bh - ch, cw, ch);
    case ContentsGravity::topRight: return Rect(bx + bw - cw, by + bh - ch, cw, ch);
    case ContentsGravity::bottomLeft: return Rect(bx, by, cw, ch);
    case ContentsGravity::bottomRight: return Rect(bx + bw - cw, by, cw, ch);
    }
    return Rect(bx, by, bw, bh);
}

Rect contentsRectToPixels(const Rect& r, int width, int height) {
    const double x = r.minX() * width, w = r.width() * width;
    const double h = r.height() * height;
    const double top = (1.0 - r.maxY()) * height;  // y up -> rows top first
    return Rect(x, top, w, h);
}

}  // namespace qtr::platform
