#include "platform/media/FrameConverter.h"

#include <algorithm>
#include <cstring>

#include <libyuv.h>

namespace qtr::platform {
namespace {

// BT.709 in fixed point (16 fraction bits), limited range: Y spans 219 codes, chroma 224.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
constexpr double kYScale = 219.0 / 255.0;
constexpr double kCbScale = 224.0 / 255.0 / (2 * (1 - kKb));
constexpr double kCrScale = 224.0 / 255.0 / (2 * (1 - kKr));
constexpr int fixed(double v) { return static_cast<int>(v * 65536.0 + (v >= 0 ? 0.5 : -0.5)); }
constexpr int kYR = fixed(kKr * kYScale), kYG = fixed(kKg * kYScale), kYB = fixed(kKb * kYScale);
constexpr int kUR = fixed(-kKr * kCbScale), kUG = fixed(-kKg * kCbScale), kUB = fixed((1 - kKb) * kCbScale);
constexpr int kVR = fixed((1 - kKr) * kCrScale), kVG = fixed(-kKg * kCrScale), kVB = fixed(-kKb * kCrScale);

// 8-bit results from 8-bit RGB sums scaled by `shift` extra bits (for averaged chroma).
inline std::uint8_t luma8(int r, int g, int b) { return static_cast<std::uint8_t>(((kYR * r + kYG * g + kYB * b + 32768) >> 16) + 16); }
inline std::uint8_t cb8(int r, int g, int b, int shift) {
    return static_cast<std::uint8_t>(((kUR * r + kUG * g + kUB * b + (32768 << shift)) >> (16 + shift)) + 128);
}
inline std::uint8_t cr8(int r, int g, int b, int shift) {
    return static_cast<std::uint8_t>(((kVR * r + kVG * g + kVB * b + (32768 << shift)) >> (16 + shift)) + 128);
}
// 10-bit: the same matrices with two more bits of result.
inline std::uint16_t luma10(int r, int g, int b) { return static_cast<std::uint16_t>(((kYR * r + kYG * g + kYB * b + 8192) >> 14) + 64); }
inline std::uint16_t cb10(int r, int g, int b, int shift) {
    return static_cast<std::uint16_t>(((kUR * r + kUG * g + kUB * b + (8192 << shift)) >> (14 + shift)) + 512);
}
inline std::uint16_t cr10(int r, int g, int b, int shift) {
    return static_cast<std::uint16_t>(((kVR * r + kVG * g + kVB * b + (8192 << shift)) >> (14 + shift)) + 512);
}

// Built for AVX2 as well as the baseline; the loader picks what the processor has.
// ThreadSanitizer's runtime is not ready when the loader resolves the clones, so
// instrumented builds use the baseline alone.
#if defined(__SANITIZE_THREAD__)
#define QTR_VECTOR_CLONES __attribute__((optimize("O3")))
#else
#define QTR_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), optimize("O3")))
#endif

// Luma of one row; a plain per-pixel loop the compiler can vectorise.
QTR_VECTOR_CLONES
void lumaRow8(const std::uint8_t* __restrict s, std::uint8_t* __restrict y, int width) {
    for (int x = 0; x < width; ++x) {
        const int b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2];
        y[x] = static_cast<std::uint8_t>(((kYR * r + kYG * g + kYB * b + 32768) >> 16) + 16);
    }
}

// Chroma of two rows, from the sum of each 2x2 block.
QTR_VECTOR_CLONES
void chromaRows420(const std::uint8_t* __restrict s0, const std::uint8_t* __restrict s1, std::uint8_t* __restrict u,
                   std::uint8_t* __restrict v, int halfWidth) {
    for (int x = 0; x < halfWidth; ++x) {
        const std::uint8_t* a = s0 + 8 * x;
        const std::uint8_t* c = s1 + 8 * x;
        const int b = a[0] + a[4] + c[0] + c[4], g = a[1] + a[5] + c[1] + c[5], r = a[2] + a[6] + c[2] + c[6];
        u[x] = static_cast<std::uint8_t>(((kUR * r + kUG * g + kUB * b + (32768 << 2)) >> 18) + 128);
        v[x] = static_cast<std::uint8_t>(((kVR * r + kVG * g + kVB * b + (32768 << 2)) >> 18) + 128);
    }
}

void rows420(const std::uint8_t* bgra, std::size_t stride, const PlanarImage& dst, int y0, int y1) {
    for (int y = y0; y < y1; y += 2) {
        const std::uint8_t* s0 = bgra + stride * static_cast<std::size_t>(y);
        const std::uint8_t* s1 = s0 + stride;
        std::uint8_t* l0 = dst.planes[0] + static_cast<std::size_t>(dst.strides[0]) * y;
        lumaRow8(s0, l0, dst.width);
        lumaRow8(s1, l0 + dst.strides[0], dst.width);
        chromaRows420(s0, s1, dst.planes[1] + static_cast<std::size_t>(dst.strides[1]) * (y / 2),
                      dst.planes[2] + static_cast<std::size_t>(dst.strides[2]) * (y / 2), dst.width / 2);
    }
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
    for (int i = 1; i < std::max(1, threads); ++i) workers_.emplace_back([this, i] { workerLoop(i); });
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
    switch (layout) {
        case YUVLayout::yuv420p:
            workers_.run(dst.height, 2, [&](int y0, int y1) { rows420(bgra, stride, dst, y0, y1); });
            break;
        case YUVLayout::yuvj420p:
            workers_.run(dst.height, 2, [&](int y0, int y1) {
                libyuv::ARGBToJ420(bgra + stride * static_cast<std::size_t>(y0), static_cast<int>(stride),
                                   dst.planes[0] + static_cast<std::size_t>(dst.strides[0]) * y0, dst.strides[0],
                                   dst.planes[1] + static_cast<std::size_t>(dst.strides[1]) * (y0 / 2), dst.strides[1],
                                   dst.planes[2] + static_cast<std::size_t>(dst.strides[2]) * (y0 / 2), dst.strides[2],
                                   dst.width, y1 - y0);
            });
            break;
        case YUVLayout::yuv422p10:
            workers_.run(dst.height, 1, [&](int y0, int y1) { rows422p10(bgra, stride, dst, y0, y1); });
            break;
        case YUVLayout::yuva444p10:
            workers_.run(dst.height, 1, [&](int y0, int y1) { rows444a10(bgra, stride, dst, y0, y1); });
            break;
    }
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
