#include "platform/wm/WindowManagerLink.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/wm/XcbRequests.h"
#include "platform/x11/XConnection.h"

namespace qtr::platform {

namespace {

using wmx::reply;

// How many windows the history of active windows keeps.
constexpr std::size_t kHistory = 16;

}  // namespace

bool WindowArea::intersects(const WindowArea& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
}

bool WindowArea::contains(const WindowArea& o) const {
    return o.x >= x && o.y >= y && o.x + o.width <= x + width && o.y + o.height <= y + height;
}

struct WindowManagerLink::Impl {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    // A window of our own, never mapped, whose property changes tell the server's time.
    xcb_window_t clock = XCB_NONE;
    std::unique_ptr<QSocketNotifier> notifier;
    xcb_atom_t activeWindow = XCB_NONE, wmState = XCB_NONE, netWmState = XCB_NONE, hidden = XCB_NONE,
               frameExtents = XCB_NONE, clientList = XCB_NONE, windowType = XCB_NONE, typeDesktop = XCB_NONE,
               timeProbe = XCB_NONE;
    std::uint8_t damageEvent = 0;
    bool xwayland = false;
    xcb_damage_damage_t damage = XCB_NONE;
    std::vector<WindowArea> watched, ignored;
    std::chrono::steady_clock::time_point lastChange;
    int changes = 0;
    // Most recent last.
    std::deque<std::uint32_t> history;
    // A server time met while waiting for the clock window's own change.
    std::optional<std::uint32_t> probedTime;

    xcb_atom_t atom(const char* name) { return wmx::atom(c, name); }

    std::vector<std::uint32_t> property32(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        return wmx::property32(c, window, name, type);
    }

    void noteActive() {
        const auto value = property32(root, activeWindow, XCB_ATOM_WINDOW);
        const std::uint32_t window = value.empty() ? 0 : value[0];
        if (window == 0) return;
        history.erase(std::remove(history.begin(), history.end(), window), history.end());
        history.push_back(window);
        while (history.size() > kHistory) history.pop_front();
    }

    void handle(xcb_generic_event_t* event) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (e->window == root && e->atom == activeWindow) noteActive();
            if (e->window == clock && e->atom == timeProbe) probedTime = e->time;
        } else if (damage != XCB_NONE && type == damageEvent + XCB_DAMAGE_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            const WindowArea area{e->area.x, e->area.y, e->area.width, e->area.height};
            const bool touches = std::any_of(watched.begin(), watched.end(), [&](const auto& w) { return w.intersects(area); });
            const bool ours = std::any_of(ignored.begin(), ignored.end(), [&](const auto& w) { return w.contains(area); });
            if (touches && !ours) {
                lastChange = std::chrono::steady_clock::now();
                ++changes;
            }
        }
    }

    // Handles what the connection has read, and what the server has sent since.
    void drain() {
        if (!c) return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            handle(event);
            std::free(event);
        }
    }
};

WindowManagerLink::WindowManagerLink(const char* displayName, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>()) {
    int screenNumber = 0;
    xcb_connection_t* c = x11::connect(displayName, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    auto& d = *impl_;
    d.c = c;
    d.root = it.data->root;
    d.activeWindow = d.atom("_NET_ACTIVE_WINDOW");
    d.wmState = d.atom("WM_STATE");
    d.netWmState = d.atom("_NET_WM_STATE");
    d.hidden = d.atom("_NET_WM_STATE_HIDDEN");
    d.frameExtents = d.atom("_NET_FRAME_EXTENTS");
    d.clientList = d.atom("_NET_CLIENT_LIST");
    d.windowType = d.atom("_NET_WM_WINDOW_TYPE");
    d.typeDesktop = d.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    d.timeProbe = d.atom("_DOVOVO_TIME_PROBE");
    // Other clients select the root's property changes too; this selection is ours.
    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, d.root, XCB_CW_EVENT_MASK, &rootMask);
    d.clock = xcb_generate_id(c);
    const std::uint32_t clockMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, d.clock, d.root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &clockMask);
    if (const auto* ext = xcb_get_extension_data(c, &xcb_damage_id); ext && ext->present) {
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        d.damageEvent = ext->first_event;
    }
    {
        constexpr char name[] = "XWAYLAND";
        auto r = reply(xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr));
        d.xwayland = r && r->present;
    }
    d.noteActive();
    xcb_flush(c);
    d.notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(d.notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

WindowManagerLink::~WindowManagerLink() {
    impl_->notifier.reset();
    if (impl_->c) xcb_disconnect(impl_->c);
}

bool WindowManagerLink::isOpen() const { return impl_->c != nullptr; }

bool WindowManagerLink::rootIsTheScreen() const { return impl_->c && !impl_->xwayland; }

void WindowManagerLink::readEvents() { impl_->drain(); }

WindowShowing WindowManagerLink::showing(std::uint32_t window) {
    auto& d = *impl_;
    if (!d.c || window == 0) return WindowShowing::gone;
    auto attributes = reply(xcb_get_window_attributes_reply(d.c, xcb_get_window_attributes(d.c, window), nullptr));
    if (!attributes) return WindowShowing::gone;
    const auto state = d.property32(window, d.wmState, d.wmState);
    if (!state.empty() && state[0] == 3 /* IconicState */) return WindowShowing::minimised;
    const auto states = d.property32(window, d.netWmState, XCB_ATOM_ATOM);
    if (std::find(states.begin(), states.end(), d.hidden) != states.end()) return WindowShowing::minimised;
    d.drain();
    return attributes->map_state == XCB_MAP_STATE_VIEWABLE ? WindowShowing::shown : WindowShowing::unmapped;
}

std::uint32_t WindowManagerLink::activeWindow() {
    auto& d = *impl_;
    if (!d.c) return 0;
    const auto value = d.property32(d.root, d.activeWindow, XCB_ATOM_WINDOW);
    d.drain();
    return value.empty() ? 0 : value[0];
}

std::uint32_t WindowManagerLink::previousActiveWindow(const std::set<std::uint32_t>& ours) {
    auto& d = *impl_;
    d.drain();
    const auto history = d.history;
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (!ours.count(*it) && showing(*it) == WindowShowing::shown) return *it;
    return 0;
}

std::uint32_t WindowManagerLink::serverTime() {
    auto& d = *impl_;
    if (!d.c) return XCB_CURRENT_TIME;
    d.drain();
    d.probedTime.reset();
    // An empty append changes nothing but still tells who watches the property, with the
    // server's time.
    xcb_change_property(d.c, XCB_PROP_MODE_APPEND, d.clock, d.timeProbe, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(d.c);
    while (!d.probedTime) {
        xcb_generic_event_t* event = xcb_wait_for_event(d.c);
        if (!event) return XCB_CURRENT_TIME;
        d.handle(event);
        std::free(event);
    }
    return *d.probedTime;
}

bool WindowManagerLink::activate(std::uint32_t window, ActivationSource source, std::uint32_t time) {
    auto& d = *impl_;
    if (!d.c || window == 0) return false;
    wmx::clientMessage(d.c, d.root, window, d.activeWindow, {static_cast<std::uint32_t>(source), time, activeWindow()});
    xcb_flush(d.c);
    return xcb_connection_has_error(d.c) == 0;
}

void WindowManagerLink::handKeyboardTo(std::uint32_t window, std::uint32_t time) {
    auto& d = *impl_;
    if (!d.c) return;
    if (window && showing(window) == WindowShowing::shown) {
        // On the person's behalf, as a pager does: honoured whatever the window's user time.
        activate(window, ActivationSource::pager, time);
        return;
    }
    for (const auto client : d.property32(d.root, d.clientList, XCB_ATOM_WINDOW)) {
        const auto types = d.property32(client, d.windowType, XCB_ATOM_ATOM);
        if (std::find(types.begin(), types.end(), d.typeDesktop) != types.end() &&
            showing(client) == WindowShowing::shown) {
            activate(client, ActivationSource::pager, time);
            return;
        }
    }
    xcb_set_input_focus(d.c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, time);
    xcb_flush(d.c);
}

std::optional<WindowArea> WindowManagerLink::frame(std::uint32_t window) {
    auto& d = *impl_;
    if (!d.c || window == 0) return std::nullopt;
    if (showing(window) == WindowShowing::gone) return std::nullopt;
    auto geometry = reply(xcb_get_geometry_reply(d.c, xcb_get_geometry(d.c, window), nullptr));
    auto at = reply(xcb_translate_coordinates_reply(d.c, xcb_translate_coordinates(d.c, window, d.root, 0, 0), nullptr));
    if (!geometry || !at) return std::nullopt;
    auto extents = d.property32(window, d.frameExtents, XCB_ATOM_CARDINAL);
    extents.resize(4, 0);  // left, right, top, bottom
    d.drain();
    return WindowArea{at->dst_x - static_cast<int>(extents[0]), at->dst_y - static_cast<int>(extents[2]),
                      geometry->width + static_cast<int>(extents[0] + extents[1]),
                      geometry->height + static_cast<int>(extents[2] + extents[3])};
}

std::optional<std::uint32_t> WindowManagerLink::keyEventWindow(const QByteArray& eventType, const void* message) {
    if (eventType != "xcb_generic_event_t" || !message) return std::nullopt;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return std::nullopt;
    // A release has the press's layout.
    return static_cast<const xcb_key_press_event_t*>(message)->event;
}

void WindowManagerLink::watchScreenChanges(std::vector<WindowArea> areas, std::vector<WindowArea> ignored) {
    auto& d = *impl_;
    if (!d.c || d.damageEvent == 0) return;
    d.drain();
    if (d.damage != XCB_NONE) {
        xcb_damage_destroy(d.c, d.damage);
        d.damage = XCB_NONE;
    }
    d.watched = std::move(areas);
    d.ignored = std::move(ignored);
    if (!d.watched.empty()) {
        d.damage = xcb_generate_id(d.c);
        xcb_damage_create(d.c, d.damage, d.root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // The server reports the whole screen as changed once the watch is made: that report
        // is in once a reply to a later request is.
        std::free(xcb_get_input_focus_reply(d.c, xcb_get_input_focus(d.c), nullptr));
        d.drain();
    }
    d.lastChange = std::chrono::steady_clock::now();
    d.changes = 0;
    xcb_flush(d.c);
}

std::chrono::steady_clock::duration WindowManagerLink::sinceLastScreenChange() {
    auto& d = *impl_;
    d.drain();
    return std::chrono::steady_clock::now() - d.lastChange;
}

int WindowManagerLink::screenChangesSeen() {
    impl_->drain();
    return impl_->changes;
}

void WindowManagerLink::ignoreScreenChangesIn(std::vector<WindowArea> ignored) {
    impl_->drain();
    impl_->ignored = std::move(ignored);
}

bool WindowManagerLink::managerRuns() {
    auto& d = *impl_;
    if (!d.c) return false;
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(d.c)); it.rem && it.data->root != d.root; xcb_screen_next(&it))
        ++screen;
    const std::string selection = "WM_S" + std::to_string(screen);
    auto owner = reply(xcb_get_selection_owner_reply(d.c, xcb_get_selection_owner(d.c, d.atom(selection.c_str())), nullptr));
    bool runs = owner && owner->owner != XCB_NONE;
    if (!runs) {
        // A manager that ended can leave its check window named on the root: only one that
        // names itself too is live.
        const xcb_atom_t check = d.atom("_NET_SUPPORTING_WM_CHECK");
        const auto named = d.property32(d.root, check, XCB_ATOM_WINDOW);
        runs = !named.empty() && named[0] != XCB_NONE && d.property32(named[0], check, XCB_ATOM_WINDOW) == named;
    }
    d.drain();
    return runs;
}

std::optional<bool> WindowManagerLink::canMinimise(std::uint32_t window) {
    auto& d = *impl_;
    if (!d.c || !managerRuns()) return false;
    const xcb_atom_t allowed = d.atom("_NET_WM_ALLOWED_ACTIONS");
    const auto supported = d.property32(d.root, d.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    std::optional<bool> answer;
    if (std::find(supported.begin(), supported.end(), allowed) != supported.end()) {
        const auto actions = d.property32(window, allowed, XCB_ATOM_ATOM);
        // Set once the manager has taken the window in; before that it has said nothing.
        if (!actions.empty())
            answer = std::find(actions.begin(), actions.end(), d.atom("_NET_WM_ACTION_MINIMIZE")) != actions.end();
    }
    d.drain();
    return answer;
}

}  // namespace qtr::platform

