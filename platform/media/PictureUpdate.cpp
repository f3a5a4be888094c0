#include "platform/media/PictureUpdate.h"

#include <algorithm>
#include <cmath>

namespace qtr::platform {

std::optional<std::vector<RowBand>> rowBandsCovering(const std::vector<SampleRect>& rects, int height,
                                                     YUVLayout layout) {
    const bool pairs = layout == YUVLayout::yuv420p || layout == YUVLayout::yuvj420p;
    std::vector<RowBand> bands;
    for (const auto& r : rects) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
            return std::nullopt;
        if (r.width <= 0 || r.height <= 0) continue;
        double top = std::floor(r.y), bottom = std::ceil(r.y + r.height);
        top = std::clamp(top, 0.0, static_cast<double>(height));
        bottom = std::clamp(bottom, 0.0, static_cast<double>(height));
        int begin = static_cast<int>(top), end = static_cast<int>(bottom);
        if (pairs) {
            begin &= ~1;
            end = std::min(height, (end + 1) & ~1);
        }
        if (begin < end) bands.push_back({begin, end});
    }
    std::sort(bands.begin(), bands.end(), [](const RowBand& a, const RowBand& b) { return a.begin < b.begin; });
    std::vector<RowBand> merged;
    for (const auto& band : bands) {
        if (!merged.empty() && band.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, band.end);
        else
            merged.push_back(band);
    }
    return merged;
}

void narrowToColumns(std::vector<RowBand>& bands, const std::vector<SampleRect>& rects, int width) {
    for (auto& band : bands) {
        int left = width, right = 0;
        for (const auto& r : rects) {
            if (r.width <= 0 || r.height <= 0 || std::floor(r.y) >= band.end || std::ceil(r.y + r.height) <= band.begin)
                continue;
            left = std::min(left, static_cast<int>(std::clamp(std::floor(r.x), 0.0, static_cast<double>(width))));
            right = std::max(right, static_cast<int>(std::clamp(std::ceil(r.x + r.width), 0.0, static_cast<double>(width))));
        }
        if (left < right) band.left = left, band.right = right;
    }
}

std::optional<std::vector<RowBand>> PictureUpdatePlanner::plan(const VideoSampleBuffer& sample, int width, int height,
                                                               YUVLayout layout, bool pictureKept) {
    const int sourceWidth = sample.pixels ? sample.pixels->width() : 0;
    const int sourceHeight = sample.pixels ? sample.pixels->height() : 0;
    const bool sameShape = width == width_ && height == height_ && layout == layout_ && sourceWidth == sourceWidth_ &&
                           sourceHeight == sourceHeight_;
    const bool follows = lastNumber_ != 0 && sample.pictureNumber != 0 && sample.changedSince == lastNumber_;
    const bool keyFrame = wholeEvery_ < 1 || frames_ % wholeEvery_ == 0;
    ++frames_;
    lastNumber_ = sample.pictureNumber;
    width_ = width, height_ = height, layout_ = layout;
    sourceWidth_ = sourceWidth, sourceHeight_ = sourceHeight;
    if (keyFrame || !pictureKept || !sameShape || !follows || !sample.changedRects) return std::nullopt;
    auto bands = rowBandsCovering(*sample.changedRects, height, layout);
    if (!bands) return std::nullopt;
    int rows = 0;
    for (const auto& band : *bands) rows += band.end - band.begin;
    if (rows > kWholeAbove * height) return std::nullopt;
    narrowToColumns(*bands, *sample.changedRects, width);
    return bands;
}

}  // namespace qtr::platform
