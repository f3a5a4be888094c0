// A connection of a window-manager test to an X display (by default $DISPLAY, this folder's
// own: PrivateDisplay.cpp), with the requests the tests make of it, each done once it returns.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qtr::testing {

struct Display {
    explicit Display(const char* name = nullptr) : c(xcb_connect(name, nullptr)) {}
    xcb_connection_t* c;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    ~Display() { xcb_disconnect(c); }

    xcb_atom_t atom(const std::string& name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    xcb_window_t window(int x, int y, int w, int h, bool map) {
        const xcb_window_t id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (map) xcb_map_window(c, id);
        sync();
        return id;
    }
    void set32(xcb_window_t window, const std::string& name, xcb_atom_t type, std::vector<std::uint32_t> values) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
        sync();
    }
    void fill(xcb_window_t window, int x, int y, int w, int h) {
        const xcb_gcontext_t gc = xcb_generate_id(c);
        const std::uint32_t colour = 0xff0000;
        xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                                static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(c, window, gc, 1, &r);
        xcb_free_gc(c, gc);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    // The values of a 32-bit property; none when it is missing.
    std::vector<std::uint32_t> get32(xcb_window_t window, const std::string& name, xcb_atom_t type) {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(name), type, 0, 64), nullptr);
        std::vector<std::uint32_t> values;
        if (r && r->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            values.assign(data, data + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    }
};

}  // namespace qtr::testing
