// The PipeWire road of the display stream beside its X11 road (display-stream.cpp), on the
// same size: a 1920x1080 BGRx screen-cast stream with damage metadata from a producer in a
// child process, on a PipeWire daemon of the benchmark's own, read by PipeWireStream (the
// consumer a Wayland session's display layers use). Frames per second that reach the
// consumer and this process's CPU time per frame (the consumer's loop, its one copy into a
// pooled buffer and its delivery thread; the producer and the daemon run in other processes).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/screencapture/wayland/PipeWireStream.h"
#include "platform/screencapture/wayland/tests/TestPipeWire.h"

namespace {

double processCpuSecondsNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_PipeWireStream1080p(benchmark::State& state) {
    qtr::testing::PrivatePipeWire daemon;
    if (!daemon.ready()) {
        state.SkipWithError("pipewire did not start");
        return;
    }
    int nodePipe[2];
    if (pipe(nodePipe) != 0) return;
    const pid_t producer = fork();
    if (producer == 0) {
        // The producer links every consumer that shows up (no session manager runs here).
        qtr::testing::TestProducer p(daemon, {.width = 1920, .height = 1080});
        const std::uint32_t node = p.node();
        [[maybe_unused]] auto n = write(nodePipe[1], &node, sizeof node);
        for (;;)
            if (const auto consumer = p.newConsumer(); consumer != SPA_ID_INVALID) p.linkTo(consumer);
    }
    std::uint32_t node = 0;
    if (read(nodePipe[0], &node, sizeof node) != sizeof node) {
        state.SkipWithError("the producer did not start");
        return;
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::int64_t frames = 0;
    qtr::platform::PipeWireStreamOptions options;
    options.fd = daemon.connect();
    options.nodeID = node;
    options.minimumFrameInterval = qtr::platform::MediaTime(0, 1);
    qtr::platform::PipeWireStream stream(options);
    stream.setSampleHandler([&](const qtr::platform::CaptureSampleRef& sample) {
        benchmark::DoNotOptimize(sample->pixels->data());
        std::lock_guard lock(mutex);
        ++frames;
        arrived.notify_all();
    });
    stream.start();
    auto waitFrame = [&](std::int64_t n) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= n; });
    };
    if (!waitFrame(1)) state.SkipWithError("no frame came");
    const std::int64_t first = frames;
    const double cpuStart = processCpuSecondsNow();
    const auto wallStart = std::chrono::steady_clock::now();
    std::int64_t wanted = first;
    for (auto _ : state) {
        if (!waitFrame(++wanted)) {
            state.SkipWithError("the stream stalled");
            break;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = processCpuSecondsNow() - cpuStart;
    const auto stats = stream.statistics();
    stream.stop();
    kill(producer, SIGKILL);
    waitpid(producer, nullptr, 0);
    const double delivered = static_cast<double>(wanted - first);
    state.counters["fps"] = delivered / wall;
    state.counters["cpu_ms_per_frame"] = delivered > 0 ? cpu * 1000.0 / delivered : 0;
    state.counters["dropped"] = static_cast<double>(stats.framesDroppedNoBuffer);
}
BENCHMARK(BM_PipeWireStream1080p)->Iterations(240)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
