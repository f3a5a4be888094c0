// How the X window manager shows a window, read by one rule for the whole process (the
// window-manager link that hides and brings back our windows, and the display capture that
// leaves our shown windows out), and the EWMH atoms of a connection that the rule and the
// window-manager requests use.
//
//   x11::WindowManagerAtoms atoms(c, screenNumber);
//   const auto asked = x11::askManagerShowing(atoms, client);   // many may be asked at once
//   if (x11::managerShowing(atoms, asked, viewable) == x11::ManagerShowing::shown) ...
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <optional>

#include "platform/x11/PlatformX11Export.h"

namespace qtr::platform::x11 {

// The EWMH atoms and screens of a connection (the xcb-ewmh library's connection data),
// interned in one round trip, with ICCCM's WM_STATE, which that library leaves out. Used on
// the thread that uses the connection.
class QTR_PLATFORM_X11_EXPORT WindowManagerAtoms {
public:
    // `screenNumber`: the connection's screen, whose root the requests to the manager go to.
    WindowManagerAtoms(xcb_connection_t* c, int screenNumber);
    ~WindowManagerAtoms();
    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

    // False when the server did not answer (a connection in error): every atom is then
    // XCB_ATOM_NONE and no request may be made with them.
    bool isReady() const { return ready_; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    const xcb_ewmh_connection_t* ewmh() const { return &ewmh_; }
    int screen() const { return screen_; }
    // The screen's root; XCB_NONE when not ready.
    xcb_window_t root() const;
    xcb_atom_t wmState() const { return wmState_; }

    // Whether a change of this property of a window may change how its manager shows it
    // (WM_STATE, _NET_WM_STATE).
    bool tellsShowing(xcb_atom_t property) const;

private:
    xcb_ewmh_connection_t ewmh_{};
    xcb_atom_t wmState_ = XCB_ATOM_NONE;
    int screen_ = 0;
    bool ready_ = false;
};

// How the window manager shows a window. `hidden`: WM_STATE Iconic or _NET_WM_STATE_HIDDEN,
// mapped or not (openbox and KWin unmap a minimised window; mutter keeps it mapped, or on
// another workspace, and draws nothing of it).
enum class ManagerShowing { unmapped, hidden, shown };

// The two properties the rule reads, asked of a client together (the replies of many
// clients come in one round trip).
struct ManagerShowingQuestion {
    xcb_get_property_cookie_t wmState, netWmState;
};

QTR_PLATFORM_X11_EXPORT ManagerShowingQuestion askManagerShowing(WindowManagerAtoms& atoms, xcb_window_t client);

// The rule, from the replies to askManagerShowing (each question is answered once): hidden
// when the manager marks the client so; else shown when `viewable` (the client's map state,
// or that of the frame holding it), else unmapped. A client without either mark (no manager,
// or one that has not taken it in yet) is shown when viewable; so is every window when the
// atoms are not ready (nothing is asked then).
QTR_PLATFORM_X11_EXPORT ManagerShowing managerShowing(WindowManagerAtoms& atoms, ManagerShowingQuestion question,
                                                      bool viewable);

// The state field of ICCCM WM_STATE (XCB_ICCCM_WM_STATE_NORMAL, _ICONIC, _WITHDRAWN) from a
// reply to a GetProperty of it; none when the window has none: no manager took it in (it
// is not a client, or not yet one). The xcb-icccm library has no reader of it. `reply` may be
// null.
QTR_PLATFORM_X11_EXPORT std::optional<std::uint32_t> readWmState(const xcb_get_property_reply_t* reply,
                                                                 xcb_atom_t wmStateAtom);

}  // namespace qtr::platform::x11
