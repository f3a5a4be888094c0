// What one captured 1080p frame costs on its way into the composition, per step and whole:
// the frame made from the capture sample, the rendered layer's hand-over (contents and the
// contents rectangle), and a source's publication through the layer record's frame handler
// (snapshot, crop, announcement) into the rendered layer; and the frame's BGRA to YUV 4:2:0
// conversion on one thread: the fastest rows the processor has, each vector form ("available"
// 0: the processor lacks it and runs the next one down), and the portable rows; and the
// writer's conversion of a still 1080p desktop with a 640x360 window moving over it, whole
// every frame and only the rows its producer says changed; and the writer's hand-over of a
// layer's buffer rendered alone (read in place) beside a clip of it (copied).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "QTRVideo2/Metal/MTLTextureToCMSampleBufferConverter.h"
#include "platform/media/CaptureSample.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/PictureUpdate.h"
#include "platform/media/YUVRows.h"

namespace {

using namespace dovovo;
namespace key = qtr::platform::FrameInfoKey;

qtr::platform::CaptureSampleRef sample1080p() {
    auto sample = std::make_shared<qtr::platform::CaptureSample>();
    sample->pixels = qtr::platform::PixelBuffer::create(1920, 1080);
    sample->presentationTime = qtr::platform::MediaTime::hostNow();
    sample->frameInfo[key::status] = static_cast<std::int64_t>(qtr::platform::CaptureFrameStatus::complete);
    sample->frameInfo[key::contentRect] = qtr::platform::SampleRect{0, 0, 1920, 1080};
    sample->frameInfo[key::contentScale] = 1.0;
    sample->frameInfo[key::scaleFactor] = 1.0;
    return sample;
}

qtr::CapturedFrame frame1080p() { return *qtr::CapturedFrame::fromSCKitSampleBuffer(sample1080p()); }

std::shared_ptr<v6RenderedStreamLayer> layer1080p() {
    auto layer = v6RenderedStreamLayer::make("bench", "frame-path");
    layer->setBounds(qtr::Rect(0, 0, 1920, 1080));
    layer->layoutIfNeeded();
    return layer;
}

PresetLayer displayLayer() {
    InputSpecificationState state(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen));
    state.applyDefaultCaptureParameters();
    return PresetLayer(QUuid::createUuid(), 0, "Display", false, InputSpecification(state),
                       qtr::ResponsiveLayerLayout3Transform(qtr::Size{1920, 1080}));
}

class BenchSource final : public FrameSource {
public:
    explicit BenchSource(PresetLayer layer) : FrameSource(std::move(layer)) {}
    void send(const OptionalFrame& frame) const { sendFrame(frame); }
};

void frameFromSample(benchmark::State& state) {
    const auto sample = sample1080p();
    for (auto _ : state) {
        auto frame = qtr::CapturedFrame::fromSCKitSampleBuffer(sample);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(frameFromSample)->Unit(benchmark::kMicrosecond);

void renderedLayerHandOver(benchmark::State& state) {
    auto layer = layer1080p();
    const auto frame = frame1080p();
    for (auto _ : state) layer->setCaptureFrameNoAnimation(frame, qtr::RectWithBacking::empty());
}
BENCHMARK(renderedLayerHandOver)->Unit(benchmark::kMicrosecond);

// Sample to frame, publication, the record's handler and the rendered layer: the whole path.
void sourceToRenderedLayer(benchmark::State& state) {
    const auto presetLayer = displayLayer();
    auto announced = std::make_shared<SynchronizedLayerInfo::FrameSubject>();
    auto sink = announced->sink([](const FrameReceived&) {});
    auto info = SynchronizedLayerInfo::make(0, SyncProperties(QUuid::createUuid(), presetLayer), announced, layer1080p());
    auto source = FrameSource::create<BenchSource>(presetLayer);
    info->setSource(source);
    info->listenToFrames(source);
    const auto sample = sample1080p();
    for (auto _ : state) source->send(qtr::CapturedFrame::fromSCKitSampleBuffer(sample));
    state.counters["frames_shown"] = static_cast<double>(info->frameCount());
    info->setSource(nullptr);
}
BENCHMARK(sourceToRenderedLayer)->Unit(benchmark::kMicrosecond);

// The writer's picture consumer taking a rendered 1080p picture that is a layer's buffer
// handed on alone (a display fitted to the canvas at 1:1), holding the one before as the
// writer does until the next arrives: whole (read in place, "in_place" 1) and, for the copy
// every picture cost before, clipped by one row (copied into a pooled buffer).
void writerHandOver(benchmark::State& state, bool clipped) {
    qtr::MTLTextureToCMSampleBufferConverter converter;
    const auto pixels = qtr::platform::PixelBuffer::create(1920, 1080);
    pixels->fillBGRA(40, 80, 120, 255);
    const auto texture = std::make_shared<const qtr::MetalTexture>(pixels, 1);
    const std::optional<qtr::Rect> clip = clipped ? std::optional<qtr::Rect>(qtr::Rect(0, 0, 1920, 1079)) : std::nullopt;
    qtr::platform::VideoSampleBuffer held;
    bool inPlace = false;
    for (auto _ : state) {
        auto sample = converter.convertToCMSampleBuffer(texture, {}, {}, clip);
        inPlace = std::as_const(*sample.pixels).data() == std::as_const(*pixels).data();
        held = std::move(sample);
    }
    state.counters["in_place"] = inPlace ? 1 : 0;
}
BENCHMARK_CAPTURE(writerHandOver, whole, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(writerHandOver, clip, true)->Unit(benchmark::kMicrosecond);

// A 1080p 4:2:0 picture's three planes in one block of `planes` (1920 * 1080 * 3 / 2 bytes).
qtr::platform::PlanarImage yuv420Planes1080p(std::vector<std::uint8_t>& planes) {
    qtr::platform::PlanarImage dst;
    dst.planes[0] = planes.data();
    dst.planes[1] = planes.data() + 1920 * 1080;
    dst.planes[2] = dst.planes[1] + 960 * 540;
    dst.strides[0] = 1920;
    dst.strides[1] = dst.strides[2] = 960;
    dst.width = 1920;
    dst.height = 1080;
    return dst;
}

// One 1080p frame's BGRA to 4:2:0 conversion on the calling thread alone.
void bgraToYuv420(benchmark::State& state, qtr::platform::RowKernel kernel) {
    auto source = qtr::platform::PixelBuffer::create(1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920 * 4; ++x)
            source->data()[source->stride() * static_cast<std::size_t>(y) + x] = static_cast<std::uint8_t>(x * 7 + y * 3);
    std::vector<std::uint8_t> planes(1920 * 1080 * 3 / 2);
    const auto dst = yuv420Planes1080p(planes);
    for (auto _ : state) {
        qtr::platform::bgraToYuv420Rows(source->data(), source->stride(), dst, 0, 1080, kernel);
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
    }
    state.counters["available"] = qtr::platform::rowKernelAvailable(kernel) ? 1 : 0;
}
BENCHMARK_CAPTURE(bgraToYuv420, vector, qtr::platform::RowKernel::vector)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bgraToYuv420, avx512, qtr::platform::RowKernel::avx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bgraToYuv420, avxVnni, qtr::platform::RowKernel::avxVnni)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bgraToYuv420, avx2, qtr::platform::RowKernel::avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bgraToYuv420, portable, qtr::platform::RowKernel::portable)->Unit(benchmark::kMillisecond);

// The writer's step for one frame of a still 1080p desktop over which a 640x360 window moves
// 6 pixels right and 4 down a frame: the whole picture, or the rows of the window's old and
// new place (the planner's choice, a whole picture every 60 frames as the key frames come).
void movingWindowConversion(benchmark::State& state, bool changedRowsOnly, int threads) {
    auto source = qtr::platform::PixelBuffer::create(1920, 1080);
    source->fillBGRA(40, 80, 120, 255);
    std::vector<std::uint8_t> planes(1920 * 1080 * 3 / 2);
    const auto dst = yuv420Planes1080p(planes);
    qtr::platform::FrameConverter converter(threads);
    qtr::platform::PictureUpdatePlanner planner(60);
    std::uint64_t number = 0;
    int frame = 0;
    std::int64_t partial = 0;
    for (auto _ : state) {
        const auto place = [](int f) {
            return qtr::platform::SampleRect{double(f * 6 % 1280), double(f * 4 % 720), 640, 360};
        };
        qtr::platform::VideoSampleBuffer sample{source, {}, {}};
        sample.pictureNumber = ++number;
        sample.changedSince = number - 1;
        if (changedRowsOnly) sample.changedRects = std::vector{place(frame - 1), place(frame)};
        ++frame;
        const auto bands = planner.plan(sample, 1920, 1080, qtr::platform::YUVLayout::yuv420p, true);
        if (bands) {
            ++partial;
            converter.convertRows(source->data(), source->stride(), qtr::platform::YUVLayout::yuv420p, dst, *bands);
        } else {
            converter.convert(source->data(), source->stride(), qtr::platform::YUVLayout::yuv420p, dst);
        }
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
    }
    state.counters["partial_share"] = frame ? static_cast<double>(partial) / frame : 0;
}
BENCHMARK_CAPTURE(movingWindowConversion, whole_1thread, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(movingWindowConversion, changedRows_1thread, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(movingWindowConversion, whole_4threads, false, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(movingWindowConversion, changedRows_4threads, true, 4)->Unit(benchmark::kMillisecond);

}  // namespace
