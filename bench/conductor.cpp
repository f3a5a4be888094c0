// The audio conductor's cost per second of audio: its mixer with one microphone (a 440 Hz
// tone from a null capture device) and two application sounds (tones fed into their
// ring-buffered sources every 10 ms, as a capture would), played on a null output device
// in real time, every cycle's stream output going into the conductor's buffer pool, whose
// sample buffers a consumer takes as the writer would.
//
//   conductor [--seconds S]      (default 60)
//
// Prints after S seconds (the first 2 s of warm-up not counted):
//   seconds=S audio_seconds=A    (wall time measured; audio that left the pool)
//   cpu_ms_per_audio_second=X    (the process's user+system CPU over the audio seconds)
//   pool_shortages=N             (cycles the pool had no free buffer for; goal 0)
//   goal=met|missed              (X under 30 ms and no shortage)
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Dovovo6/Audio/AU_AudioMixer+SCKitAudio.h"
#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource_Audio.h"
#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"
#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUHal.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "platform/pulse/FakeAudioHal.h"
#include "platform/pulse/NullIoBackend.h"

using namespace dovovo;

namespace {
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

class NoCapture final : public ApplicationSoundCapture {
public:
    void setSampleHandler(SampleHandler) override {}
    void start(const qtr::platform::ApplicationAudioSelection&) override {}
    void setSelection(const qtr::platform::ApplicationAudioSelection&) override {}
    void stop() override {}
    bool isRunning() const override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: conductor [--seconds S]\n");
            return 2;
        }
    }
    if (!(seconds > 0)) {
        std::fprintf(stderr, "conductor: bad --seconds\n");
        return 2;
    }
    qtr::AudioDevice::installHardware(std::make_shared<qtr::platform::FakeAudioHal>());
    auto backend = qtr::platform::io::NullBackend::make(qtr::platform::io::NullBackend::Clock::realTime);
    backend->addDevice({"bench-out", 0, {}, {}, false});
    // The tones come from one-second tables, so that making them costs next to nothing.
    auto table = [](double hz, float amplitude) {
        std::vector<float> t(48000);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / 48000.0));
        return t;
    };
    const auto micTone = table(440, 0.5f);
    const std::vector<std::vector<float>> appTones = {table(1000, 0.25f), table(1500, 0.25f)};
    std::size_t micAt = 0;
    backend->addDevice({"bench-mic", 0, {},
                        [&](float* out, std::uint32_t frames, std::uint32_t channels, const qtr::platform::io::IoTime&) {
                            for (std::uint32_t f = 0; f < frames; ++f, micAt = (micAt + 1) % micTone.size())
                                for (std::uint32_t c = 0; c < channels; ++c) out[f * channels + c] = micTone[micAt];
                        },
                        false});
    qtr::platform::io::installIoBackend(backend);
    auto output = qtr::NullAudioDevice::make("bench-out", 48000, 0, 2);
    auto mic = qtr::NullAudioDevice::make("bench-mic", 48000, 1, 0);

    ConductorEnvironment env;
    env.defaultOutputDevice = [output] { return output; };
    env.deviceForUID = [output, mic](const std::string& uid) -> qtr::AudioDevicePtr {
        return uid == "bench-out" ? qtr::AudioDevicePtr(output) : uid == "bench-mic" ? qtr::AudioDevicePtr(mic) : nullptr;
    };
    env.listenForRestarts = false;
    env.useNewSCKitAudioMethod = true;
    env.soundServerAnswers = [] { return true; };
    env.makeSharedStream = [](std::shared_ptr<qtr::ActorFactory> actors) {
        return std::make_shared<IndependentAudioStreamOwner>(
            [] { return std::make_unique<NoCapture>(); },
            [](const std::vector<std::string>&) { return std::vector<qtr::platform::CaptureApplication>{}; },
            std::move(actors));
    };
    qtr::rx::PassthroughSubject<Dovovo6AudioSettings> settings;
    auto conductor = Audio2ConductorReal::create(settings.publisher(), [](const QUuid&) { return std::nullopt; }, env);

    std::atomic<std::uint64_t> poolFrames{0}, shortages{0};
    auto pool = conductor->ablBufferPool();
    auto taken = pool->sampleBufferPublisher().sink(
        [&](const qtr::platform::AudioSampleBuffer& b) { poolFrames.fetch_add(static_cast<std::uint64_t>(b.frameCount())); });
    auto failures = pool->errors().sink([&](const qtr::ABLError& e) {
        if (e.errorCase() == qtr::ABLError::noMoreBuffersInPool) shortages.fetch_add(1);
    });

    try {
        qtr::syncWait(conductor->startAudioPreview());
        auto& mixer = *conductor->mixer();
        qtr::setAVFInputDevice(mixer, "mic", mic, qtr::MonitoringOptions::outputAndMonitored, 1.0, std::nullopt);
        std::vector<std::shared_ptr<SCKitFrameSource_Audio>> apps;
        for (int i = 0; i < 2; ++i) {
            apps.push_back(std::make_shared<SCKitFrameSource_Audio>("bench app " + std::to_string(i), QUuid::createUuid()));
            setInputFromSCKitSource(mixer, "app" + std::to_string(i), apps.back(), qtr::MonitoringOptions::outputOnly, 0.5);
        }
        std::atomic<bool> feeding{true};
        std::thread feeder([&] {
            std::vector<float> chunk(480 * 2);
            std::size_t at = 0;
            auto next = std::chrono::steady_clock::now();
            while (feeding.load()) {
                for (std::size_t i = 0; i < apps.size(); ++i) {
                    for (std::size_t f = 0; f < 480; ++f) chunk[2 * f] = chunk[2 * f + 1] = appTones[i][(at + f) % 48000];
                    apps[i]->storeBuffer(qtr::platform::AudioSampleBuffer::fromInterleaved(
                        chunk.data(), 480, 2, 48000, qtr::platform::MediaTime::hostNow()));
                }
                at = (at + 480) % 48000;
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto frames0 = poolFrames.load();
        const auto short0 = shortages.load();
        const double cpu0 = cpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double cpu = cpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double audio = static_cast<double>(poolFrames.load() - frames0) / 48000.0;
        const auto shortCount = shortages.load() - short0;
        feeding = false;
        feeder.join();
        const double perSecond = audio > 0 ? cpu * 1000.0 / audio : 0;
        std::printf("seconds=%.1f audio_seconds=%.2f\ncpu_ms_per_audio_second=%.2f\npool_shortages=%llu\ngoal=%s\n", wall,
                    audio, perSecond, static_cast<unsigned long long>(shortCount),
                    audio > 0 && perSecond < 30 && shortCount == 0 ? "met" : "missed");
        conductor->tearDownGraph();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "conductor: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    std::_Exit(0);
}
