#include "platform/media/FrameConverter.h"

#include <algorithm>
#include <system_error>
#include <cstring>

#include <libyuv.h>

#include "platform/media/VectorClones.h"
#include "platform/media/YUVRows.h"

namespace qtr::platform {
namespace {

using namespace bt709;

// 10-bit: the same matrices with two more bits of result.
inline std::uint16_t luma10(int r, int g, int b) { return static_cast<std::uint16_t>(((kYR * r + kYG * g + kYB * b + 8192) >> 14) + 64); }
inline std::uint16_t cb10(int r, int g, int b, int shift) {
    return static_cast<std::uint16_t>(((kUR * r + kUG * g + kUB * b + (8192 << shift)) >> (14 + shift)) + 512);
}
inline std::uint16_t cr10(int r, int g, int b, int shift) {
    return static_cast<std::uint16_t>(((kVR * r + kVG * g + kVB * b + (8192 << shift)) >> (14 + shift)) + 512);
}

QTR_VECTOR_CLONES
void rows422p10(const std::uint8_t* bgra, std::size_t stride, const PlanarImage& dst, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* s = bgra + stride * static_cast<std::size_t>(y);
        auto* l = reinterpret_cast<std::uint16_t*>(dst.planes[0] + static_cast<std::size_t>(dst.strides[0]) * y);
        auto* u = reinterpret_cast<std::uint16_t*>(dst.planes[1] + static_cast<std::size_t>(dst.strides[1]) * y);
        auto* v = reinterpret_cast<std::uint16_t*>(dst.planes[2] + static_cast<std::size_t>(dst.strides[2]) * y);
        for (int x = 0; x < dst.width; x += 2) {
            const std::uint8_t* a = s + x * 4;
            l[x] = luma10(a[2], a[1], a[0]);
            l[x + 1] = luma10(a[6], a[5], a[4]);
            const int r = a[2] + a[6], g = a[1] + a[5], b = a[0] + a[4];
            u[x / 2] = cb10(r, g, b, 1);
            v[x / 2] = cr10(r, g, b, 1);
        }
    }
}

// The source is premultiplied; ProRes 4444 carries straight alpha.
inline int unpremultiply(int c, int a) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); }

void rows444a10(const std::uint8_t* bgra, std::size_t stride, const PlanarImage& dst, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* s = bgra + stride * static_cast<std::size_t>(y);
        std::uint16_t* p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = reinterpret_cast<std::uint16_t*>(dst.planes[i] + static_cast<std::size_t>(dst.strides[i]) * y);
        for (int x = 0; x < dst.width; ++x) {
            const std::uint8_t* a = s + x * 4;
            const int alpha = a[3];
            int r = a[2], g = a[1], b = a[0];
            if (alpha != 255) r = unpremultiply(r, alpha), g = unpremultiply(g, alpha), b = unpremultiply(b, alpha);
            p[0][x] = luma10(r, g, b);
            p[1][x] = cb10(r, g, b, 0);
            p[2][x] = cr10(r, g, b, 0);
            p[3][x] = static_cast<std::uint16_t>((alpha * 1023 + 127) / 255);
        }
    }
}

}  // namespace

RowWorkers::RowWorkers(int threads) {
    // A worker that cannot be had (no room for its thread) leaves the rows to those made so
    // far, the calling thread at least: a conversion is slower, never refused.
    for (int i = 1; i < std::max(1, threads); ++i) {
        try {
            workers_.emplace_back([this, i] { workerLoop(i); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

RowWorkers::~RowWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void RowWorkers::run(int rows, int granularity, const std::function<void(int, int)>& work) {
    const int n = threadCount();
    const int units = (rows + granularity - 1) / granularity;
    std::vector<std::pair<int, int>> slices(n);
    for (int i = 0; i < n; ++i) {
        const int begin = std::min(rows, units * i / n * granularity);
        const int end = std::min(rows, units * (i + 1) / n * granularity);
        slices[i] = {begin, end};
    }
    {
        std::lock_guard lock(mutex_);
        work_ = &work;
        slices_ = slices;
        pending_ = n - 1;
        ++generation_;
    }
    wake_.notify_all();
    if (slices[0].first < slices[0].second) work(slices[0].first, slices[0].second);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    work_ = nullptr;
}

void RowWorkers::workerLoop(int index) {
    std::uint64_t seen = 0;
    for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        const auto slice = slices_[index];
        const auto* work = work_;
        lock.unlock();
        if (slice.first < slice.second) (*work)(slice.first, slice.second);
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}

FrameConverter::FrameConverter(int threads) : workers_(threads) {}

void FrameConverter::convert(const std::uint8_t* bgra, std::size_t stride, YUVLayout layout, const PlanarImage& dst) {
    convertRows(bgra, stride, layout, dst, {RowBand{0, dst.height}});
}

void FrameConverter::convertRows(const std::uint8_t* bgra, std::size_t stride, YUVLayout layout,
                                 const PlanarImage& dst, const std::vector<RowBand>& bands) {
    // Rows [y0, y1) of the source from `bgra` on into `dst` from its first column on.
    std::function<void(const std::uint8_t*, const PlanarImage&, int, int)> rows;
    int granularity = 1;
    switch (layout) {
        case YUVLayout::yuv420p:
            granularity = 2;
            rows = [&](const std::uint8_t* from, const PlanarImage& to, int y0, int y1) {
                bgraToYuv420Rows(from, stride, to, y0, y1);
            };
            break;
        case YUVLayout::yuvj420p:
            granularity = 2;
            rows = [&](const std::uint8_t* from, const PlanarImage& to, int y0, int y1) {
                libyuv::ARGBToJ420(from + stride * static_cast<std::size_t>(y0), static_cast<int>(stride),
                                   to.planes[0] + static_cast<std::size_t>(to.strides[0]) * y0, to.strides[0],
                                   to.planes[1] + static_cast<std::size_t>(to.strides[1]) * (y0 / 2), to.strides[1],
                                   to.planes[2] + static_cast<std::size_t>(to.strides[2]) * (y0 / 2), to.strides[2],
                                   to.width, y1 - y0);
            };
            break;
        case YUVLayout::yuv422p10:
            rows = [&](const std::uint8_t* from, const PlanarImage& to, int y0, int y1) { rows422p10(from, stride, to, y0, y1); };
            break;
        case YUVLayout::yuva444p10:
            rows = [&](const std::uint8_t* from, const PlanarImage& to, int y0, int y1) { rows444a10(from, stride, to, y0, y1); };
            break;
    }
    // Each band's columns: the source and the planes from its first (even) column on.
    const int sampleBytes = layout == YUVLayout::yuv422p10 || layout == YUVLayout::yuva444p10 ? 2 : 1;
    const int chromaShift = layout == YUVLayout::yuva444p10 ? 0 : 1;
    std::vector<std::pair<const std::uint8_t*, PlanarImage>> parts;
    parts.reserve(bands.size());
    for (const auto& band : bands) {
        const int left = std::clamp(band.left, 0, dst.width) & ~1;
        const int right = std::max(left, std::min(dst.width, (std::min(band.right, dst.width) + 1) & ~1));
        PlanarImage part = dst;
        part.width = right - left;
        for (int p = 0; p < 4; ++p) {
            if (!part.planes[p]) continue;
            const int column = p == 1 || p == 2 ? left >> chromaShift : left;
            part.planes[p] += static_cast<std::size_t>(column) * sampleBytes;
        }
        parts.emplace_back(bgra + static_cast<std::size_t>(left) * 4, part);
    }
    // The bands laid end to end: the workers split that run of rows, and each slice is
    // mapped back onto the bands it covers. Every band but the last has an even length
    // (of the 4:2:0 layouts), so an even position in the run is an even picture row.
    int total = 0;
    for (const auto& band : bands) total += std::max(0, band.end - band.begin);
    if (total == 0) return;
    workers_.run(total, granularity, [&](int from, int to) {
        int offset = 0;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const auto& band = bands[i];
            const int length = std::max(0, band.end - band.begin);
            const int begin = std::max(from, offset), end = std::min(to, offset + length);
            if (begin < end && parts[i].second.width > 0)
                rows(parts[i].first, parts[i].second, band.begin + begin - offset, band.begin + end - offset);
            offset += length;
            if (offset >= to) break;
        }
    });
}

void FrameConverter::scaleAspectFit(const std::uint8_t* src, std::size_t srcStride, int srcWidth, int srcHeight,
                                    std::uint8_t* dst, std::size_t dstStride, int dstWidth, int dstHeight) {
    const double scale = std::min(static_cast<double>(dstWidth) / srcWidth, static_cast<double>(dstHeight) / srcHeight);
    const int w = std::clamp(static_cast<int>(srcWidth * scale + 0.5), 1, dstWidth);
    const int h = std::clamp(static_cast<int>(srcHeight * scale + 0.5), 1, dstHeight);
    const int x = (dstWidth - w) / 2, y = (dstHeight - h) / 2;
    if (w != dstWidth || h != dstHeight) {
        for (int row = 0; row < dstHeight; ++row) {
            std::uint32_t* line = reinterpret_cast<std::uint32_t*>(dst + dstStride * static_cast<std::size_t>(row));
            std::fill(line, line + dstWidth, 0xFF000000u);  // opaque black
        }
    }
    libyuv::ARGBScale(src, static_cast<int>(srcStride), srcWidth, srcHeight,
                      dst + dstStride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 4,
                      static_cast<int>(dstStride), w, h, libyuv::kFilterBilinear);
}

}  // namespace qtr::platform
