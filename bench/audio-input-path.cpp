// One 44.1 kHz stereo capture source end to end, in real time on the null devices: the
// buffered device input (capture I/O thread), the convertible source and the mixer (output
// I/O thread), the stream output into the buffer pool, and a subscriber that takes every
// sample buffer off the pool's thread. The microphone keeps the room of a sound-server
// source (50 ms), and the devices hand over as the audio conductor has them do:
//   BM_SecondOfAudio           nobody listens for low latency (the input is recorded, not
//                              heard in the monitor; no level shown): larger blocks
//                              (qtr::IoBlockPolicy), goal <= 10 ms;
//   BM_SecondOfAudioMonitored  the input heard in the monitor: one cycle per hand-over,
//                              goal at most the figure of single cycles below;
//   BM_SecondOfAudioSingleCycles  the first state handed over one cycle at a time, as
//                              before there were blocks (the reference).
//   one iteration = one second of audio; the time is the CPU of the whole process in that
//                      second. Counters:
//                      io_allocations   allocations on either I/O thread after the first
//                                       second (goal 0);
//                      delay_p99_ms     from the output I/O thread queueing a buffer to the
//                                       subscriber receiving its sample buffer, 99th percentile;
//                      buffers          sample buffers received while measuring;
//                      block_output, block_capture  cycles the output and the capture device
//                                       hand over per wake-up.
//                      Where the time goes, in ms of CPU per second of audio (from each
//                      thread's scheduler statistics):
//                      cpu_output_io    the output I/O thread: mixing, stream output, pool copy;
//                      cpu_capture_io   the capture I/O thread: device input into its ring;
//                      cpu_pool         the pool's thread: sample buffers and the subscriber;
//                      cpu_other        every other thread (rate control, timers, queues);
//                      wakeups          times per second a thread of the process woke up;
//                      idle_wake_floor  what a thread that does nothing but wake at the output
//                                       device's period (512 frames at 48 kHz) costs on this
//                                       machine, measured after the iterations: the price of
//                                       a wake-up, which each I/O cycle and each hand-over pays.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"
#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRAudio2/Mixing/AudioUnit/IoBlockPolicy.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRShared2/Runtime/Executor.h"
#include "platform/media/MediaTime.h"
#include "platform/pulse/FakeAudioHal.h"
#include "platform/pulse/NullIoBackend.h"

namespace {
std::atomic<bool> countAllocations{false};
std::atomic<std::uint64_t> ioAllocations{0};

// Whether this thread is one of the null devices' I/O threads (they carry that name).
bool onIoThread() {
    thread_local int known = -1;
    if (known < 0) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        known = std::strcmp(name, "null-audio-io") == 0 ? 1 : 0;
    }
    return known == 1;
}
}  // namespace

void* operator new(std::size_t size) {
    if (countAllocations.load(std::memory_order_relaxed) && onIoThread())
        ioAllocations.fetch_add(1, std::memory_order_relaxed);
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

constexpr std::size_t kStamps = 1 << 14;

// Each thread's time on a CPU (ns) and how often it blocked, from /proc.
struct ThreadTimes {
    struct Entry {
        std::string name;
        std::uint64_t runNs = 0;
        std::uint64_t switches = 0;
    };
    std::map<long, Entry> threads;

    static ThreadTimes now() {
        ThreadTimes times;
        DIR* dir = opendir("/proc/self/task");
        if (!dir) return times;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const std::string base = std::string("/proc/self/task/") + e->d_name;
            Entry entry;
            std::ifstream comm(base + "/comm"), sched(base + "/schedstat"), status(base + "/status");
            if (!std::getline(comm, entry.name) || !(sched >> entry.runNs)) continue;
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)  // it blocked, to wake again
                    entry.switches += std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
            }
            times.threads[std::strtol(e->d_name, nullptr, 10)] = entry;
        }
        closedir(dir);
        return times;
    }
};

// CPU per second of a thread that only sleeps to absolute deadlines at `periodNs`.
double idleWakeFloorMs(std::int64_t periodNs, int wakes) {
    double cpuMs = 0;
    std::thread sleeper([&] {
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        const std::int64_t begin = qtr::monotonicNanoseconds();
        for (int i = 1; i <= wakes; ++i) {
            const std::int64_t due = begin + i * periodNs;
            const timespec ts{static_cast<time_t>(due / 1000000000ll), static_cast<long>(due % 1000000000ll)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        cpuMs = ((cpu1.tv_sec - cpu0.tv_sec) * 1e9 + (cpu1.tv_nsec - cpu0.tv_nsec)) / 1e6;
    });
    sleeper.join();
    return cpuMs / (static_cast<double>(wakes) * static_cast<double>(periodNs) / 1e9);
}

// The stream output into the pool; the I/O thread notes when it queued each buffer.
struct Feeder final : AU_AudioMixer1Delegate {
    explicit Feeder(SimpleABLBufferPool& p) : pool(p) {}
    void error(const std::string&, const std::optional<QTRError>&) override {}
    void __core_audio_streamOutput(const ca::AudioBufferList* abl, const ca::AudioTimeStamp& ts, std::uint32_t,
                                   const AVAudioFormat& format) override {
        if (outputThread.load(std::memory_order_relaxed) == 0)
            outputThread.store(static_cast<long>(syscall(SYS_gettid)), std::memory_order_relaxed);
        const std::uint64_t n = queued.load(std::memory_order_relaxed);
        queuedAt[n % kStamps].store(platform::hostTimeNanoseconds(), std::memory_order_relaxed);
        pool.queueNextBuffer(abl, ts, format);
        queued.store(n + 1, std::memory_order_release);
    }
    void streamOutputPowerDidChange(float) override {}
    SimpleABLBufferPool& pool;
    std::array<std::atomic<std::int64_t>, kStamps> queuedAt{};
    std::atomic<std::uint64_t> queued{0};
    std::atomic<long> outputThread{0};  // the output I/O thread's id
};

struct Rig {
    std::shared_ptr<platform::io::NullBackend> backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::realTime);
    SimpleABLBufferPool pool{SimpleABLBufferPool::defaultABLPoolSize.load(), true};
    Feeder feeder{pool};
    std::shared_ptr<AU_AudioMixer> mixer;
    std::shared_ptr<CoreAudioHALOutputNode> output;
    rx::Cancellable subscription;
    std::uint64_t received = 0;           // the pool thread's
    std::vector<double> delaysMs;         // the pool thread's, while measuring
    std::atomic<bool> measuring{false};
    bool ok = false;

    std::uint32_t outputBlock = 1, captureBlock = 1;

    Rig(bool monitored, bool blocks) {
        AudioDevice::installHardware(std::make_shared<platform::FakeAudioHal>());
        platform::io::NullBackend::Device mic{"bench-mic", 0, {}, {}, false};
        // 1 kHz at 44.1 kHz repeats every 441 samples: a table keeps the fake device cheap.
        auto table = std::make_shared<std::vector<float>>(441);
        for (std::size_t i = 0; i < table->size(); ++i)
            (*table)[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 44100));
        std::size_t at = 0;
        mic.generator = [table, at](float* out, std::uint32_t frames, std::uint32_t channels,
                                    const platform::io::IoTime&) mutable {
            for (std::uint32_t i = 0; i < frames; ++i, at = (at + 1) % table->size())
                for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = (*table)[at];
        };
        backend->addDevice(mic);
        backend->addDevice({"bench-out", 0, {}, {}, false});
        platform::io::installIoBackend(backend);
        delaysMs.reserve(100000);
        subscription = pool.sampleBufferPublisher().sink([this](const platform::AudioSampleBuffer&) {
            const auto at = feeder.queuedAt[received % kStamps].load(std::memory_order_relaxed);
            ++received;
            if (measuring.load(std::memory_order_relaxed) && delaysMs.size() < delaysMs.capacity())
                delaysMs.push_back(static_cast<double>(platform::hostTimeNanoseconds() - at) / 1e6);
        });
        mixer = AU_AudioMixer::make();
        mixer->setStreamOutputDelegate(&feeder);
        try {
            mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
            // What the conductor asks of the devices in this state (monitoring, no level shown).
            mixer->setIoBlockQuanta(blocks ? IoBlockPolicy::blockQuanta(monitored, false) : 1);
            setAVFInputDevice(*mixer, "mic", NullAudioDevice::make("bench-mic", 44100, 2, 0, 0, 44100 / 20),
                              monitored ? MonitoringOptions::outputAndMonitored : MonitoringOptions::outputOnly, 1.0,
                              std::nullopt);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "audio-input-path: %s\n", e.what());
            return;
        }
        output = CoreAudioHALOutputNode::make();
        QTRError error;
        ok = output->setupOutputFormat(*AVAudioFormat::standardFormat(48000, 2),
                                       NullAudioDevice::make("bench-out", 48000, 0, 2), nullptr, &error) &&
             output->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0) == 0;
        if (!ok) return;
        output->setRenderNotificationDelegate(mixer.get());
        output->hal()->hal()->setBlockQuanta(mixer->ioBlockQuanta());
        ok = output->start(&error);
        outputBlock = output->hal()->hal()->blockQuanta();
        if (auto tracking = mixer->trackingFor("mic"))
            if (auto input = std::dynamic_pointer_cast<AU_DeviceInputBase>(tracking->node->source()))
                captureBlock = input->deviceBlockQuanta();
    }
    ~Rig() {
        if (output) {
            output->setRenderNotificationDelegate(nullptr);
            output->stop(nullptr);
            output->tearDown(nullptr);
        }
        pool.waitUntilPublished();
        mixer->setStreamOutputDelegate(nullptr);
        mixer.reset();
        platform::io::installIoBackend(nullptr);
    }
};

void secondOfAudio(benchmark::State& state, bool monitored, bool blocks = true) {
    Rig rig(monitored, blocks);
    if (!rig.ok) {
        state.SkipWithError("the null devices did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the first second: set-up, resampler start
    ioAllocations.store(0);
    countAllocations.store(true);
    rig.measuring.store(true);
    const auto before = rig.feeder.queued.load();
    const auto timesBefore = ThreadTimes::now();
    const auto startedAt = std::chrono::steady_clock::now();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto timesAfter = ThreadTimes::now();
    const auto queuedAfter = rig.feeder.queued.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    rig.measuring.store(false);
    countAllocations.store(false);

    double outputIo = 0, captureIo = 0, poolThread = 0, other = 0, switches = 0;
    for (const auto& [tid, after] : timesAfter.threads) {
        auto it = timesBefore.threads.find(tid);
        const double ms = static_cast<double>(after.runNs - (it != timesBefore.threads.end() ? it->second.runNs : 0)) / 1e6;
        switches += static_cast<double>(after.switches - (it != timesBefore.threads.end() ? it->second.switches : 0));
        if (tid == rig.feeder.outputThread.load()) outputIo += ms;
        else if (after.name == "null-audio-io") captureIo += ms;
        else if (after.name == "rivuzov.pool.q") poolThread += ms;
        else other += ms;
    }
    if (!timesAfter.threads.empty() && seconds > 0) {
        state.counters["cpu_output_io"] = outputIo / seconds;
        state.counters["cpu_capture_io"] = captureIo / seconds;
        state.counters["cpu_pool"] = poolThread / seconds;
        state.counters["cpu_other"] = other / seconds;
        state.counters["wakeups"] = switches / seconds;
    }
    state.counters["idle_wake_floor"] = idleWakeFloorMs(512ll * 1000000000ll / 48000, 94);
    rig.pool.waitUntilPublished();
    auto delays = rig.delaysMs;
    std::sort(delays.begin(), delays.end());
    state.counters["io_allocations"] = static_cast<double>(ioAllocations.load());
    state.counters["delay_p99_ms"] = delays.empty() ? -1 : delays[static_cast<std::size_t>(0.99 * (delays.size() - 1))];
    state.counters["buffers"] = static_cast<double>(queuedAfter - before);
    state.counters["silence_buffers"] = static_cast<double>(rig.pool.silenceBuffersQueued());
    state.counters["block_output"] = rig.outputBlock;
    state.counters["block_capture"] = rig.captureBlock;
}

void BM_SecondOfAudio(benchmark::State& state) { secondOfAudio(state, false); }
void BM_SecondOfAudioMonitored(benchmark::State& state) { secondOfAudio(state, true); }
void BM_SecondOfAudioSingleCycles(benchmark::State& state) { secondOfAudio(state, false, false); }
BENCHMARK(BM_SecondOfAudio)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_SecondOfAudioMonitored)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_SecondOfAudioSingleCycles)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);

}  // namespace
