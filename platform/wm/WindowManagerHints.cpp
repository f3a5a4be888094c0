#include "platform/wm/WindowManagerHints.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/XConnection.h"

namespace qtr::platform {

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void clientMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                   std::vector<std::uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.data.data32[i] = data[i];
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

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

bool compositingManagerRunning(const char* displayName) {
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> c(x11::connect(displayName, &screenNumber));
    if (!c || xcb_connection_has_error(c.get())) return false;
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screenNumber);
    const xcb_atom_t name = atom(c.get(), selection.c_str());
    if (name == XCB_ATOM_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), name), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

}  // namespace qtr::platform
