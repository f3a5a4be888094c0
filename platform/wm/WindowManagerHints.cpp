#include "platform/wm/WindowManagerHints.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/wm/XcbRequests.h"
#include "platform/x11/WindowManagerState.h"
#include "platform/x11/XConnection.h"

namespace qtr::platform {

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

}  // namespace

bool setOnAllDesktopsOutOfTaskbar(std::uint32_t window) {
    if (window == 0) return false;
    int screenNumber = 0;
    Connection c(x11::connect(nullptr, &screenNumber));
    if (!c || xcb_connection_has_error(c.get())) return false;
    x11::WindowManagerAtoms atoms(c.get(), screenNumber);
    if (!atoms.isReady()) return false;
    xcb_ewmh_connection_t* ewmh = atoms.ewmh();

    // Read by the window manager when it maps the window.
    constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_ewmh_set_wm_desktop(ewmh, window, allDesktops);
    // The state too, while no manager holds the window (once one does, the property is its
    // own, changed by the requests below): what it holds already (Qt's) is kept, and ours is
    // named once however often this is asked.
    const auto managedCookie = xcb_get_property(c.get(), 0, window, atoms.wmState(), atoms.wmState(), 0, 2);
    const auto statesCookie = xcb_ewmh_get_wm_state(ewmh, window);
    auto* managed = xcb_get_property_reply(c.get(), managedCookie, nullptr);
    const auto wmState = x11::readWmState(managed, atoms.wmState());
    std::free(managed);
    std::vector<xcb_atom_t> states;
    xcb_ewmh_get_atoms_reply_t held;
    if (xcb_ewmh_get_wm_state_reply(ewmh, statesCookie, &held, nullptr)) {
        states.assign(held.atoms, held.atoms + held.atoms_len);
        xcb_ewmh_get_atoms_reply_wipe(&held);
    }
    if (!wmState || *wmState == XCB_ICCCM_WM_STATE_WITHDRAWN) {
        for (const xcb_atom_t state :
             {ewmh->_NET_WM_STATE_STICKY, ewmh->_NET_WM_STATE_SKIP_TASKBAR, ewmh->_NET_WM_STATE_SKIP_PAGER})
            if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
        xcb_ewmh_set_wm_state(ewmh, window, static_cast<std::uint32_t>(states.size()), states.data());
    }
    // Asked of the window manager for a window it already manages (ignored otherwise).
    constexpr auto application = XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL;
    xcb_ewmh_request_change_wm_desktop(ewmh, atoms.screen(), window, allDesktops, application);
    xcb_ewmh_request_change_wm_state(ewmh, atoms.screen(), window, XCB_EWMH_WM_STATE_ADD, ewmh->_NET_WM_STATE_STICKY,
                                     ewmh->_NET_WM_STATE_SKIP_TASKBAR, application);
    xcb_ewmh_request_change_wm_state(ewmh, atoms.screen(), window, XCB_EWMH_WM_STATE_ADD,
                                     ewmh->_NET_WM_STATE_SKIP_PAGER, XCB_ATOM_NONE, application);
    // Answered once the server has done it all: what a connection closed at once had only
    // sent, the server let go unread.
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    return xcb_connection_has_error(c.get()) == 0;
}

bool keepOutOfApplicationGroup(std::uint32_t window, bool dropTransient) {
    if (window == 0) return false;
    Connection c(x11::connect(nullptr, nullptr));
    if (!c || xcb_connection_has_error(c.get())) return false;
    // Session management's client leader, which the ICCCM library does not write.
    const xcb_atom_t leader = wmx::atom(c.get(), "WM_CLIENT_LEADER");
    if (leader != XCB_ATOM_NONE)
        xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, window, leader, XCB_ATOM_WINDOW, 32, 1, &window);
    // What Qt set in WM_HINTS is kept but the group.
    xcb_icccm_wm_hints_t hints{};
    if (!xcb_icccm_get_wm_hints_reply(c.get(), xcb_icccm_get_wm_hints(c.get(), window), &hints, nullptr)) hints = {};
    xcb_icccm_wm_hints_set_window_group(&hints, window);
    xcb_icccm_set_wm_hints(c.get(), window, &hints);
    if (dropTransient) xcb_delete_property(c.get(), window, XCB_ATOM_WM_TRANSIENT_FOR);
    // Answered once the server has done it all.
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    return xcb_connection_has_error(c.get()) == 0;
}

bool compositingManagerRunning(const char* displayName) {
    int screenNumber = 0;
    Connection c(x11::connect(displayName, &screenNumber));
    if (!c || xcb_connection_has_error(c.get())) return false;
    x11::WindowManagerAtoms atoms(c.get(), screenNumber);
    if (!atoms.isReady()) return false;
    xcb_window_t owner = XCB_NONE;
    return xcb_ewmh_get_wm_cm_owner_reply(atoms.ewmh(), xcb_ewmh_get_wm_cm_owner(atoms.ewmh(), screenNumber), &owner,
                                          nullptr) &&
           owner != XCB_NONE;
}

}  // namespace qtr::platform
