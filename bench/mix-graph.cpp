// CPU per second of audio for 8 inputs at 48 kHz (mono sources at mixed native rates)
// through converters and the matrix mixer into a stereo 48 kHz bus.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "QTRAudio2/Mixing/AudioUnit/AU_UnitNodes.h"
#include "QTRAudio2/Mixing/AudioUnit/QTRMatrixMixer.h"

using namespace qtr;

namespace {
constexpr double kRate = 48000;
constexpr std::uint32_t kChunk = 512;

class SineConverter final : public AU_AudioConverterBase {
public:
    SineConverter(double hz, double rate)
        : AU_AudioConverterBase(ca::AudioStreamDescription::float32(rate, 1), ca::AudioStreamDescription::float32(kRate, 1)),
          step_(2 * std::numbers::pi * hz / rate) {}
    ca::OSStatus renderCallback(std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                                ca::AudioBufferList* io) override {
        auto* p = static_cast<float*>(io->buffers[0].data);
        for (std::uint32_t i = 0; i < frames; ++i) p[i] = static_cast<float>(std::sin(step_ * static_cast<double>(n_++)));
        return 0;
    }

private:
    double step_;
    std::uint64_t n_ = 0;
};

void runGraph(benchmark::State& state, bool allAt48k) {
    const std::uint32_t inputs = 8;
    const double rates[] = {48000, 44100, 32000, 22050, 96000, 16000, 88200, 24000};
    std::vector<std::unique_ptr<SineConverter>> converters;
    for (std::uint32_t i = 0; i < inputs; ++i)
        converters.push_back(std::make_unique<SineConverter>(200.0 + 100.0 * i, allAt48k ? kRate : rates[i]));
    const auto mono = ca::AudioStreamDescription::float32(kRate, 1);
    const auto stereo = ca::AudioStreamDescription::float32(kRate, 2);
    AU_MatrixMixerBase mixer("bench");
    QTRError error;
    mixer.initializeAU(&stereo, [&](AU_MatrixMixerBase& n, QTRError* e) {
        if (!n.setNumberOfInputBuses(inputs, e)) return false;
        for (std::uint32_t b = 0; b < inputs; ++b)
            if (!n.setInputFormat(mono, b, e) || !n.mixer()->connect(converters[b]->auClassInstance(), 0, b, e)) return false;
        return true;
    }, &error);
    mixer.setInputOutputAndMasterVolume(1.0f, &error);
    for (std::uint32_t b = 0; b < inputs; ++b) {
        mixer.setVolume(b, 0, 0.1f);
        mixer.setVolume(b, 1, 0.1f);
    }
    ca::AudioBufferListStorage out(stereo, kChunk);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        out.setFrameLength(kChunk);
        if (mixer.audioUnitRender(kChunk, out.list()) != 0) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(out.list()->buffers[0].data);
        frames += kChunk;
    }
    // Seconds of audio rendered per iteration batch: report CPU seconds per audio second.
    state.counters["audio_s"] = benchmark::Counter(static_cast<double>(frames) / kRate);
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EightInputsMixedRates(benchmark::State& state) { runGraph(state, false); }
void BM_EightInputsAll48k(benchmark::State& state) { runGraph(state, true); }
}  // namespace

BENCHMARK(BM_EightInputsMixedRates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EightInputsAll48k)->Unit(benchmark::kMicrosecond);
