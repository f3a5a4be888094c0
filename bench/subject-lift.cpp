// Person masking of 1280x720 camera-like frames, in ms per frame at each quality, on one
// core (OpenCV's workers are off). Goals: fast at most 35 ms, balanced at most 120 ms.
//   build/bench/subject-lift
// Cases:
//   Following  - the usual frame: the mask grows from the previous frame's mask while the
//                person sways by a few pixels from frame to frame;
//   FirstFrame - the mask grows from a box (what happens once a person is found);
//   Nobody     - a frame without a person: the detector runs and the mask stays empty.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "platform/vision/PersonSegmentation.h"

using namespace qtr::platform;
using namespace qtr::platform::vision;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// A textured background (gradient, checks and noise) with, when `person`, a head and a
// torso in their own colours, moved right by `shift` pixels.
PixelBufferRef frame(bool person, int shift) {
    auto f = PixelBuffer::create(kWidth, kHeight);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = f->data() + y * f->stride();
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = static_cast<int>(noise >> 27) - 16;
            const int check = ((x / 24 + y / 24) % 2) ? 18 : -18;
            int b = 90 + x / 20 + check + n, g = 140 + y / 12 - check + n, r = 110 + (x + y) / 30 + n;
            if (person) {
                const double hx = (x - 640.0 - shift) / 90, hy = (y - 200.0) / 110;
                const bool head = hx * hx + hy * hy <= 1;
                const bool torso = y >= 320 && std::abs(x - 640 - shift) <= 230;
                if (head) b = 140 + n, g = 170 + n, r = 220 + n;
                if (torso) b = 150 + n, g = 60 + n, r = 40 + n;
            }
            row[x * 4] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
            row[x * 4 + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            row[x * 4 + 2] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            row[x * 4 + 3] = 255;
        }
    }
    f->markModified();
    return f;
}

const PixelRect kBox{380, 80, 520, 640};

SegmentationLevel level(const benchmark::State& state) { return static_cast<SegmentationLevel>(state.range(0)); }

void Following(benchmark::State& state) {
    const PixelBufferRef frames[2] = {frame(true, 0), frame(true, 6)};
    PersonSegmenter segmenter(level(state));
    segmenter.segment(*frames[0], {kBox});
    int i = 0;
    for (auto _ : state) {
        auto result = segmenter.segment(*frames[++i % 2]);
        benchmark::DoNotOptimize(result.mask.pixels.data());
    }
    state.counters["fraction"] = segmenter.segment(*frames[0]).mask.fraction();
}

void FirstFrame(benchmark::State& state) {
    const auto f = frame(true, 0);
    PersonSegmenter segmenter(level(state));
    for (auto _ : state) {
        segmenter.forgetPreviousMask();
        auto result = segmenter.segment(*f, {kBox});
        benchmark::DoNotOptimize(result.mask.pixels.data());
    }
}

void Nobody(benchmark::State& state) {
    const auto f = frame(false, 0);
    PersonSegmenter segmenter(level(state));
    for (auto _ : state) {
        auto result = segmenter.segment(*f);
        benchmark::DoNotOptimize(result.mask.pixels.data());
    }
}

// Arguments: the level (2 fast, 1 balanced, 0 high).
void levels(benchmark::internal::Benchmark* b) {
    b->ArgName("level")->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

}  // namespace

BENCHMARK(Following)->Apply(levels);
BENCHMARK(FirstFrame)->Apply(levels);
BENCHMARK(Nobody)->Apply(levels);
