// Coverage masks for rounded rectangles, borders and shadows, computed once on the CPU
// and shared by every compositor backend, so all backends draw the same shapes.
//
// Coverage of a pixel is clamp(0.5 - d, 0, 1), where d is the signed distance from the
// pixel centre to the rounded rectangle's edge (negative inside).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/gpu/PlatformGpuExport.h"

namespace qtr::platform {

// An 8-bit coverage image; rows top first, stride a multiple of 4.
struct QTR_PLATFORM_GPU_EXPORT CoverageMask {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> alpha;
    std::uint64_t identity = 0;  // process-unique

    std::uint8_t at(int x, int y) const { return alpha[static_cast<std::size_t>(y) * stride + x]; }
};
using CoverageMaskRef = std::shared_ptr<const CoverageMask>;

// The signed distance from (px, py) to a rounded rectangle centred at the origin with
// half sizes hw, hh and corner radius r (clamped to the smaller half size).
double roundedRectDistance(double px, double py, double hw, double hh, double r);
// clamp(0.5 - d, 0, 1).
double coverageFromDistance(double d);

// A rounded rectangle of w x h points with radius r on a grid of ceil(w) x ceil(h).
CoverageMaskRef makeRoundedRectMask(double w, double h, double r);
// The border ring inside a rounded rectangle: the outer shape less the shape inset by
// borderWidth with radius max(r - borderWidth, 0).
CoverageMaskRef makeBorderMask(double w, double h, double r, double borderWidth);
// A rounded rectangle blurred with a Gaussian of sigma = blurRadius / 2, on a grid
// padded by `shadowMargin(blurRadius)` on every side.
CoverageMaskRef makeShadowMask(double w, double h, double r, double blurRadius);
int shadowMargin(double blurRadius);
// `mask` with every value multiplied by alpha8 / 255 (rounded).
CoverageMaskRef scaleMask(const CoverageMask& mask, std::uint8_t alpha8);

// Keeps recently used masks, so each size and radius is computed once. Every operation
// may be called from any thread (the compositors' render threads share one cache):
// mutex_ guards entries_ and computed_; a mask is computed outside the lock, so two
// threads asking for the same new mask at once may both compute it.
class QTR_PLATFORM_GPU_EXPORT ShapeMaskCache {
public:
    explicit ShapeMaskCache(std::size_t capacity = 96) : capacity_(capacity) {}
    CoverageMaskRef roundedRect(double w, double h, double r);
    CoverageMaskRef border(double w, double h, double r, double borderWidth);
    CoverageMaskRef shadow(double w, double h, double r, double blurRadius);
    CoverageMaskRef scaled(const CoverageMaskRef& mask, std::uint8_t alpha8);
    std::size_t size() const;
    std::uint64_t computedCount() const;

private:
    using Key = std::tuple<int, double, double, double, double, std::uint64_t>;
    template <typename Make>
    CoverageMaskRef lookup(const Key& key, Make make);

    std::size_t capacity_;
    mutable std::mutex mutex_;  // guards entries_ and computed_
    std::list<std::pair<Key, CoverageMaskRef>> entries_;  // most recent first
    std::uint64_t computed_ = 0;
};

}  // namespace qtr::platform
