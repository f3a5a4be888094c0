// The display stream at 1920x1080 while a 1600x900 window redraws continuously: frames
// per second that reach the consumer, and CPU time of this process per frame (the capture
// thread's reads, copies and cursor; the redrawing client's own time is left out).
// Then four scenes for 3 s each, the stream drawing no pointer: a still desktop, a 640x360
// window moving at 60 Hz, a full-screen redraw at 60 Hz, and the moving window passing beneath
// a still 1100x700 window of this process that the stream leaves out (as the application's
// own window lies over the display it records). For each, frames, the capture
// thread's CPU time per frame and per second, and the X server's (from /proc/PID/stat of the
// Xvfb serving $DISPLAY, or of $XSERVER_PID).
// Last, the two ways of reading a changed 640x360 area of the root: into a segment of its own
// size and copied into the rows of a 1920-wide buffer, or as whole 1920-wide rows straight
// into the buffer's own segment (made opaque in place).
// Run under an X server of that size, e.g. `xvfb-run -s '-screen 0 1920x1080x24' bench/display-stream`.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <xcb/xcb.h>

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"
#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/ScreenContent.h"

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

// The X server of $DISPLAY: $XSERVER_PID, else the Xvfb whose arguments name the display.
pid_t serverPid() {
    if (const char* pid = std::getenv("XSERVER_PID")) return static_cast<pid_t>(std::atoi(pid));
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    if (auto dot = display.find('.', display.find(':')); dot != std::string::npos) display.resize(dot);
    DIR* proc = opendir("/proc");
    pid_t found = 0;
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        std::stringstream split(all);
        for (std::string arg; std::getline(split, arg, '\0');) args.push_back(arg);
        if (args.empty() || args[0].find("Xvfb") == std::string::npos) continue;
        for (const auto& arg : args)
            if (arg == display) found = pid;
    }
    if (proc) closedir(proc);
    return found;
}

// User and system time of a process, in seconds.
double processCpuSecondsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::stringstream fields(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Draws one scene at 60 Hz on a connection of its own: 0 nothing, 1 a 640x360 window that
// moves, 2 a full-screen window repainted in a new colour, 3 the moving window beneath a still
// 1100x700 window named as this process's.
class SceneDrawer {
public:
    explicit SceneDrawer(int scene) {
        thread_ = std::thread([this, scene] {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const bool moving = scene == 1 || scene == 3;
            const std::uint16_t width = moving ? 640 : s->width_in_pixels, height = moving ? 360 : s->height_in_pixels;
            xcb_window_t w = xcb_generate_id(c);
            const std::uint32_t back = 0x3366AA;
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              s->root_visual, XCB_CW_BACK_PIXEL, &back);
            if (scene != 0) xcb_map_window(c, w);
            if (scene == 3) {
                const xcb_window_t still = xcb_generate_id(c);
                const std::uint32_t grey = 0xC0C0C0;
                xcb_create_window(c, XCB_COPY_FROM_PARENT, still, s->root, 410, 190, 1100, 700, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL, &grey);
                const char name[] = "_NET_WM_PID";
                auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
                const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
                if (atom) xcb_change_property(c, XCB_PROP_MODE_REPLACE, still, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
                std::free(atom);
                xcb_map_window(c, still);
            }
            xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, w, 0, nullptr);
            std::uint32_t colour = 0;
            int step = 0;
            auto next = std::chrono::steady_clock::now();
            while (!stop_.load()) {
                ++step;
                if (moving) {
                    const std::uint32_t at[] = {static_cast<std::uint32_t>((step * 8) % 1280),
                                                static_cast<std::uint32_t>((step * 4) % 720)};
                    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
                } else if (scene == 2) {
                    colour += 0x010203;
                    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
                    xcb_rectangle_t r{0, 0, width, height};
                    xcb_poly_fill_rectangle(c, w, gc, 1, &r);
                }
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                next += std::chrono::microseconds(16'667);
                std::this_thread::sleep_until(next);
            }
            xcb_disconnect(c);
        });
    }
    ~SceneDrawer() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_DisplayStreamScene(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    const pid_t server = serverPid();
    const int scene = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SceneDrawer drawer(scene);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // mapped and drawing
        qtr::platform::StreamConfiguration config;
        config.showsCursor = false;
        std::set<std::int32_t> leftOut;
        if (scene == 3) leftOut.insert(getpid());
        qtr::platform::DisplayStream stream(
            qtr::platform::CaptureFilter::display(qtr::platform::currentShareableContent().mainDisplay()->displayID,
                                                  leftOut),
            config);
        std::mutex mutex;
        std::int64_t frames = 0;
        std::optional<pthread_t> captureThread;
        stream.setSampleHandler([&](const qtr::platform::CaptureSampleRef&) {
            std::lock_guard lock(mutex);
            if (!captureThread) captureThread = pthread_self();
            ++frames;
        });
        stream.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the first frames
        std::int64_t framesStart;
        double threadStart = 0;
        {
            std::lock_guard lock(mutex);
            framesStart = frames;
            if (captureThread) threadStart = threadCpuSeconds(*captureThread);
        }
        const double serverStart = server ? processCpuSecondsOf(server) : 0;
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        double threadCpu = 0;
        std::int64_t counted;
        {
            std::lock_guard lock(mutex);
            counted = frames - framesStart;
            if (captureThread) threadCpu = threadCpuSeconds(*captureThread) - threadStart;
        }
        const double serverCpu = server ? processCpuSecondsOf(server) - serverStart : 0;
        const auto stats = stream.statistics();
        stream.stop();
        state.counters["fps"] = static_cast<double>(counted) / wall;
        state.counters["thread_ms_per_frame"] = counted ? threadCpu * 1000.0 / static_cast<double>(counted) : 0;
        state.counters["thread_ms_per_s"] = threadCpu * 1000.0 / wall;
        state.counters["server_ms_per_frame"] = counted ? serverCpu * 1000.0 / static_cast<double>(counted) : 0;
        state.counters["server_ms_per_s"] = serverCpu * 1000.0 / wall;
        state.counters["partial_share"] =
            stats.framesDelivered ? static_cast<double>(stats.partialGrabs) / static_cast<double>(stats.framesDelivered) : 0;
    }
}
BENCHMARK(BM_DisplayStreamScene)->ArgName("scene")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();


void BM_ReadChangedArea(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    const bool wholeRows = state.range(0) == 1;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = s->width_in_pixels, height = s->height_in_pixels;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    auto attach = [&](xcb_shm_seg_t& segment) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* address = shmat(id, nullptr, 0);
        segment = xcb_generate_id(c);
        xcb_shm_attach(c, segment, static_cast<std::uint32_t>(id), 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        shmctl(id, IPC_RMID, nullptr);
        return static_cast<std::uint32_t*>(address);
    };
    xcb_shm_seg_t scratchSegment = 0, bufferSegment = 0;
    std::uint32_t* scratch = attach(scratchSegment);
    std::uint32_t* buffer = attach(bufferSegment);
    const int x = 400, y = 300, w = 640, h = 360;
    const pid_t server = serverPid();
    const double serverStart = server ? processCpuSecondsOf(server) : 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        if (wholeRows) {
            std::free(xcb_shm_get_image_reply(
                c,
                xcb_shm_get_image(c, s->root, 0, y, static_cast<std::uint16_t>(width), h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                  bufferSegment, static_cast<std::uint32_t>(y * width * 4)),
                nullptr));
            for (int row = y; row < y + h; ++row)
                for (int i = 0; i < width; ++i) buffer[static_cast<std::size_t>(row) * width + i] |= 0xFF000000u;
        } else {
            std::free(xcb_shm_get_image_reply(
                c, xcb_shm_get_image(c, s->root, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, scratchSegment, 0), nullptr));
            for (int row = 0; row < h; ++row) {
                const std::uint32_t* in = scratch + static_cast<std::size_t>(row) * w;
                std::uint32_t* out = buffer + static_cast<std::size_t>(y + row) * width + x;
                for (int i = 0; i < w; ++i) out[i] = in[i] | 0xFF000000u;
            }
        }
        benchmark::DoNotOptimize(buffer[static_cast<std::size_t>(y) * width + x]);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["client_ms"] = (processCpuSeconds() - cpuStart) * 1000.0 / iterations;
    state.counters["server_ms"] = server ? (processCpuSecondsOf(server) - serverStart) * 1000.0 / iterations : 0;
    xcb_shm_detach(c, scratchSegment);
    xcb_shm_detach(c, bufferSegment);
    shmdt(scratch);
    shmdt(buffer);
    xcb_disconnect(c);
}
BENCHMARK(BM_ReadChangedArea)->ArgName("whole_rows")->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
