#include "platform/screencapture/XcbSession.h"

#include <xcb/randr.h>

#include <cstring>
#include <map>

#include "platform/x11/MonitorIdentity.h"
#include "platform/x11/XConnection.h"

namespace qtr::platform {

ScreenCaptureError::ScreenCaptureError(Kind kind, const std::string& detail)
    : std::runtime_error(std::string(kindName(kind)) + (detail.empty() ? "" : ": " + detail)), kind_(kind) {}

const char* ScreenCaptureError::kindName(Kind kind) {
    switch (kind) {
        case Kind::noDisplayConnection: return "noDisplayConnection";
        case Kind::connectionLost: return "connectionLost";
        case Kind::missingExtension: return "missingExtension";
        case Kind::noSuchDisplay: return "noSuchDisplay";
        case Kind::noSuchWindow: return "noSuchWindow";
        case Kind::invalidConfiguration: return "invalidConfiguration";
        case Kind::captureFailed: return "captureFailed";
        case Kind::serviceUnavailable: return "serviceUnavailable";
        case Kind::declined: return "declined";
        case Kind::unsupportedFormat: return "unsupportedFormat";
    }
    return "unknown";
}

const CaptureDisplay* ShareableContent::mainDisplay() const {
    for (const auto& d : displays)
        if (d.isMain) return &d;
    return nullptr;
}

const CaptureDisplay* ShareableContent::displayWithID(std::uint32_t displayID) const {
    for (const auto& d : displays)
        if (d.displayID == displayID) return &d;
    return nullptr;
}

const CaptureWindow* ShareableContent::windowWithID(std::uint32_t windowID) const {
    for (const auto& w : windows)
        if (w.windowID == windowID) return &w;
    return nullptr;
}

}  // namespace qtr::platform

namespace qtr::platform::x11 {

XcbSession::XcbSession(const std::optional<std::string>& displayName) {
    const char* name = displayName ? displayName->c_str() : std::getenv("DISPLAY");
    if (!name || !*name)
        throw ScreenCaptureError(ScreenCaptureError::Kind::noDisplayConnection, "DISPLAY is not set");
    int screenNumber = 0;
    connection_ = x11::connect(name, &screenNumber);
    if (!connection_ || xcb_connection_has_error(connection_)) {
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        throw ScreenCaptureError(ScreenCaptureError::Kind::noDisplayConnection,
                                 std::string("cannot connect to ") + name);
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        throw ScreenCaptureError(ScreenCaptureError::Kind::noDisplayConnection, "no such X screen");
    }
    screen_ = it.data;
    screenNumber_ = screenNumber;
}

XcbSession::~XcbSession() {
    if (connection_) xcb_disconnect(connection_);
}

void XcbSession::checkConnection() const {
    if (hasError()) throw ScreenCaptureError(ScreenCaptureError::Kind::connectionLost, "X server connection failed");
}

xcb_atom_t XcbSession::atom(const char* name) {
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::optional<std::uint8_t> XcbSession::extensionEventBase(const char* extensionName) {
    auto cookie = xcb_query_extension(connection_, static_cast<std::uint16_t>(std::strlen(extensionName)), extensionName);
    Reply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(connection_, cookie, nullptr));
    if (!reply || !reply->present) return std::nullopt;
    return reply->first_event;
}

xcb_atom_t XcbSession::compositorSelection() {
    if (compositorSelection_ == XCB_ATOM_NONE)
        compositorSelection_ = atom(("_NET_WM_CM_S" + std::to_string(screenNumber_)).c_str());
    return compositorSelection_;
}

bool XcbSession::compositorRuns() {
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, compositorSelection()), nullptr));
    return owner && owner->owner != XCB_NONE;
}

bool XcbSession::hasExtension(const char* extensionName) { return extensionEventBase(extensionName).has_value(); }

std::optional<std::string> XcbSession::stringProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 4096);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<std::uint32_t> XcbSession::cardinalListProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 65536);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    std::vector<std::uint32_t> result;
    if (!reply || reply->format != 32) return result;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    int count = xcb_get_property_value_length(reply.get()) / 4;
    result.assign(data, data + count);
    return result;
}

namespace {

double modeRefreshRate(const xcb_randr_mode_info_t& mode) {
    double vtotal = mode.vtotal;
    if (mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) vtotal *= 2;
    if (mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) vtotal /= 2;
    if (mode.htotal == 0 || vtotal <= 0 || mode.dot_clock == 0) return 0;
    return static_cast<double>(mode.dot_clock) / (static_cast<double>(mode.htotal) * vtotal);
}

}  // namespace

std::vector<CaptureDisplay> readDisplays(XcbSession& session) {
    xcb_connection_t* c = session.connection();
    if (!session.hasExtension("RANDR"))
        throw ScreenCaptureError(ScreenCaptureError::Kind::missingExtension, "RANDR");
    auto monitorsCookie = xcb_randr_get_monitors(c, session.root(), 1);
    auto resourcesCookie = xcb_randr_get_screen_resources_current(c, session.root());
    Reply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, resourcesCookie, nullptr));
    session.checkConnection();
    if (!monitors) throw ScreenCaptureError(ScreenCaptureError::Kind::missingExtension, "RANDR monitors");

    std::map<std::uint32_t, double> modeRates;
    if (resources) {
        auto* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
        int count = xcb_randr_get_screen_resources_current_modes_length(resources.get());
        for (int i = 0; i < count; ++i) modeRates[modes[i].id] = modeRefreshRate(modes[i]);
    }

    struct Pending {
        CaptureDisplay display;
        xcb_get_atom_name_cookie_t nameCookie;
        std::optional<xcb_randr_get_output_info_cookie_t> outputCookie;
    };
    std::vector<Pending> pending;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        Pending p;
        p.display.isMain = m->primary != 0;
        p.display.rootX = m->x;
        p.display.rootY = m->y;
        p.display.frame = {static_cast<double>(m->x), static_cast<double>(m->y), static_cast<double>(m->width),
                           static_cast<double>(m->height)};
        const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(m);
        const int outputCount = xcb_randr_monitor_info_outputs_length(m);
        p.display.displayID = monitorDisplayID(outputCount, outputCount > 0 ? outputs[0] : XCB_NONE, m->name);
        if (outputCount > 0)
            p.outputCookie = xcb_randr_get_output_info(c, outputs[0], resources ? resources->config_timestamp : 0);
        p.nameCookie = xcb_get_atom_name(c, m->name);
        pending.push_back(p);
    }

    std::vector<CaptureDisplay> displays;
    for (auto& p : pending) {
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, p.nameCookie, nullptr));
        if (name)
            p.display.name.assign(xcb_get_atom_name_name(name.get()),
                                  static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
        if (p.outputCookie) {
            Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(c, *p.outputCookie, nullptr));
            if (output && output->crtc != XCB_NONE) {
                auto crtcCookie = xcb_randr_get_crtc_info(c, output->crtc, resources ? resources->config_timestamp : 0);
                Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(c, crtcCookie, nullptr));
                if (crtc) {
                    auto rate = modeRates.find(crtc->mode);
                    if (rate != modeRates.end() && rate->second > 1.0) p.display.refreshRate = rate->second;
                }
            }
        }
        displays.push_back(p.display);
    }
    session.checkConnection();
    if (!displays.empty()) {
        bool anyMain = false;
        for (auto& d : displays) anyMain = anyMain || d.isMain;
        if (!anyMain) displays.front().isMain = true;
    }
    // Points are relative to the main display's top-left corner.
    double mainX = 0, mainY = 0;
    for (auto& d : displays)
        if (d.isMain) {
            mainX = d.rootX;
            mainY = d.rootY;
        }
    for (auto& d : displays) {
        d.frame.x -= mainX;
        d.frame.y -= mainY;
    }
    return displays;
}

}  // namespace qtr::platform::x11
