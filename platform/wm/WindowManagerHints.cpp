#include "platform/wm/WindowManagerHints.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/wm/XcbRequests.h"
#include "platform/x11/XConnection.h"

namespace qtr::platform {

namespace {

using wmx::atom;
using wmx::clientMessage;

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

}  // namespace

bool setOnAllDesktopsOutOfTaskbar(std::uint32_t window) {
    if (window == 0) return false;
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> c(x11::connect(nullptr, &screenNumber));
    if (!c || xcb_connection_has_error(c.get())) return false;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    const xcb_window_t root = it.data->root;

    const xcb_atom_t desktop = atom(c.get(), "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(c.get(), "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(c.get(), "_NET_WM_STATE_STICKY");
    const xcb_atom_t skipTaskbar = atom(c.get(), "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(c.get(), "_NET_WM_STATE_SKIP_PAGER");
    if (!desktop || !state || !sticky || !skipTaskbar || !skipPager) return false;

    // Read by the window manager when it maps the window.
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    const xcb_atom_t states[] = {sticky, skipTaskbar, skipPager};
    xcb_change_property(c.get(), XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 3, states);
    // Asked of the window manager for a window it already manages (ignored otherwise).
    clientMessage(c.get(), root, window, desktop, {allDesktops, 1});
    constexpr std::uint32_t add = 1, sourceApplication = 1;
    clientMessage(c.get(), root, window, state, {add, sticky, skipTaskbar, sourceApplication});
    clientMessage(c.get(), root, window, state, {add, skipPager, 0, sourceApplication});
    xcb_flush(c.get());
    return xcb_connection_has_error(c.get()) == 0;
}

bool keepOutOfApplicationGroup(std::uint32_t window, bool dropTransient) {
    if (window == 0) return false;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> c(x11::connect(nullptr, nullptr));
    if (!c || xcb_connection_has_error(c.get())) return false;
    const xcb_atom_t leader = atom(c.get(), "WM_CLIENT_LEADER");
    if (leader != XCB_ATOM_NONE)
        xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, window, leader, XCB_ATOM_WINDOW, 32, 1, &window);
    // WM_HINTS: flags, input, initial state, icon pixmap, icon window, icon x, icon y, icon
    // mask, window group. What Qt set is kept but the group.
    constexpr std::uint32_t windowGroupHint = 1u << 6;
    std::vector<std::uint32_t> hints = wmx::property32(c.get(), window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    hints.resize(9, 0);
    hints[0] |= windowGroupHint;
    hints[8] = window;
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints.data());
    if (dropTransient) xcb_delete_property(c.get(), window, XCB_ATOM_WM_TRANSIENT_FOR);
    // Answered once the server has done it all.
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    return xcb_connection_has_error(c.get()) == 0;
}

bool compositingManagerRunning(const char* displayName) {
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> c(x11::connect(displayName, &screenNumber));
    if (!c || xcb_connection_has_error(c.get())) return false;
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screenNumber);
    const xcb_atom_t name = atom(c.get(), selection.c_str());
    if (name == XCB_ATOM_NONE) return false;
    auto owner = wmx::reply(xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), name), nullptr));
    return owner && owner->owner != XCB_NONE;
}

}  // namespace qtr::platform
