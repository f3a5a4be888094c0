// BGRA (premultiplied) to the planar YUV layouts the encoders take, spread over a few
// worker threads (the 8-bit 4:2:0 rows in vector code, platform/media/YUVRows.h). Matrices are
// BT.709 (limited range) except the full-range JPEG layout, which follows JFIF (BT.601).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

enum class YUVLayout {
    yuv420p,     // 8 bit 4:2:0, BT.709 limited range (H.264, HEVC)
    yuvj420p,    // 8 bit 4:2:0, full range BT.601 (Motion JPEG)
    yuv422p10,   // 10 bit 4:2:2 little endian, BT.709 limited range (ProRes 422)
    yuva444p10,  // 10 bit 4:4:4 with straight alpha, BT.709 limited range (ProRes 4444)
};

// BT.709 in fixed point (16 fraction bits), limited range: Y spans 219 codes, chroma 224.
namespace bt709 {
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
constexpr double kYScale = 219.0 / 255.0;
constexpr double kCbScale = 224.0 / 255.0 / (2 * (1 - kKb));
constexpr double kCrScale = 224.0 / 255.0 / (2 * (1 - kKr));
constexpr int fixed(double v) { return static_cast<int>(v * 65536.0 + (v >= 0 ? 0.5 : -0.5)); }
constexpr int kYR = fixed(kKr * kYScale), kYG = fixed(kKg * kYScale), kYB = fixed(kKb * kYScale);
constexpr int kUR = fixed(-kKr * kCbScale), kUG = fixed(-kKg * kCbScale), kUB = fixed((1 - kKb) * kCbScale);
constexpr int kVR = fixed((1 - kKr) * kCrScale), kVG = fixed(-kKg * kCrScale), kVB = fixed(-kKb * kCrScale);
}  // namespace bt709

// Rows [begin, end) of a picture, and of them the columns [left, right) (clamped to the
// picture; every column unless told).
struct QTR_PLATFORM_MEDIA_EXPORT RowBand {
    int begin = 0;
    int end = 0;
    int left = 0;
    int right = std::numeric_limits<int>::max();
    friend bool operator==(const RowBand&, const RowBand&) = default;
};

struct QTR_PLATFORM_MEDIA_EXPORT PlanarImage {
    std::uint8_t* planes[4] = {};
    int strides[4] = {};  // bytes
    int width = 0;
    int height = 0;
};

// Runs a range of rows on a fixed set of worker threads and the calling thread.
class QTR_PLATFORM_MEDIA_EXPORT RowWorkers {
public:
    explicit RowWorkers(int threads);
    ~RowWorkers();
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    int threadCount() const { return static_cast<int>(workers_.size()) + 1; }
    // Splits [0, rows) into slices whose starts are multiples of `granularity` and runs
    // `work(begin, end)` for each; returns when all have run.
    void run(int rows, int granularity, const std::function<void(int, int)>& work);

private:
    void workerLoop(int index);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int, int)>* work_ = nullptr;
    std::vector<std::pair<int, int>> slices_;
    std::uint64_t generation_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
};

class QTR_PLATFORM_MEDIA_EXPORT FrameConverter {
public:
    explicit FrameConverter(int threads);

    // Converts the top-left dst.width x dst.height pixels of the source. The source must
    // be at least that large; dst sizes must be even for the 4:2:2 layout. The 4:2:0 layouts'
    // chroma planes hold (width + 1) / 2 x (height + 1) / 2 samples.
    void convert(const std::uint8_t* bgra, std::size_t stride, YUVLayout layout, const PlanarImage& dst);
    // The same for the rows of `bands` alone; everything else in dst stays as it was. The
    // bands are in order, do not overlap, lie inside dst and, for the 4:2:0 layouts, begin
    // on an even row and end on one too (or at dst.height): a chroma row is made from a pair.
    // Of each band only its columns are converted, widened to even ones (a chroma sample is
    // made from a pair of columns).
    void convertRows(const std::uint8_t* bgra, std::size_t stride, YUVLayout layout, const PlanarImage& dst,
                     const std::vector<RowBand>& bands);

    // Aspect-fit scale of a BGRA picture into a BGRA destination, black bars around it.
    void scaleAspectFit(const std::uint8_t* src, std::size_t srcStride, int srcWidth, int srcHeight,
                        std::uint8_t* dst, std::size_t dstStride, int dstWidth, int dstHeight);

private:
    RowWorkers workers_;
};

}  // namespace qtr::platform
