#include "platform/gpu/ShapeMasks.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qtr::platform {

namespace {
std::atomic<std::uint64_t> nextMaskIdentity{1};

std::shared_ptr<CoverageMask> blankMask(int w, int h) {
    auto mask = std::make_shared<CoverageMask>();
    mask->width = std::max(0, w);
    mask->height = std::max(0, h);
    mask->stride = (mask->width + 3) & ~3;
    mask->alpha.assign(static_cast<std::size_t>(mask->stride) * mask->height, 0);
    mask->identity = nextMaskIdentity.fetch_add(1);
    return mask;
}

int gridSize(double v) { return std::isfinite(v) && v > 0 ? static_cast<int>(std::ceil(v - 1e-9)) : 0; }

std::uint8_t toByte(double coverage) { return static_cast<std::uint8_t>(std::lround(std::clamp(coverage, 0.0, 1.0) * 255.0)); }

// Coverage of the rounded rectangle (0, 0, w, h) at the centre of grid pixel (x, y),
// rows top first (the grid's top row touches the rectangle's top edge).
double roundedCoverageAt(int x, int y, double w, double h, double r) {
    const double px = x + 0.5 - w / 2;
    const double py = y + 0.5 - h / 2;
    return coverageFromDistance(roundedRectDistance(px, py, w / 2, h / 2, r));
}
}  // namespace

double roundedRectDistance(double px, double py, double hw, double hh, double r) {
    r = std::clamp(r, 0.0, std::min(hw, hh));
    const double qx = std::abs(px) - hw + r;
    const double qy = std::abs(py) - hh + r;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double inside = std::min(std::max(qx, qy), 0.0);
    return outside + inside - r;
}

double coverageFromDistance(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

CoverageMaskRef makeRoundedRectMask(double w, double h, double r) {
    auto mask = blankMask(gridSize(w), gridSize(h));
    const int W = mask->width, H = mask->height;
    // Rows far from the corners are the same: compute the corner bands only.
    const int band = std::min(H, static_cast<int>(std::ceil(std::max(r, 0.0))) + 1);
    std::vector<std::uint8_t> middle(static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x) middle[x] = toByte(roundedCoverageAt(x, H / 2, w, h, r));
    for (int y = 0; y < H; ++y) {
        auto* row = mask->alpha.data() + static_cast<std::size_t>(y) * mask->stride;
        const bool nearEdge = y < band || y >= H - band;
        for (int x = 0; x < W; ++x) row[x] = nearEdge ? toByte(roundedCoverageAt(x, y, w, h, r)) : middle[x];
    }
    return mask;
}

CoverageMaskRef makeBorderMask(double w, double h, double r, double borderWidth) {
    auto mask = blankMask(gridSize(w), gridSize(h));
    const double bw = std::clamp(borderWidth, 0.0, std::min(w, h) / 2);
    const double innerR = std::max(r - bw, 0.0);
    for (int y = 0; y < mask->height; ++y) {
        auto* row = mask->alpha.data() + static_cast<std::size_t>(y) * mask->stride;
        for (int x = 0; x < mask->width; ++x) {
            const double px = x + 0.5 - w / 2, py = y + 0.5 - h / 2;
            const double outer = coverageFromDistance(roundedRectDistance(px, py, w / 2, h / 2, r));
            const double inner =
                coverageFromDistance(roundedRectDistance(px, py, w / 2 - bw, h / 2 - bw, innerR));
            row[x] = toByte(outer - inner);
        }
    }
    return mask;
}

int shadowMargin(double blurRadius) {
    if (!std::isfinite(blurRadius) || blurRadius <= 0) return 0;
    return static_cast<int>(std::ceil(3 * blurRadius / 2));
}

CoverageMaskRef makeShadowMask(double w, double h, double r, double blurRadius) {
    const int m = shadowMargin(blurRadius);
    const int W = gridSize(w) + 2 * m, H = gridSize(h) + 2 * m;
    std::vector<float> a(static_cast<std::size_t>(W) * H, 0.0f), b(a.size(), 0.0f);
    for (int y = m; y < H - m; ++y)
        for (int x = m; x < W - m; ++x) a[static_cast<std::size_t>(y) * W + x] = static_cast<float>(roundedCoverageAt(x - m, y - m, w, h, r));
    if (m > 0) {
        const double sigma = blurRadius / 2;
        std::vector<float> kernel(2 * m + 1);
        double sum = 0;
        for (int i = -m; i <= m; ++i) sum += kernel[i + m] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
        for (auto& k : kernel) k = static_cast<float>(k / sum);
        for (int y = 0; y < H; ++y)  // horizontal pass a -> b
            for (int x = 0; x < W; ++x) {
                float acc = 0;
                for (int i = std::max(-m, -x); i <= std::min(m, W - 1 - x); ++i) acc += kernel[i + m] * a[static_cast<std::size_t>(y) * W + x + i];
                b[static_cast<std::size_t>(y) * W + x] = acc;
            }
        for (int y = 0; y < H; ++y)  // vertical pass b -> a
            for (int x = 0; x < W; ++x) {
                float acc = 0;
                for (int i = std::max(-m, -y); i <= std::min(m, H - 1 - y); ++i) acc += kernel[i + m] * b[static_cast<std::size_t>(y + i) * W + x];
                a[static_cast<std::size_t>(y) * W + x] = acc;
            }
    }
    auto mask = blankMask(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) mask->alpha[static_cast<std::size_t>(y) * mask->stride + x] = toByte(a[static_cast<std::size_t>(y) * W + x]);
    return mask;
}

CoverageMaskRef scaleMask(const CoverageMask& source, std::uint8_t alpha8) {
    auto mask = blankMask(source.width, source.height);
    for (std::size_t i = 0; i < source.alpha.size(); ++i)
        mask->alpha[i] = static_cast<std::uint8_t>((source.alpha[i] * alpha8 + 127) / 255);
    return mask;
}

template <typename Make>
CoverageMaskRef ShapeMaskCache::lookup(const Key& key, Make make) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->first == key) {
                entries_.splice(entries_.begin(), entries_, it);
                return it->second;
            }
    }
    auto mask = make();
    std::lock_guard<std::mutex> lock(mutex_);
    ++computed_;
    entries_.emplace_front(key, mask);
    while (entries_.size() > capacity_) entries_.pop_back();
    return mask;
}

CoverageMaskRef ShapeMaskCache::roundedRect(double w, double h, double r) {
    return lookup({0, w, h, r, 0, 0}, [&] { return makeRoundedRectMask(w, h, r); });
}
CoverageMaskRef ShapeMaskCache::border(double w, double h, double r, double bw) {
    return lookup({1, w, h, r, bw, 0}, [&] { return makeBorderMask(w, h, r, bw); });
}
CoverageMaskRef ShapeMaskCache::shadow(double w, double h, double r, double blur) {
    return lookup({2, w, h, r, blur, 0}, [&] { return makeShadowMask(w, h, r, blur); });
}
CoverageMaskRef ShapeMaskCache::scaled(const CoverageMaskRef& mask, std::uint8_t alpha8) {
    if (!mask || alpha8 == 255) return mask;
    return lookup({3, 0, 0, 0, static_cast<double>(alpha8), mask->identity}, [&] { return scaleMask(*mask, alpha8); });
}
std::size_t ShapeMaskCache::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}
std::uint64_t ShapeMaskCache::computedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return computed_;
}

}  // namespace qtr::platform
