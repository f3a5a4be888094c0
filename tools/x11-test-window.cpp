// A plain X window for end-to-end tests of capture tools: a solid colour, a title, a
// WM_CLASS and the pid. Prints the window id, then lives until stdin closes or SIGTERM.
//   x11-test-window --color RRGGBB --title TEXT [--geometry WxH+X+Y] [--class NAME] [--report-clicks]
//                   [--accept-close] [--report-keys] [--desktop]
// With --report-clicks every button press on the window prints "click x=<x> y=<y>"
// (window coordinates); with --report-keys every key pressed while it has the keyboard
// prints "key <keycode>". With --accept-close the window takes part in WM_DELETE_WINDOW: a
// close asked by the window manager destroys the window and ends the program (without it
// the manager has to kill the client). With --desktop it is a desktop window of the kind
// desktops draw their wallpaper in: of the screen's depth-32 visual (alpha and all, opaque in
// its colour), typed _NET_WM_WINDOW_TYPE_DESKTOP, the whole screen unless a geometry is given.
//   x11-test-window --wallpaper
// sets a desktop wallpaper the way wallpaper setters do and ends: a pixmap of the screen's
// size in eight upright bands of equal width (colours 2060C0, C03020, 30A040, E0C020,
// 8030A0, 20B0B0, F08040, 606060 from the left), kept by the server after the program has
// gone, named by the root's _XROOTPMAP_ID and ESETROOT_PMAP_ID and made the root's
// background. Prints the pixmap id.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/common/TestWindowNames.h"

namespace {

int setWallpaper() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::cerr << "x11-test-window: no X display\n";
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24) {
        std::cerr << "x11-test-window: a wallpaper needs a screen of depth 24\n";
        return 1;
    }
    // What this connection makes outlives it.
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    const int w = screen->width_in_pixels, h = screen->height_in_pixels;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pixmap, screen->root, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const std::uint32_t bands[] = {0x2060C0, 0xC03020, 0x30A040, 0xE0C020, 0x8030A0, 0x20B0B0, 0xF08040, 0x606060};
    for (int i = 0; i < 8; ++i) {
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &bands[i]);
        const int left = w * i / 8, right = w * (i + 1) / 8;
        const xcb_rectangle_t r{static_cast<std::int16_t>(left), 0, static_cast<std::uint16_t>(right - left),
                                static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &r);
    }
    xcb_free_gc(c, gc);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
        if (!r) return 1;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, r->atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
        std::free(r);
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const bool failed = xcb_connection_has_error(c) != 0;
    xcb_disconnect(c);
    if (failed) return 1;
    std::cout << pixmap << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--wallpaper") return setWallpaper();
    std::uint32_t color = 0x808080;
    std::string title = "qtr test window";
    std::string windowClass = "QtrTestWindow";  // the application the window belongs to
    int w = 200, h = 150, x = 100, y = 100;
    bool reportClicks = false;
    bool acceptClose = false;
    bool reportKeys = false;
    bool desktop = false, placed = false;
    for (int i = 1; i < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--report-clicks" || a == "--accept-close" || a == "--report-keys" || a == "--desktop") {
            (a == "--report-clicks" ? reportClicks : a == "--accept-close" ? acceptClose : a == "--report-keys" ? reportKeys : desktop) = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) return 2;
        if (a == "--color") color = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 16));
        else if (a == "--title") title = argv[i + 1];
        else if (a == "--class") windowClass = argv[i + 1];
        else if (a == "--geometry") {
            if (std::sscanf(argv[i + 1], "%dx%d+%d+%d", &w, &h, &x, &y) != 4 || w <= 0 || h <= 0) return 2;
            placed = true;
        } else return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::cerr << "x11-test-window: no X display\n";
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t win = xcb_generate_id(c);
    const std::uint32_t events = (reportClicks ? static_cast<std::uint32_t>(XCB_EVENT_MASK_BUTTON_PRESS) : 0u) |
                                 (reportKeys ? static_cast<std::uint32_t>(XCB_EVENT_MASK_KEY_PRESS) : 0u);
    if (desktop) {
        xcb_visualid_t visual = 0;
        for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem && !visual; xcb_depth_next(&depths))
            if (depths.data->depth == 32 && xcb_depth_visuals_length(depths.data) > 0)
                visual = xcb_depth_visuals(depths.data)[0].visual_id;
        if (!visual) {
            std::cerr << "x11-test-window: the screen has no depth-32 visual\n";
            return 1;
        }
        if (!placed) {
            x = y = 0;
            w = screen->width_in_pixels;
            h = screen->height_in_pixels;
        }
        const xcb_colormap_t colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
        const std::uint32_t values[] = {0xFF000000u | color, 0, events, colormap};
        xcb_create_window(c, 32, win, screen->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    } else {
        const std::uint32_t values[] = {color, events};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    }
    std::string instance = windowClass;
    for (auto& ch : instance) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    qtr::tools::nameTestWindow(c, win, title, instance, windowClass);
    const auto atom = [&](const char* name) { return qtr::tools::internAtom(c, name); };
    if (desktop) {
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    }
    const xcb_atom_t deleteWindow = acceptClose ? atom("WM_DELETE_WINDOW") : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    if (acceptClose)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &deleteWindow);
    xcb_map_window(c, win);
    std::uint32_t stacking = desktop ? XCB_STACK_MODE_BELOW : XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, win, XCB_CONFIG_WINDOW_STACK_MODE, &stacking);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::cout << win << std::endl;
    xcb_flush(c);
    char buffer[64];
    pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    bool closed = false;
    while (!closed) {
        if (poll(fds, 2, -1) < 0) break;
        if (fds[1].revents) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                const auto type = ev->response_type & 0x7F;
                if (type == XCB_BUTTON_PRESS) {
                    const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(ev);
                    std::cout << "click x=" << press->event_x << " y=" << press->event_y << std::endl;
                } else if (type == XCB_KEY_PRESS) {
                    std::cout << "key " << int(reinterpret_cast<const xcb_key_press_event_t*>(ev)->detail) << std::endl;
                } else if (type == XCB_CLIENT_MESSAGE && acceptClose) {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(ev);
                    if (message->format == 32 && message->data.data32[0] == deleteWindow) closed = true;
                }
                std::free(ev);
            }
            if (xcb_connection_has_error(c)) break;
        }
        if (!closed && fds[0].revents && read(0, buffer, sizeof buffer) <= 0) break;
    }
    xcb_destroy_window(c, win);
    xcb_flush(c);
    xcb_disconnect(c);
    return 0;
}
