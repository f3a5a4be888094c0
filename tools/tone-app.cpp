// A stand-in application that makes a known sound: a window of its own (a solid colour, a
// title, WM_CLASS and _NET_WM_PID like any client) and a sine played through its own
// sound-server stream. Prints "pid=<pid>", "app_id=<WM_CLASS class>" and "window=<id>",
// then lives until stdin closes, SIGTERM, or --seconds have passed. With --flash-at T the
// window is black and silent until T seconds after the start, then white with the tone
// starting at the same host time. With --flash-every P as well, it flashes instead: white
// with a beep for --flash-ms D (100) milliseconds, then black and silent, once every P
// seconds from T on, picture and sound starting at the same host time. When the sound server
// goes away and comes back, the tone plays again. With --flash-at it also prints
// "flash_host_ns=<CLOCK_MONOTONIC ns>", the host time of the first flash.
//
//   tone-app --hz F [--amplitude A] [--app-id ID] [--title TEXT] [--color RRGGBB]
//            [--geometry WxH+X+Y] [--size WxH] [--flash-at T [--flash-every P] [--flash-ms D]]
//            [--seconds S]
//
// Exit 0; 1 without an X display or a sound server; 2 for a usage error.
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/screencapture/TonePlayer.h"
#include "platform/clock/HostClock.h"
#include "tools/common/TestWindowNames.h"

namespace {
int usage(const std::string& why) {
    std::cerr << "tone-app: " << why << "\n"
              << "usage: tone-app --hz F [--amplitude A] [--app-id ID] [--title TEXT] [--color RRGGBB] "
                 "[--geometry WxH+X+Y] [--size WxH] [--flash-at T [--flash-every P] [--flash-ms D]] [--seconds S]\n";
    return 2;
}
std::int64_t monotonicNow() { return qtr::monotonicNanoseconds(); }
}  // namespace

int main(int argc, char** argv) {
    double hz = 0, amplitude = 0.5, seconds = 0, flashAt = -1, flashEvery = 0, flashMs = 100;
    std::string appID = "QtrToneApp", title = "tone app";
    std::uint32_t color = 0x8040C0;
    int w = 160, h = 120, x = 60, y = 60;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage("missing value for " + a);
        const char* v = argv[i + 1];
        char* end = nullptr;
        if (a == "--hz") {
            hz = std::strtod(v, &end);
            if (*end || !std::isfinite(hz) || hz <= 0 || hz >= 24000) return usage("bad --hz");
        } else if (a == "--amplitude") {
            amplitude = std::strtod(v, &end);
            if (*end || !std::isfinite(amplitude) || amplitude <= 0 || amplitude > 1) return usage("bad --amplitude");
        } else if (a == "--seconds") {
            seconds = std::strtod(v, &end);
            if (*end || !std::isfinite(seconds) || seconds <= 0) return usage("bad --seconds");
        } else if (a == "--app-id") {
            appID = v;
            if (appID.empty() || appID.find('\0') != std::string::npos) return usage("bad --app-id");
        } else if (a == "--title") {
            title = v;
        } else if (a == "--color") {
            color = static_cast<std::uint32_t>(std::strtoul(v, &end, 16));
            if (*end) return usage("bad --color");
        } else if (a == "--flash-at") {
            flashAt = std::strtod(v, &end);
            if (*end || !std::isfinite(flashAt) || flashAt < 0 || flashAt > 3600) return usage("bad --flash-at");
        } else if (a == "--flash-every") {
            flashEvery = std::strtod(v, &end);
            if (*end || !std::isfinite(flashEvery) || flashEvery < 0.05 || flashEvery > 3600) return usage("bad --flash-every");
        } else if (a == "--flash-ms") {
            flashMs = std::strtod(v, &end);
            if (*end || !std::isfinite(flashMs) || flashMs < 1 || flashMs > 60000) return usage("bad --flash-ms");
        } else if (a == "--size") {
            if (std::sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192) return usage("bad --size");
        } else if (a == "--geometry") {
            if (std::sscanf(v, "%dx%d+%d+%d", &w, &h, &x, &y) != 4 || w <= 0 || h <= 0) return usage("bad --geometry");
        } else {
            return usage("unknown option " + a);
        }
    }
    if (hz <= 0) return usage("--hz is required");
    if (flashEvery > 0 && flashAt < 0) return usage("--flash-every needs --flash-at");
    if (flashEvery > 0 && flashMs >= flashEvery * 1000) return usage("--flash-ms must be shorter than --flash-every");
    const std::int64_t period = static_cast<std::int64_t>(flashEvery * 1e9);
    const std::int64_t length = static_cast<std::int64_t>(flashMs * 1e6);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::cerr << "tone-app: no X display\n";
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t win = xcb_generate_id(c);
    const std::int64_t started = monotonicNow();
    const std::int64_t flashTime = flashAt >= 0 ? started + static_cast<std::int64_t>(flashAt * 1e9) : 0;
    if (flashAt >= 0) color = screen->black_pixel;
    std::uint32_t values[] = {color};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    qtr::tools::nameTestWindow(c, win, title, "tone-app", appID);
    xcb_map_window(c, win);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    qtr::platform::TonePlayer tone(hz, static_cast<float>(amplitude), title);
    if (flashTime) tone.setOnset(flashTime);
    if (period) tone.setPulses(period, length);
    try {
        tone.start();
    } catch (const std::exception& e) {
        std::cerr << "tone-app: " << e.what() << "\n";
        return 1;
    }
    std::cout << "pid=" << getpid() << "\napp_id=" << appID << "\nwindow=" << win << "\n";
    if (flashTime) std::cout << "flash_host_ns=" << flashTime << "\n";
    std::cout << std::flush;

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool flashed = flashAt < 0;
    bool white = false;
    auto paint = [&](bool on) {
        std::uint32_t pixel[] = {on ? screen->white_pixel : screen->black_pixel};
        xcb_change_window_attributes(c, win, XCB_CW_BACK_PIXEL, pixel);
        xcb_clear_area(c, 0, win, 0, 0, 0, 0);
        xcb_flush(c);
        white = on;
    };
    char buffer[64];
    pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        // Wake for the end, the flash, and twice a second to see whether the tone still plays;
        // to the nanosecond, so the picture changes when the sound does.
        std::int64_t timeout = 500'000'000;
        if (seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            timeout = std::min<std::int64_t>(timeout, left.count());
        }
        if (period) {
            // White within the first `length` of each period after the flash time.
            const std::int64_t now = monotonicNow();
            std::int64_t next = flashTime;
            if (now >= flashTime) {
                const std::int64_t into = (now - flashTime) % period;
                const bool on = into < length;
                if (on != white) paint(on);
                next = now - into + (on ? length : period);
            }
            timeout = std::min<std::int64_t>(timeout, std::max<std::int64_t>(0, next - now));
        } else if (!flashed) {
            const std::int64_t left = flashTime - monotonicNow();
            if (left <= 0) {
                std::uint32_t white[] = {screen->white_pixel};
                xcb_change_window_attributes(c, win, XCB_CW_BACK_PIXEL, white);
                xcb_clear_area(c, 0, win, 0, 0, 0, 0);
                xcb_flush(c);
                flashed = true;
                continue;
            }
            timeout = std::min<std::int64_t>(timeout, left);
        }
        // A poll may wake up to a thousandth of its timeout late: a long wait ends 2 ms early
        // and the rest is a short one, so a flash starts within microseconds of its time.
        if (timeout > 4'000'000) timeout -= 2'000'000;
        const timespec wait{static_cast<time_t>(timeout / 1'000'000'000), static_cast<long>(timeout % 1'000'000'000)};
        if (ppoll(fds, 2, &wait, nullptr) < 0) break;
        if (fds[1].revents) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) std::free(ev);
            if (xcb_connection_has_error(c)) break;
        }
        if (fds[0].revents && read(0, buffer, sizeof buffer) <= 0) break;
        if (!tone.isPlaying()) {
            // The sound server went away: play again once it is back.
            tone.stop();
            if (flashTime) tone.setOnset(flashTime);
            if (period) tone.setPulses(period, length);
            try {
                tone.start();
            } catch (const std::exception&) {
            }
        }
    }
    tone.stop();
    xcb_destroy_window(c, win);
    xcb_flush(c);
    xcb_disconnect(c);
    return 0;
}
