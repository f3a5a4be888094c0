// The display stream at 1920x1080 while a 1600x900 window redraws continuously: frames
// per second that reach the consumer, and CPU time of this process per frame (the capture
// thread's reads, copies and cursor; the redrawing client's own time is left out).
// Run under an X server of that size, e.g. `xvfb-run -s '-screen 0 1920x1080x24' bench/display-stream`.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"

namespace {

double threadCpuSeconds(pthread_t thread) {
    clockid_t id;
    if (pthread_getcpuclockid(thread, &id) != 0) return 0;
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Repaints a large window with a new colour as fast as the server takes it.
class Redrawer {
public:
    Redrawer() {
        thread_ = std::thread([this] {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            xcb_window_t w = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 160, 90, 1600, 900, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              s->root_visual, 0, nullptr);
            xcb_map_window(c, w);
            xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, w, 0, nullptr);
            std::uint32_t colour = 0;
            while (!stop_.load()) {
                colour += 0x010203;
                xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
                xcb_rectangle_t r{0, 0, 1600, 900};
                xcb_poly_fill_rectangle(c, w, gc, 1, &r);
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            xcb_disconnect(c);
        });
    }
    ~Redrawer() {
        stop_ = true;
        thread_.join();
    }
    pthread_t handle() { return thread_.native_handle(); }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_DisplayStream1080p(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    Redrawer redrawer;
    auto system = qtr::CaptureSystem::make(false, false);
    auto display = qtr::CaptureSystem::mainDisplay();
    auto sequence = system->startAsyncStream(display);
    sequence.nextBlocking();  // the first frame: the stream is running
    std::int64_t frames = 0;
    const double cpuStart = processCpuSeconds() - threadCpuSeconds(redrawer.handle());
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto frame = sequence.nextBlocking();
        if (!frame) {
            state.SkipWithError("the stream ended");
            break;
        }
        benchmark::DoNotOptimize(frame->surface->data());
        ++frames;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = processCpuSeconds() - threadCpuSeconds(redrawer.handle()) - cpuStart;
    auto stats = system->streamStatistics();
    system->stop();
    state.counters["fps"] = static_cast<double>(frames) / wall;
    state.counters["cpu_ms_per_frame"] = frames ? cpu * 1000.0 / static_cast<double>(frames) : 0;
    if (stats) state.counters["dropped_no_buffer"] = static_cast<double>(stats->framesDroppedNoBuffer);
}
BENCHMARK(BM_DisplayStream1080p)->Iterations(240)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
