// The whole mixer on the hand-driven null device, the bench thread acting as the output
// device's I/O thread:
//   BM_SecondOfAudio     CPU per second of audio, 8 tone inputs at mixed rates (mono and
//                        stereo) through converters, varispeeds, the three matrix mixers and
//                        the stream output; counter io_allocations = allocations made on the
//                        I/O thread after warm-up (goal 0);
//   BM_RebuildWith8Inputs one cycle that carries out a rebuild of the graph with 8 inputs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "platform/pulse/FakeAudioHal.h"
#include "platform/pulse/NullIoBackend.h"

namespace {
thread_local bool countAllocations = false;
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (countAllocations) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace qtr;

namespace {

struct Sink final : AU_AudioMixer1Delegate {
    std::uint64_t frames = 0;
    void error(const std::string&, const std::optional<QTRError>&) override {}
    void __core_audio_streamOutput(const ca::AudioBufferList*, const ca::AudioTimeStamp&, std::uint32_t n,
                                   const AVAudioFormat&) override {
        frames += n;
    }
    void streamOutputPowerDidChange(float) override {}
};

struct Rig {
    std::shared_ptr<platform::io::NullBackend> backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::manual);
    std::shared_ptr<AU_AudioMixer> mixer;
    std::shared_ptr<CoreAudioHALOutputNode> output;
    Sink sink;

    Rig() {
        AudioDevice::installHardware(std::make_shared<platform::FakeAudioHal>());
        backend->addDevice({"bench-out", 0, {}, {}, false});
        platform::io::installIoBackend(backend);
        mixer = AU_AudioMixer::make();
        mixer->setStreamOutputDelegate(&sink);
        mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
        const double rates[] = {48000, 44100, 32000, 22050, 96000, 16000, 88200, 24000};
        for (int i = 0; i < 8; ++i) {
            mixer->setInputDevice("in" + std::to_string(i),
                                  std::make_shared<ToneGenerator>(static_cast<float>(rates[i]), 200.0f + 100 * i, false, 1 + i % 2),
                                  i % 3 ? MonitoringOptions::outputAndMonitored : MonitoringOptions::outputOnly);
            mixer->setMonitoringForDevice("in" + std::to_string(i), std::nullopt, 0.1, "bench");
        }
        output = CoreAudioHALOutputNode::make();
        QTRError error;
        output->setupOutputFormat(*AVAudioFormat::standardFormat(48000, 2), NullAudioDevice::make("bench-out", 48000, 0, 2),
                                  nullptr, &error);
        output->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0);
        output->setRenderNotificationDelegate(mixer.get());
        output->start(&error);
        backend->advance(512 * 100);  // warm-up: the rebuild, resampler start-up
    }
    ~Rig() {
        output->setRenderNotificationDelegate(nullptr);
        output->tearDown(nullptr);
        mixer->setStreamOutputDelegate(nullptr);
        platform::io::installIoBackend(nullptr);
    }
};

void BM_SecondOfAudio(benchmark::State& state) {
    Rig rig;
    allocations.store(0);
    for (auto _ : state) {
        countAllocations = true;
        rig.backend->advance(48000);
        countAllocations = false;
    }
    state.counters["io_allocations"] = static_cast<double>(allocations.load());
    state.counters["stream_frames"] = static_cast<double>(rig.sink.frames);
    state.counters["inputs"] = 8;
}
BENCHMARK(BM_SecondOfAudio)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(3.0);

void BM_RebuildWith8Inputs(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.mixer->reconnectUpstreamOfMixer();
        state.ResumeTiming();
        rig.backend->advance(512);  // the cycle whose post-render rebuilds
    }
    state.counters["rebuilds"] = static_cast<double>(rig.mixer->rebuildCount());
}
BENCHMARK(BM_RebuildWith8Inputs)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
