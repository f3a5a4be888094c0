// Pixel work of the display stream on 32-bit BGRA rows: the pointer drawn over a picture,
// the rectangles a left-out window's place is composed in, fills, pixels made opaque.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/screencapture/PlatformScreencaptureExport.h"

namespace qtr::platform::pixels {

struct CursorImage {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::uint32_t serial = 0;
    std::vector<std::uint32_t> argb;  // premultiplied
};

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    PixelRect intersected(const PixelRect& o) const {
        const int left = std::max(x, o.x), top = std::max(y, o.y);
        const int right = std::min(x + width, o.x + o.width), bottom = std::min(y + height, o.y + o.height);
        return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
    }
    bool intersects(const PixelRect& o) const { return !intersected(o).isEmpty(); }
    PixelRect translated(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Source-over of a premultiplied ARGB cursor onto a BGRA buffer (same byte order on
// little-endian machines: 0xAARRGGBB is B, G, R, A in memory).
void drawCursor(PixelBuffer& buffer, const CursorImage& cursor, int left, int top);

// The area the rectangles cover, as rectangles that do not overlap (bands of equal top and
// bottom, joined downwards where a band continues the one above): a pixel composed twice
// would blend a translucent window over itself.
QTR_PLATFORM_SCREENCAPTURE_EXPORT std::vector<PixelRect> disjointUnion(const std::vector<PixelRect>& rects);

// The area the rectangles cover outside every one of `minus`, the same way.
QTR_PLATFORM_SCREENCAPTURE_EXPORT std::vector<PixelRect> difference(const std::vector<PixelRect>& rects,
                                                                    const std::vector<PixelRect>& minus);

// The parts of the rectangles that lie inside one of `within`, the same way.
QTR_PLATFORM_SCREENCAPTURE_EXPORT std::vector<PixelRect> intersection(const std::vector<PixelRect>& rects,
                                                                      const std::vector<PixelRect>& within);

// Sets the alpha of `count` pixels to 255, in place or on the way from `in` to `out` (which
// do not overlap): what a picture without alpha (depth 24) holds in those bytes is undefined.
QTR_PLATFORM_SCREENCAPTURE_EXPORT void makeOpaque(std::uint32_t* pixels, int count);
QTR_PLATFORM_SCREENCAPTURE_EXPORT void copyOpaque(const std::uint32_t* in, std::uint32_t* out, int count);

// Rows of 32-bit pixels, `stride` pixels apart.
void fillRect(std::uint32_t* pixels, std::size_t stride, const PixelRect& r, std::uint32_t color);

}  // namespace qtr::platform::pixels
