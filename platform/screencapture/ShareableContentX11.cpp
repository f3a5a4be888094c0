// Window and application listing over EWMH, with a tree walk of the root when no window
// manager publishes a client list. Requests are sent for all windows before any reply is
// read, so a listing costs a few round trips whatever the number of windows.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/XcbSession.h"
#include "platform/screencapture/wayland/PortalWindows.h"

namespace qtr::platform {
namespace {

using x11::Reply;
using x11::XcbSession;

struct Atoms {
    xcb_atom_t utf8String, netWmName, netWmPid, netClientListStacking, netClientList, netSupportingWmCheck,
        netWmWindowType, netWmState, netWmStateHidden, typeDesktop, typeDock, typeNotification, typeTooltip,
        typeMenu, typeDropdown, typePopup, typeSplash, gtkApplicationId, kdeDesktopFile;
    explicit Atoms(XcbSession& s) {
        const char* names[] = {"UTF8_STRING", "_NET_WM_NAME", "_NET_WM_PID", "_NET_CLIENT_LIST_STACKING",
                               "_NET_CLIENT_LIST", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_WINDOW_TYPE",
                               "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_DESKTOP",
                               "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                               "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                               "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_COMBO",
                               "_NET_WM_WINDOW_TYPE_SPLASH", "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"};
        xcb_atom_t* slots[] = {&utf8String, &netWmName, &netWmPid, &netClientListStacking, &netClientList,
                               &netSupportingWmCheck, &netWmWindowType, &netWmState, &netWmStateHidden,
                               &typeDesktop, &typeDock, &typeNotification, &typeTooltip, &typeMenu,
                               &typeDropdown, &typePopup, &typeSplash, &gtkApplicationId, &kdeDesktopFile};
        constexpr std::size_t n = sizeof(names) / sizeof(names[0]);
        xcb_intern_atom_cookie_t cookies[n];
        for (std::size_t i = 0; i < n; ++i)
            cookies[i] = xcb_intern_atom(s.connection(), 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
        for (std::size_t i = 0; i < n; ++i) {
            Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(s.connection(), cookies[i], nullptr));
            *slots[i] = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        }
    }
};

// A desktop-file id is accepted only when it is a plain file name (never a path).
bool isPlainDesktopID(const std::string& id) {
    return !id.empty() && id.front() != '.' && id.find('/') == std::string::npos && id.size() < 256;
}

std::string stripDesktopSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        id.resize(id.size() - suffix.size());
    return id;
}

std::vector<std::filesystem::path> applicationDirectories() {
    std::vector<std::filesystem::path> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home) dirs.emplace_back(std::filesystem::path(home) / "applications");
    else if (const char* h = std::getenv("HOME")) dirs.emplace_back(std::filesystem::path(h) / ".local/share/applications");
    std::string dataDirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dataDirs.size()) {
        auto end = dataDirs.find(':', start);
        if (end == std::string::npos) end = dataDirs.size();
        if (end > start) dirs.emplace_back(std::filesystem::path(dataDirs.substr(start, end - start)) / "applications");
        start = end + 1;
    }
    return dirs;
}

// The desktop-file id for a WM_CLASS class name, when a desktop file of that name exists.
std::optional<std::string> desktopIDForClass(const std::string& className,
                                             std::map<std::string, std::optional<std::string>>& cache) {
    if (auto it = cache.find(className); it != cache.end()) return it->second;
    std::optional<std::string> found;
    if (isPlainDesktopID(className)) {
        std::string lower = className;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        std::error_code ec;
        for (const auto& dir : applicationDirectories()) {
            for (const auto& candidate : {className, lower}) {
                if (std::filesystem::is_regular_file(dir / (candidate + ".desktop"), ec)) {
                    found = candidate;
                    break;
                }
            }
            if (found) break;
        }
    }
    cache[className] = found;
    return found;
}

struct WindowRequests {
    xcb_window_t window = 0;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t translate;
    xcb_get_property_cookie_t netName, name, pid, wmClass, type, state, gtkID, kdeID;
};

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                      std::uint32_t length = 1024) {
    return xcb_get_property(c, 0, w, property, type, 0, length);
}

std::optional<std::string> takeString(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
    if (!r || r->type == XCB_ATOM_NONE || r->format != 8) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

std::vector<std::uint32_t> takeCardinals(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
    std::vector<std::uint32_t> out;
    if (!r || r->format != 32) return out;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    out.assign(data, data + xcb_get_property_value_length(r.get()) / 4);
    return out;
}

std::vector<xcb_window_t> clientWindows(XcbSession& s, const Atoms& atoms) {
    xcb_connection_t* c = s.connection();
    // A window manager is running when the root's check window exists and names itself: one
    // that died (killed, crashed) leaves both properties on the root, and its stale client
    // list would hide every window opened since.
    auto check = s.cardinalListProperty(s.root(), atoms.netSupportingWmCheck, XCB_ATOM_WINDOW);
    if (!check.empty()) {
        const auto self = s.cardinalListProperty(check.front(), atoms.netSupportingWmCheck, XCB_ATOM_WINDOW);
        if (self.empty() || self.front() != check.front()) check.clear();
    }
    if (!check.empty()) {
        auto list = s.cardinalListProperty(s.root(), atoms.netClientListStacking, XCB_ATOM_WINDOW);
        if (list.empty()) list = s.cardinalListProperty(s.root(), atoms.netClientList, XCB_ATOM_WINDOW);
        if (!list.empty()) return {list.begin(), list.end()};
    }
    // No window manager: the root's children are the top-level windows, bottom first.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, s.root()), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> all(children, children + xcb_query_tree_children_length(tree.get()));
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (auto w : all) cookies.push_back(xcb_get_window_attributes(c, w));
    std::vector<xcb_window_t> result;
    for (std::size_t i = 0; i < all.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, cookies[i], nullptr));
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            result.push_back(all[i]);
    }
    return result;
}

// Never destroyed: a listing on a worker queue may still run while the process exits.
std::mutex portalDisplaysLock;
PortalDisplaySource& portalDisplays() {
    static auto* const source = new PortalDisplaySource;
    return *source;
}

}  // namespace

void setPortalDisplaySource(PortalDisplaySource source) {
    std::lock_guard guard(portalDisplaysLock);
    portalDisplays() = std::move(source);
}

ShareableContent currentShareableContent(const ContentQuery& query) {
    // On a Wayland session an X server is XWayland, when there is one at all: its windows are
    // only the other X clients. Windows are chosen in the portal's own chooser there: the
    // ones chosen so far are listed, no others.
    if (sessionCaptureBackend() == CaptureBackend::portal) {
        ShareableContent content;
        PortalDisplaySource source;
        {
            std::lock_guard guard(portalDisplaysLock);
            source = portalDisplays();
        }
        if (source) {
            content.displays = source();
        } else {
            try {
                XcbSession session(query.displayName);
                content.displays = x11::readDisplays(session);
            } catch (const ScreenCaptureError& e) {
                if (e.kind() != ScreenCaptureError::Kind::noDisplayConnection) throw;
            }
        }
        content.windows = portalWindows(ScreenCastTokens());
        return content;
    }
    XcbSession session(query.displayName);
    xcb_connection_t* c = session.connection();
    ShareableContent content;
    content.displays = x11::readDisplays(session);
    double mainX = 0, mainY = 0;
    if (const auto* main = content.mainDisplay()) {
        mainX = main->rootX;
        mainY = main->rootY;
    }

    Atoms atoms(session);
    auto windows = clientWindows(session, atoms);
    std::vector<WindowRequests> requests;
    requests.reserve(windows.size());
    for (auto w : windows) {
        WindowRequests r;
        r.window = w;
        r.attributes = xcb_get_window_attributes(c, w);
        r.geometry = xcb_get_geometry(c, w);
        r.translate = xcb_translate_coordinates(c, w, session.root(), 0, 0);
        r.netName = askProperty(c, w, atoms.netWmName, atoms.utf8String);
        r.name = askProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        r.pid = askProperty(c, w, atoms.netWmPid, XCB_ATOM_CARDINAL, 1);
        r.wmClass = askProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        r.type = askProperty(c, w, atoms.netWmWindowType, XCB_ATOM_ATOM, 32);
        r.state = askProperty(c, w, atoms.netWmState, XCB_ATOM_ATOM, 32);
        r.gtkID = askProperty(c, w, atoms.gtkApplicationId, atoms.utf8String);
        r.kdeID = askProperty(c, w, atoms.kdeDesktopFile, XCB_ATOM_ANY);
        requests.push_back(r);
    }

    std::map<std::string, std::optional<std::string>> desktopCache;
    std::set<std::pair<std::string, std::int32_t>> seenApplications;
    for (auto& r : requests) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, r.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, r.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> translate(xcb_translate_coordinates_reply(c, r.translate, nullptr));
        auto netName = takeString(c, r.netName);
        auto name = takeString(c, r.name);
        auto pid = takeCardinals(c, r.pid);
        auto wmClass = takeString(c, r.wmClass);
        auto types = takeCardinals(c, r.type);
        auto states = takeCardinals(c, r.state);
        auto gtkID = takeString(c, r.gtkID);
        auto kdeID = takeString(c, r.kdeID);
        // A window destroyed between the list and the replies has no attributes: skip it.
        if (!attributes || !geometry || !translate) continue;

        CaptureWindow window;
        window.windowID = r.window;
        window.title = netName ? netName : name;
        window.frame = {translate->dst_x - mainX, translate->dst_y - mainY, static_cast<double>(geometry->width),
                        static_cast<double>(geometry->height)};
        bool hidden = std::find(states.begin(), states.end(), atoms.netWmStateHidden) != states.end();
        window.isOnScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        for (auto t : types) {
            if (t == atoms.typeDesktop) window.isDesktop = true;
            if (t == atoms.typeDesktop || t == atoms.typeDock || t == atoms.typeNotification || t == atoms.typeTooltip ||
                t == atoms.typeMenu || t == atoms.typeDropdown || t == atoms.typePopup || t == atoms.typeSplash)
                window.windowLayer = window.isDesktop ? -1 : 1;
        }

        std::string className;
        if (wmClass) {
            // WM_CLASS holds "instance\0class\0".
            auto zero = wmClass->find('\0');
            if (zero != std::string::npos) {
                auto rest = wmClass->substr(zero + 1);
                className = rest.substr(0, rest.find('\0'));
            }
        }
        std::optional<std::string> appID;
        for (const auto& candidate : {gtkID, kdeID}) {
            if (candidate) {
                auto id = stripDesktopSuffix(candidate->substr(0, candidate->find('\0')));
                if (isPlainDesktopID(id)) {
                    appID = id;
                    break;
                }
            }
        }
        if (!appID && !className.empty()) appID = desktopIDForClass(className, desktopCache);
        if (!appID && !className.empty()) appID = className;
        if (appID) {
            CaptureApplication app;
            app.applicationID = *appID;
            app.applicationName = className.empty() ? *appID : className;
            app.processID = pid.empty() ? 0 : static_cast<std::int32_t>(pid.front());
            window.owningApplication = app;
            if (seenApplications.insert({app.applicationID, app.processID}).second) content.applications.push_back(app);
        }

        if (query.excludeDesktopWindows && window.isDesktop) continue;
        if (query.onScreenWindowsOnly && !window.isOnScreen) continue;
        content.windows.push_back(std::move(window));
    }
    session.checkConnection();
    return content;
}

}  // namespace qtr::platform
