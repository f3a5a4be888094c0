#include "platform/x11/WindowManagerState.h"

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qtr::platform::x11 {

WindowManagerAtoms::WindowManagerAtoms(xcb_connection_t* c, int screenNumber) : screen_(screenNumber) {
    if (!c || xcb_connection_has_error(c)) return;
    constexpr char name[] = "WM_STATE";
    const auto wmStateCookie = xcb_intern_atom(c, 0, sizeof name - 1, name);
    // The library frees what it made when the server does not answer: nothing is left to wipe.
    ready_ = xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(c, &ewmh_), nullptr) != 0;
    if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, wmStateCookie, nullptr)) {
        wmState_ = r->atom;
        std::free(r);
    }
    if (!ready_ || wmState_ == XCB_ATOM_NONE || screen_ < 0 || screen_ >= ewmh_.nb_screens) {
        if (ready_) xcb_ewmh_connection_wipe(&ewmh_);
        ewmh_ = {};
        wmState_ = XCB_ATOM_NONE;
        ready_ = false;
    }
}

WindowManagerAtoms::~WindowManagerAtoms() {
    if (ready_) xcb_ewmh_connection_wipe(&ewmh_);
}

xcb_window_t WindowManagerAtoms::root() const { return ready_ ? ewmh_.screens[screen_]->root : XCB_NONE; }

bool WindowManagerAtoms::tellsShowing(xcb_atom_t property) const {
    return ready_ && (property == wmState_ || property == ewmh_._NET_WM_STATE);
}

ManagerShowingQuestion askManagerShowing(WindowManagerAtoms& atoms, xcb_window_t client) {
    if (!atoms.isReady()) return {};
    xcb_connection_t* c = atoms.ewmh()->connection;
    return {xcb_get_property(c, 0, client, atoms.wmState(), atoms.wmState(), 0, 2),
            xcb_ewmh_get_wm_state(atoms.ewmh(), client)};
}

ManagerShowing managerShowing(WindowManagerAtoms& atoms, ManagerShowingQuestion question, bool viewable) {
    if (!atoms.isReady()) return viewable ? ManagerShowing::shown : ManagerShowing::unmapped;
    xcb_connection_t* c = atoms.ewmh()->connection;
    xcb_get_property_reply_t* marked = xcb_get_property_reply(c, question.wmState, nullptr);
    const auto state = readWmState(marked, atoms.wmState());
    std::free(marked);
    bool hidden = state == XCB_ICCCM_WM_STATE_ICONIC;
    xcb_ewmh_get_atoms_reply_t states;
    if (xcb_ewmh_get_wm_state_reply(atoms.ewmh(), question.netWmState, &states, nullptr)) {
        const xcb_atom_t *begin = states.atoms, *end = states.atoms + states.atoms_len;
        hidden = hidden || std::find(begin, end, atoms.ewmh()->_NET_WM_STATE_HIDDEN) != end;
        xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    if (hidden) return ManagerShowing::hidden;
    return viewable ? ManagerShowing::shown : ManagerShowing::unmapped;
}

std::optional<std::uint32_t> readWmState(const xcb_get_property_reply_t* reply, xcb_atom_t wmStateAtom) {
    // A const reply is read as the library reads any: its value follows it.
    auto* r = const_cast<xcb_get_property_reply_t*>(reply);
    if (!r || wmStateAtom == XCB_ATOM_NONE || r->type != wmStateAtom || r->format != 32 ||
        xcb_get_property_value_length(r) < 4)
        return std::nullopt;
    std::uint32_t state = 0;
    std::memcpy(&state, xcb_get_property_value(r), sizeof state);
    return state;
}

}  // namespace qtr::platform::x11
