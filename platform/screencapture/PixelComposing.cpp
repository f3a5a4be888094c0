#include "platform/screencapture/PixelComposing.h"

namespace qtr::platform::pixels {

// Source-over of a premultiplied ARGB cursor onto a BGRA buffer (same byte order on
// little-endian machines: 0xAARRGGBB is B, G, R, A in memory).
void drawCursor(PixelBuffer& buffer, const CursorImage& cursor, int left, int top) {
    for (int cy = 0; cy < cursor.height; ++cy) {
        int y = top + cy;
        if (y < 0 || y >= buffer.height()) continue;
        auto* row = reinterpret_cast<std::uint32_t*>(buffer.data() + static_cast<std::size_t>(y) * buffer.stride());
        for (int cx = 0; cx < cursor.width; ++cx) {
            int x = left + cx;
            if (x < 0 || x >= buffer.width()) continue;
            std::uint32_t src = cursor.argb[static_cast<std::size_t>(cy) * cursor.width + cx];
            std::uint32_t alpha = src >> 24;
            if (alpha == 0) continue;
            std::uint32_t dst = row[x];
            std::uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::uint32_t s = (src >> shift) & 0xFF;
                std::uint32_t d = (dst >> shift) & 0xFF;
                std::uint32_t v = s + (d * (255 - alpha) + 127) / 255;
                out |= std::min<std::uint32_t>(v, 255) << shift;
            }
            row[x] = out;
        }
    }
}

std::vector<PixelRect> disjointUnion(const std::vector<PixelRect>& rects) { return difference(rects, {}); }

std::vector<PixelRect> difference(const std::vector<PixelRect>& rects, const std::vector<PixelRect>& minus) {
    std::vector<int> edges;
    for (const auto& r : rects)
        if (!r.isEmpty()) edges.insert(edges.end(), {r.y, r.y + r.height});
    for (const auto& r : minus)
        if (!r.isEmpty()) edges.insert(edges.end(), {r.y, r.y + r.height});
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // The spans of a band [top, bottom) that the rectangles cover, merged, left to right.
    const auto spansOf = [](const std::vector<PixelRect>& list, int top, int bottom) {
        std::vector<std::pair<int, int>> spans;
        for (const auto& r : list)
            if (!r.isEmpty() && r.y <= top && r.y + r.height >= bottom) spans.emplace_back(r.x, r.x + r.width);
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<int, int>> merged;
        for (const auto& span : spans) {
            if (!merged.empty() && span.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, span.second);
            else
                merged.push_back(span);
        }
        return merged;
    };
    std::vector<PixelRect> out;
    std::vector<std::size_t> above;
    for (std::size_t band = 0; band + 1 < edges.size(); ++band) {
        const int top = edges[band], bottom = edges[band + 1];
        const auto cut = spansOf(minus, top, bottom);
        std::vector<std::pair<int, int>> kept;
        for (auto [left, right] : spansOf(rects, top, bottom)) {
            for (const auto& [cutLeft, cutRight] : cut) {
                if (cutRight <= left || cutLeft >= right) continue;
                if (cutLeft > left) kept.emplace_back(left, cutLeft);
                left = std::max(left, cutRight);
                if (left >= right) break;
            }
            if (left < right) kept.emplace_back(left, right);
        }
        std::vector<std::size_t> current;
        for (const auto& [left, right] : kept) {
            auto joined = std::find_if(above.begin(), above.end(), [&](std::size_t i) {
                return out[i].x == left && out[i].x + out[i].width == right && out[i].y + out[i].height == top;
            });
            if (joined != above.end()) {
                out[*joined].height += bottom - top;
                current.push_back(*joined);
            } else {
                out.push_back({left, top, right - left, bottom - top});
                current.push_back(out.size() - 1);
            }
        }
        above = std::move(current);
    }
    return out;
}

std::vector<PixelRect> intersection(const std::vector<PixelRect>& rects, const std::vector<PixelRect>& within) {
    return difference(rects, difference(rects, within));
}

// In blocks of eight, which the compiler turns into vector code (a loop of unknown length
// it leaves scalar at this optimisation level), then the rest one by one.
void makeOpaque(std::uint32_t* pixels, int count) {
    int x = 0;
    for (; x + 8 <= count; x += 8)
        for (int i = 0; i < 8; ++i) pixels[x + i] |= 0xFF000000u;
    for (; x < count; ++x) pixels[x] |= 0xFF000000u;
}

void copyOpaque(const std::uint32_t* __restrict in, std::uint32_t* __restrict out, int count) {
    int x = 0;
    for (; x + 8 <= count; x += 8)
        for (int i = 0; i < 8; ++i) out[x + i] = in[x + i] | 0xFF000000u;
    for (; x < count; ++x) out[x] = in[x] | 0xFF000000u;
}

// Rows of 32-bit pixels, `stride` pixels apart.
void fillRect(std::uint32_t* pixels, std::size_t stride, const PixelRect& r, std::uint32_t color) {
    for (int y = r.y; y < r.y + r.height; ++y) std::fill_n(pixels + static_cast<std::size_t>(y) * stride + r.x, r.width, color);
}

}  // namespace qtr::platform::pixels
