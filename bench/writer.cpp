// What one 1920x1080 frame costs on its way into a movie: the BGRA to YUV conversion
// alone (ours, BT.709, over a few threads; the BT.601 library routine and single-thread
// swscale for comparison), and conversion plus H.264 encoding through the movie writer at
// the default settings (quality 100, 30 fps: 12 Mbit/s), measured as process CPU time.
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "QTRVideo2/Writing/VideoWriter.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/PixelBuffer.h"

using namespace qtr;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Moving bars and a box: every frame differs, as a screen recording's would.
std::vector<platform::PixelBufferRef> movingFrames(int count) {
    std::vector<platform::PixelBufferRef> frames;
    for (int i = 0; i < count; ++i) {
        auto buffer = platform::PixelBuffer::create(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(buffer->data() + buffer->stride() * static_cast<std::size_t>(y));
            for (int x = 0; x < kWidth; ++x) {
                const int bar = ((x + i * 16) / 240) % 8;
                std::uint32_t r = (bar & 1) ? 210 : 40, g = (bar & 2) ? 210 : 40, b = (bar & 4) ? 210 : 40;
                if (x > 100 + i * 20 && x < 400 + i * 20 && y > 200 + i * 5 && y < 500 + i * 5) r = g = b = 250;
                r ^= static_cast<std::uint32_t>((x * 7 + y * 13) & 15);
                row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
            }
        }
        frames.push_back(buffer);
    }
    return frames;
}

struct YUVFrame {
    std::vector<std::uint8_t> y = std::vector<std::uint8_t>(kWidth * kHeight);
    std::vector<std::uint8_t> u = std::vector<std::uint8_t>(kWidth * kHeight / 4);
    std::vector<std::uint8_t> v = std::vector<std::uint8_t>(kWidth * kHeight / 4);
    platform::PlanarImage image() {
        platform::PlanarImage image;
        image.planes[0] = y.data();
        image.planes[1] = u.data();
        image.planes[2] = v.data();
        image.strides[0] = kWidth;
        image.strides[1] = image.strides[2] = kWidth / 2;
        image.width = kWidth;
        image.height = kHeight;
        return image;
    }
};

void BM_ConvertBT709(benchmark::State& state) {
    const auto frames = movingFrames(1);
    platform::FrameConverter converter(static_cast<int>(state.range(0)));
    YUVFrame out;
    for (auto _ : state) converter.convert(frames[0]->data(), frames[0]->stride(), platform::YUVLayout::yuv420p, out.image());
}
BENCHMARK(BM_ConvertBT709)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ConvertLibyuvBT601(benchmark::State& state) {
    const auto frames = movingFrames(1);
    YUVFrame out;
    for (auto _ : state)
        libyuv::ARGBToI420(frames[0]->data(), static_cast<int>(frames[0]->stride()), out.y.data(), kWidth, out.u.data(),
                           kWidth / 2, out.v.data(), kWidth / 2, kWidth, kHeight);
}
BENCHMARK(BM_ConvertLibyuvBT601)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ConvertSwscaleSingleThread(benchmark::State& state) {
    const auto frames = movingFrames(1);
    YUVFrame out;
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    const std::uint8_t* src[1] = {frames[0]->data()};
    const int srcStride[1] = {static_cast<int>(frames[0]->stride())};
    std::uint8_t* dst[3] = {out.y.data(), out.u.data(), out.v.data()};
    const int dstStride[3] = {kWidth, kWidth / 2, kWidth / 2};
    for (auto _ : state) sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
    sws_freeContext(sws);
}
BENCHMARK(BM_ConvertSwscaleSingleThread)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Conversion plus H.264 encoding through the writer: frames are appended as fast as the
// writer takes them; the time per iteration is CPU (all threads) per frame.
void BM_WriterH264Frame(benchmark::State& state) {
    const auto frames = movingFrames(30);
    VideoRenderSettings settings("bench", {kWidth, kHeight}, 30);
    settings.setVideoCodec(VideoCodecType::h264());
    char pattern[] = "/tmp/writer-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string path = dir + "/bench.mp4";
    auto writer = VideoWriter::create(path, settings.finalCodecType(), AudioSettingsImpl(false), settings, false,
                                      std::nullopt);
    const auto start = platform::MediaTime::hostNow();
    writer->startWriterSync(start);
    std::int64_t index = 0;
    for (auto _ : state) {
        const platform::VideoSampleBuffer sample{frames[index % frames.size()],
                                                 start + platform::MediaTime{index, 30}, {}};
        for (;;) {
            try {
                writer->appendVideoSampleBufferSync(sample);
                break;
            } catch (const VideoWriterError&) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        ++index;
    }
    syncWait(writer->finishAsync());
    state.counters["frames"] = static_cast<double>(index);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_WriterH264Frame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(300);

}  // namespace
