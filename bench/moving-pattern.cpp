// Content that never stops changing, for recording benchmarks and tests: a window that
// redraws scrolling colour bars and a travelling box at a fixed rate. Prints the window
// id, then redraws until stdin closes or SIGTERM.
//   moving-pattern [--geometry WxH+X+Y] [--rate HZ]
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    int w = 0, h = 0, x = 0, y = 0;
    double rate = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--geometry") {
            if (std::sscanf(argv[i + 1], "%dx%d+%d+%d", &w, &h, &x, &y) != 4 || w <= 0 || h <= 0) return 2;
        } else if (a == "--rate") {
            rate = std::atof(argv[i + 1]);
            if (!(rate > 0 && rate <= 1000)) return 2;
        } else {
            return 2;
        }
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::cerr << "moving-pattern: no X display\n";
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (w == 0) {
        w = screen->width_in_pixels;
        h = screen->height_in_pixels;
    }
    xcb_window_t win = xcb_generate_id(c);
    std::uint32_t values[] = {0, 1};  // black background, override-redirect: placed exactly
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const char title[] = "moving pattern";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    xcb_map_window(c, win);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, win, 0, nullptr);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::cout << win << std::endl;

    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    const int bars = 16;
    const int barWidth = (w + bars - 1) / bars;
    const int box = std::max(8, h / 6);
    const auto period = std::chrono::duration<double>(1.0 / rate);
    auto next = std::chrono::steady_clock::now();
    for (std::int64_t frame = 0;; ++frame) {
        pollfd in{0, POLLIN, 0};
        if (poll(&in, 1, 0) > 0) {
            char buffer[64];
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN)) break;
        }
        if (in.revents & (POLLHUP | POLLERR)) break;
        // Bars scroll by a few pixels per frame and change colour: every row changes.
        const int shift = static_cast<int>((frame * 6) % barWidth);
        for (int b = -1; b < bars; ++b) {
            const int k = static_cast<int>((b + frame / 8 + bars) % bars);
            std::uint32_t colour = ((k & 1) ? 0xdc0000u : 0x1e0000u) | ((k & 2) ? 0xdc00u : 0x1e00u) | ((k & 4) ? 0xdcu : 0x1eu);
            colour ^= static_cast<std::uint32_t>(frame % 32) * 0x010101u;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
            xcb_rectangle_t r{static_cast<std::int16_t>(b * barWidth + shift), 0, static_cast<std::uint16_t>(barWidth),
                              static_cast<std::uint16_t>(h)};
            xcb_poly_fill_rectangle(c, win, gc, 1, &r);
        }
        std::uint32_t white = 0xffffff;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &white);
        xcb_rectangle_t r{static_cast<std::int16_t>((frame * 7) % std::max(1, w - box)),
                          static_cast<std::int16_t>((frame * 3) % std::max(1, h - box)), static_cast<std::uint16_t>(box),
                          static_cast<std::uint16_t>(box)};
        xcb_poly_fill_rectangle(c, win, gc, 1, &r);
        // A round trip: the server has drawn this frame before the next one is sent.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (xcb_connection_has_error(c)) break;
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // fell behind: no burst to catch up
        std::this_thread::sleep_until(next);
    }
    xcb_destroy_window(c, win);
    xcb_disconnect(c);
    return 0;
}
