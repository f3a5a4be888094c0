// The picker's live thumbnails under load: 20 windows of 1280 × 720 that redraw all the
// time, each streamed as a picker candidate (at most 5 frames a second, fitted into
// 640 × 360) and drawn into its 320 × 180 thumbnail as the picker's cells draw it. Prints
// the CPU time per second of this process and of the X server (the server's time minus
// what it spends on the redrawing alone, measured first without thumbnails), and this
// process's resident memory at the start and the end of the run.
//   picker-thumbnails [--seconds S] [--windows N] [--rate HZ]
// Run under an X server of its own, e.g.
//   xvfb-run -s '-screen 0 1920x1080x24' build/bench/picker-thumbnails
// Goal: ours + the server's extra time at most 0.25 s per second; memory flat (< 10 MB
// growth over the run).
#include <dirent.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/WindowPicking/PickerWindowCaptureSystem.h"
#include "platform/gpu/Compositor.h"
#include "platform/layertree/LayerSnapshot.h"

using namespace qtr;

namespace {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// utime + stime of a process, in seconds; 0 when it cannot be read.
double cpuSecondsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state … cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double residentMegabytes() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The X server of $DISPLAY: an Xvfb or Xorg process whose command line names the display.
pid_t findServer() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return 0;
    std::string name = display;
    name = name.substr(0, name.find('.'));
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        std::string arg;
        for (char c : cmd) {
            if (c) arg += c;
            else { args.push_back(arg); arg.clear(); }
        }
        if (args.empty() || (args[0].find("Xvfb") == std::string::npos && args[0].find("Xorg") == std::string::npos))
            continue;
        for (const auto& a : args)
            if (a == name) found = pid;
        if (found) break;
    }
    closedir(proc);
    return found;
}

// N windows that are filled with a new colour `rate` times a second each.
class Redrawers {
public:
    Redrawers(int count, double rate) {
        connection_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        for (int i = 0; i < count; ++i) {
            xcb_window_t w = xcb_generate_id(connection_);
            const std::uint32_t mask = XCB_CW_BACK_PIXEL;
            const std::uint32_t back = 0x202020;
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, s->root, (i % 4) * 40, (i / 4) * 30, 1280, 720, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, mask, &back);
            xcb_map_window(connection_, w);
            windows_.push_back(w);
        }
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, windows_.front(), 0, nullptr);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        thread_ = std::thread([this, rate] {
            std::uint32_t colour = 0;
            const auto period = std::chrono::duration<double>(1.0 / rate);
            auto next = std::chrono::steady_clock::now();
            while (!stop_.load()) {
                for (auto w : windows_) {
                    colour += 0x030507;
                    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
                    xcb_rectangle_t r{0, 0, 1280, 720};
                    xcb_poly_fill_rectangle(connection_, w, gc_, 1, &r);
                }
                std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~Redrawers() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }
    const std::vector<xcb_window_t>& windows() const { return windows_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_gcontext_t gc_ = 0;
    std::vector<xcb_window_t> windows_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60, rate = 30;
    int count = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (a == "--windows") count = std::atoi(argv[i + 1]);
        else if (a == "--rate") rate = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: picker-thumbnails [--seconds S] [--windows N] [--rate HZ]\n");
            return 2;
        }
    }
    if (!(seconds >= 10) || count < 1 || !(rate > 0)) {
        std::fprintf(stderr, "picker-thumbnails: at least 10 seconds, one window and a positive rate\n");
        return 2;
    }
    const pid_t server = findServer();
    if (!server) {
        std::fprintf(stderr, "picker-thumbnails: no X server (Xvfb or Xorg) of DISPLAY found\n");
        return 1;
    }
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);

    Redrawers redrawers(count, rate);
    // The server's own share of the redrawing, without thumbnails.
    const double baselineWindow = 5;
    double s0 = cpuSecondsOf(server);
    std::this_thread::sleep_for(std::chrono::duration<double>(baselineWindow));
    const double serverBaseline = (cpuSecondsOf(server) - s0) / baselineWindow;

    // The candidates, streamed as the picker streams cells in view, each drawn into its
    // thumbnail at the thumbnail's size whenever a frame arrives.
    std::vector<std::shared_ptr<StreamForWindow>> candidates;
    for (std::size_t i = 0; i < redrawers.windows().size(); ++i) {
        SCWindow w;
        w.windowID = redrawers.windows()[i];
        w.title = "Window " + std::to_string(i);
        w.frame = {0, 0, 1280, 720};
        w.owningApplication = SCRunningApplication{"bench", "Bench", 0};
        candidates.push_back(std::make_shared<StreamForWindow>(PickerContentFilter::window(w), w));
    }
    const Size view = PickerWindowCaptureSystem::thumbnailViewSize();
    platform::CompositorOptions options;
    options.width = int(view.width);
    options.height = int(view.height);
    options.backend = platform::CompositorBackend::cpu;
    auto made = platform::makeCompositor(options);
    if (!made.compositor) {
        std::fprintf(stderr, "picker-thumbnails: no compositor\n");
        return 1;
    }
    auto target = platform::PixelBuffer::create(options.width, options.height);
    std::vector<rx::Cancellable> feeds;
    std::atomic<std::uint64_t> drawn{0};
    for (auto& c : candidates) {
        auto* host = &c->preview();
        feeds.push_back(c->framePublisher().sink([&, host](const std::optional<CapturedFrame>& frame) {
            if (!frame) return;
            host->updateFrame(*frame);
            platform::LayerSnapshot scene;
            scene.state.bounds = platform::Rect(0, 0, options.width, options.height);
            scene.state.position = platform::Point(options.width / 2.0, options.height / 2.0);
            scene.sublayers.push_back(platform::LayerSnapshot::capture(*host->renderLayer()));
            if (made.compositor->render(scene, target)) ++drawn;
        }));
        c->startThumbnailCapture([](std::optional<std::string> error) {
            if (error) std::fprintf(stderr, "a thumbnail did not start: %s\n", error->c_str());
        });
    }
    // Warm up, then measure.
    main->runFor(std::chrono::seconds(3));
    const double oursStart = processCpuSeconds();
    const double serverStart = cpuSecondsOf(server);
    const double rssStart = residentMegabytes();
    const std::uint64_t drawnStart = drawn.load();
    std::uint64_t shownStart = 0;
    for (auto& c : candidates) shownStart += c->framesShown();
    const auto begin = std::chrono::steady_clock::now();
    double rssPeak = rssStart;
    while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds)) {
        main->runFor(std::chrono::seconds(1));
        rssPeak = std::max(rssPeak, residentMegabytes());
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double ours = (processCpuSeconds() - oursStart) / elapsed;
    const double serverTotal = (cpuSecondsOf(server) - serverStart) / elapsed;
    const double serverExtra = std::max(0.0, serverTotal - serverBaseline);
    const double rssEnd = residentMegabytes();
    std::uint64_t shown = 0;
    for (auto& c : candidates) shown += c->framesShown();

    for (auto& c : candidates) c->cleanupStreamAndStop();
    StreamForPickable::waitForPickerQueue();
    main->runUntilIdle();
    feeds.clear();
    candidates.clear();

    // The redrawing client runs in this process too: its time is in `ours`, so the figure
    // is an upper bound of the picker's own.
    std::printf("windows=%d redraw_hz=%.0f seconds=%.0f\n", count, rate, elapsed);
    std::printf("thumbnail_fps_each=%.2f draws_per_s=%.1f\n", double(shown - shownStart) / elapsed / count,
                double(drawn.load() - drawnStart) / elapsed);
    std::printf("cpu_ours_per_s=%.3f server_per_s=%.3f server_baseline_per_s=%.3f server_extra_per_s=%.3f\n", ours,
                serverTotal, serverBaseline, serverExtra);
    std::printf("cpu_total_per_s=%.3f goal=0.25 %s\n", ours + serverExtra, ours + serverExtra <= 0.25 ? "met" : "missed");
    std::printf("rss_start_mb=%.1f rss_peak_mb=%.1f rss_end_mb=%.1f %s\n", rssStart, rssPeak, rssEnd,
                rssEnd - rssStart < 10 ? "flat" : "growing");
    setMainQueue(nullptr);
    return 0;
}
