#include "platform/screencapture/TileRegion.h"

#include <algorithm>
#include <cstddef>

namespace qtr::platform::pixels {

void TileRegion::resize(int width, int height) {
    width_ = width;
    height_ = height;
    columns_ = (width + tile - 1) / tile;
    rows_ = (height + tile - 1) / tile;
    tiles_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
    whole_ = true;
}

void TileRegion::add(const PixelRect& rect) {
    if (whole_) return;
    const PixelRect r = rect.intersected({0, 0, width_, height_});
    if (r.isEmpty()) return;
    const int first = r.x / tile, last = (r.x + r.width - 1) / tile;
    for (int ty = r.y / tile; ty <= (r.y + r.height - 1) / tile; ++ty)
        std::fill_n(tiles_.begin() + static_cast<std::ptrdiff_t>(ty) * columns_ + first, last - first + 1, 1);
}

void TileRegion::clear() {
    whole_ = false;
    std::fill(tiles_.begin(), tiles_.end(), 0);
}

void TileRegion::removeInside(const std::vector<PixelRect>& rects) {
    if (whole_) return;
    for (const auto& rect : rects) {
        const PixelRect r = rect.intersected({0, 0, width_, height_});
        if (r.isEmpty()) continue;
        for (int ty = (r.y + tile - 1) / tile; ty < rows_ && ty * tile >= r.y; ++ty) {
            if (std::min((ty + 1) * tile, height_) > r.y + r.height) break;
            for (int tx = (r.x + tile - 1) / tile; tx < columns_; ++tx) {
                if (std::min((tx + 1) * tile, width_) > r.x + r.width) break;
                tiles_[static_cast<std::size_t>(ty) * columns_ + tx] = 0;
            }
        }
    }
}

std::vector<PixelRect> TileRegion::rects() const {
    if (whole_) return {{0, 0, width_, height_}};
    std::vector<PixelRect> out;
    std::vector<std::size_t> above, current;
    for (int ty = 0; ty < rows_; ++ty) {
        current.clear();
        const int top = ty * tile, height = std::min(top + tile, height_) - top;
        for (int tx = 0; tx < columns_;) {
            if (!tiles_[static_cast<std::size_t>(ty) * columns_ + tx]) {
                ++tx;
                continue;
            }
            const int start = tx;
            while (tx < columns_ && tiles_[static_cast<std::size_t>(ty) * columns_ + tx]) ++tx;
            const PixelRect run{start * tile, top, std::min(tx * tile, width_) - start * tile, height};
            auto joined = std::find_if(above.begin(), above.end(), [&](std::size_t i) {
                return out[i].x == run.x && out[i].width == run.width;
            });
            if (joined != above.end()) {
                out[*joined].height += run.height;
                current.push_back(*joined);
            } else {
                out.push_back(run);
                current.push_back(out.size() - 1);
            }
        }
        std::swap(above, current);
    }
    return out;
}

}  // namespace qtr::platform::pixels
