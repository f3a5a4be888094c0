#include "platform/wm/WindowManagerLink.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/wm/XcbRequests.h"
#include "platform/x11/WindowManagerState.h"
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
    std::unique_ptr<x11::WindowManagerAtoms> atoms;
    // A window of our own, never mapped, whose property changes tell the server's time.
    xcb_window_t clock = XCB_NONE;
    std::unique_ptr<QSocketNotifier> notifier;
    xcb_atom_t timeProbe = XCB_NONE;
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

    xcb_ewmh_connection_t* ewmh() { return atoms->ewmh(); }

    // _NET_ACTIVE_WINDOW (0: none, or no manager says).
    xcb_window_t active() {
        xcb_window_t window = XCB_NONE;
        if (!xcb_ewmh_get_active_window_reply(ewmh(), xcb_ewmh_get_active_window(ewmh(), atoms->screen()), &window,
                                              nullptr))
            return XCB_NONE;
        return window;
    }

    void noteActive() {
        const std::uint32_t window = active();
        if (window == 0) return;
        history.erase(std::remove(history.begin(), history.end(), window), history.end());
        history.push_back(window);
        while (history.size() > kHistory) history.pop_front();
    }

    void handle(xcb_generic_event_t* event) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (e->window == root && e->atom == ewmh()->_NET_ACTIVE_WINDOW) noteActive();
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
    auto atoms = std::make_unique<x11::WindowManagerAtoms>(c, screenNumber);
    if (!atoms->isReady()) {
        xcb_disconnect(c);
        return;
    }
    auto& d = *impl_;
    d.c = c;
    d.root = it.data->root;
    d.atoms = std::move(atoms);
    d.timeProbe = wmx::atom(c, "_DOVOVO_TIME_PROBE");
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
    const auto attributesCookie = xcb_get_window_attributes(d.c, window);
    const auto question = x11::askManagerShowing(*d.atoms, window);
    auto attributes = reply(xcb_get_window_attributes_reply(d.c, attributesCookie, nullptr));
    const auto showing = x11::managerShowing(*d.atoms, question, attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE);
    d.drain();
    if (!attributes) return WindowShowing::gone;
    switch (showing) {
        case x11::ManagerShowing::hidden: return WindowShowing::minimised;
        case x11::ManagerShowing::unmapped: return WindowShowing::unmapped;
        case x11::ManagerShowing::shown: break;
    }
    return WindowShowing::shown;
}

std::uint32_t WindowManagerLink::activeWindow() {
    auto& d = *impl_;
    if (!d.c) return 0;
    const std::uint32_t window = d.active();
    d.drain();
    return window;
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
    xcb_ewmh_request_change_active_window(d.ewmh(), d.atoms->screen(), window,
                                          static_cast<xcb_ewmh_client_source_type_t>(source), time, activeWindow());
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
    std::vector<xcb_window_t> clients;
    xcb_ewmh_get_windows_reply_t list;
    if (xcb_ewmh_get_client_list_reply(d.ewmh(), xcb_ewmh_get_client_list(d.ewmh(), d.atoms->screen()), &list, nullptr)) {
        clients.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
    }
    for (const xcb_window_t client : clients) {
        bool desktop = false;
        xcb_ewmh_get_atoms_reply_t types;
        if (xcb_ewmh_get_wm_window_type_reply(d.ewmh(), xcb_ewmh_get_wm_window_type(d.ewmh(), client), &types, nullptr)) {
            desktop = std::find(types.atoms, types.atoms + types.atoms_len, d.ewmh()->_NET_WM_WINDOW_TYPE_DESKTOP) !=
                      types.atoms + types.atoms_len;
            xcb_ewmh_get_atoms_reply_wipe(&types);
        }
        if (desktop && showing(client) == WindowShowing::shown) {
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
    // None without a manager that frames it.
    xcb_ewmh_get_extents_reply_t extents{};
    if (!xcb_ewmh_get_frame_extents_reply(d.ewmh(), xcb_ewmh_get_frame_extents(d.ewmh(), window), &extents, nullptr))
        extents = {};
    d.drain();
    const int left = static_cast<int>(extents.left), right = static_cast<int>(extents.right),
              top = static_cast<int>(extents.top), bottom = static_cast<int>(extents.bottom);
    return WindowArea{at->dst_x - left, at->dst_y - top, geometry->width + left + right,
                      geometry->height + top + bottom};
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
    const std::string selection = "WM_S" + std::to_string(d.atoms->screen());
    auto owner = reply(
        xcb_get_selection_owner_reply(d.c, xcb_get_selection_owner(d.c, wmx::atom(d.c, selection.c_str())), nullptr));
    bool runs = owner && owner->owner != XCB_NONE;
    if (!runs) {
        // A manager that ended can leave its check window named on the root: only one that
        // names itself too is live.
        const auto check = [&](xcb_window_t window) -> xcb_window_t {
            xcb_window_t named = XCB_NONE;
            if (!xcb_ewmh_get_supporting_wm_check_reply(d.ewmh(), xcb_ewmh_get_supporting_wm_check(d.ewmh(), window),
                                                        &named, nullptr))
                return XCB_NONE;
            return named;
        };
        const xcb_window_t named = check(d.root);
        runs = named != XCB_NONE && check(named) == named;
    }
    d.drain();
    return runs;
}

std::optional<bool> WindowManagerLink::canMinimise(std::uint32_t window) {
    auto& d = *impl_;
    if (!d.c || !managerRuns()) return false;
    const auto holds = [](const xcb_ewmh_get_atoms_reply_t& atoms, xcb_atom_t atom) {
        return std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, atom) != atoms.atoms + atoms.atoms_len;
    };
    bool keepsAllowed = false;
    xcb_ewmh_get_atoms_reply_t supported;
    if (xcb_ewmh_get_supported_reply(d.ewmh(), xcb_ewmh_get_supported(d.ewmh(), d.atoms->screen()), &supported, nullptr)) {
        keepsAllowed = holds(supported, d.ewmh()->_NET_WM_ALLOWED_ACTIONS);
        xcb_ewmh_get_atoms_reply_wipe(&supported);
    }
    std::optional<bool> answer;
    xcb_ewmh_get_atoms_reply_t actions;
    if (keepsAllowed &&
        xcb_ewmh_get_wm_allowed_actions_reply(d.ewmh(), xcb_ewmh_get_wm_allowed_actions(d.ewmh(), window), &actions,
                                              nullptr)) {
        // Set once the manager has taken the window in; before that it has said nothing.
        if (actions.atoms_len > 0) answer = holds(actions, d.ewmh()->_NET_WM_ACTION_MINIMIZE);
        xcb_ewmh_get_atoms_reply_wipe(&actions);
    }
    d.drain();
    return answer;
}

}  // namespace qtr::platform

