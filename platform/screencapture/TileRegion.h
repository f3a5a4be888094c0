// What changed of a picture, kept in tiles: the record a capture stream keeps per buffer of
// what to read again, and of what changed since the frame it delivered last.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/screencapture/PixelComposing.h"

namespace qtr::platform::pixels {

// The changed areas of a picture in tiles of 64x64 pixels, or all of it.
class TileRegion {
public:
    static constexpr int tile = 64;
    // Sized for a picture, all of it changed.
    void resize(int width, int height);
    bool whole() const { return whole_; }
    void addWhole() { whole_ = true; }
    void add(const PixelRect& rect);
    void clear();
    // Drops the tiles that lie wholly inside one of the rectangles.
    void removeInside(const std::vector<PixelRect>& rects);
    // The changed tiles as rectangles that do not overlap: runs along each row of tiles,
    // each joined to the run above it when both span the same columns.
    std::vector<PixelRect> rects() const;

private:
    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::vector<std::uint8_t> tiles_;
    bool whole_ = true;
};

}  // namespace qtr::platform::pixels
