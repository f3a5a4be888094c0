#include "platform/screens/ScreenSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/x11/MonitorIdentity.h"
#include "platform/x11/XConnection.h"

namespace qtr::platform {

namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

class X11ScreenSource final : public ScreenSource {
public:
    explicit X11ScreenSource(std::string displayName) : displayName_(std::move(displayName)) {}
    ~X11ScreenSource() override {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }

    // One connection is kept for later lists; a broken one is replaced on the next call.
    // The list is asked for on every captured frame: it is kept until the server reports a
    // change of screens, outputs or monitors on that connection (without the notifications
    // every call asks the server again).
    std::vector<DisplayRecord> displays() override {
        std::lock_guard guard(mutex_);
        if (connection_ != nullptr && xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            cached_.reset();
        }
        if (connection_ == nullptr) {
            connection_ = x11::connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber_);
            if (xcb_connection_has_error(connection_)) {
                xcb_disconnect(connection_);
                connection_ = nullptr;
                QTR_LOG_ERROR(Shared2::app(), "Cannot connect to the X server {} to list screens", displayName_);
                return {};
            }
            notified_ = listenForChanges(connection_, screenNumber_);
        }
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            changed = true;  // only the change notifications were asked for
            std::free(event);
        }
        if (changed || !notified_ || !cached_) cached_ = query(connection_, screenNumber_);
        return *cached_;
    }

private:
    static std::string outputName(xcb_connection_t* c, xcb_randr_output_t output) {
        Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
        if (!info) return {};
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        return std::string(name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
    }

    static std::vector<std::uint8_t> edidBytes(xcb_connection_t* c, xcb_randr_output_t output) {
        static constexpr char edidName[] = "EDID";
        Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof edidName - 1, edidName), nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE) return {};
        Reply<xcb_randr_get_output_property_reply_t> property(xcb_randr_get_output_property_reply(
            c, xcb_randr_get_output_property(c, output, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 128, 0, 0), nullptr));
        if (!property || property->format != 8) return {};
        const std::uint8_t* data = xcb_randr_get_output_property_data(property.get());
        const int length = xcb_randr_get_output_property_data_length(property.get());
        return std::vector<std::uint8_t>(data, data + length);
    }

    // Asks for the RandR notifications of screen, output and crtc changes and for the root's
    // reconfiguration (monitors); false without RandR 1.2.
    static bool listenForChanges(xcb_connection_t* c, int screenNumber) {
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
        if (!randr || !randr->present) return false;
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (!version || (version->major_version == 1 && version->minor_version < 2)) return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) return false;
        const auto cookie = xcb_randr_select_input_checked(
            c, screens.data->root,
            XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            return false;
        }
        // A monitor set or deleted by hand (RandR 1.5) changes no screen, output or crtc: the
        // server tells of it only by configuring the root window again.
        const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, screens.data->root, XCB_CW_EVENT_MASK, &rootEvents);
        return true;
    }

    static std::vector<DisplayRecord> query(xcb_connection_t* c, int screenNumber) {
        std::vector<DisplayRecord> records;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) return records;
        const xcb_window_t root = screens.data->root;
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (!version || (version->major_version == 1 && version->minor_version < 5)) {
            // Without monitors the whole root is one display.
            DisplayRecord record;
            record.displayID = root;
            record.outputName = "screen";
            record.bounds = {0, 0, screens.data->width_in_pixels, screens.data->height_in_pixels};
            record.widthMillimetres = screens.data->width_in_millimeters;
            record.heightMillimetres = screens.data->height_in_millimeters;
            record.primary = true;
            records.push_back(record);
            return records;
        }
        Reply<xcb_randr_get_monitors_reply_t> monitors(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
        if (!monitors) return records;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* monitor = it.data;
            DisplayRecord record;
            record.bounds = {monitor->x, monitor->y, monitor->width, monitor->height};
            record.widthMillimetres = monitor->width_in_millimeters;
            record.heightMillimetres = monitor->height_in_millimeters;
            record.primary = monitor->primary != 0;
            const int outputCount = xcb_randr_monitor_info_outputs_length(monitor);
            const xcb_randr_output_t output = outputCount > 0 ? xcb_randr_monitor_info_outputs(monitor)[0] : XCB_NONE;
            record.displayID = x11::monitorDisplayID(outputCount, output, monitor->name);
            std::string monitorName;
            Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, monitor->name), nullptr));
            if (name) monitorName.assign(xcb_get_atom_name_name(name.get()),
                                         static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
            if (outputCount > 0) {
                record.outputName = outputName(c, output);
                record.edid = parseEdid(edidBytes(c, output));
            }
            // A monitor set up by hand over an output (part of a wide screen) goes by the name
            // it was given, as the capture and the toolkit's screens call it, not by its
            // output's or its EDID's, which are the whole screen's. An output's own monitor
            // bears the output's name.
            if (!monitorName.empty() && monitorName != record.outputName) {
                record.outputName = monitorName;
                record.edid.name.clear();
            }
            records.push_back(std::move(record));
        }
        std::stable_partition(records.begin(), records.end(), [](const DisplayRecord& r) { return r.primary; });
        return records;
    }

    std::string displayName_;
    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    int screenNumber_ = 0;
    bool notified_ = false;
    std::optional<std::vector<DisplayRecord>> cached_;
};

}  // namespace

std::shared_ptr<ScreenSource> makeX11ScreenSource(const std::string& displayName) {
    return std::make_shared<X11ScreenSource>(displayName);
}

std::optional<DisplayRecord> mainDisplay(const std::vector<DisplayRecord>& records) {
    if (records.empty()) return std::nullopt;
    for (const auto& record : records) {
        if (record.primary) return record;
    }
    for (const auto& record : records) {
        if (record.bounds.x == 0 && record.bounds.y == 0) return record;
    }
    return records.front();
}

GlobalRect toGlobal(const X11Rect& rect, const X11Rect& mainBounds, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    const double mainBottom = static_cast<double>(mainBounds.y) + mainBounds.height;
    return {(static_cast<double>(rect.x) - mainBounds.x) / scale,
            (mainBottom - (static_cast<double>(rect.y) + rect.height)) / scale, rect.width / scale, rect.height / scale};
}

X11Rect toX11(const GlobalRect& rect, const X11Rect& mainBounds, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    const double mainBottom = static_cast<double>(mainBounds.y) + mainBounds.height;
    const auto whole = [](double v) { return static_cast<std::int32_t>(std::lround(v)); };
    return {whole(rect.x * scale + mainBounds.x), whole(mainBottom - (rect.y + rect.height) * scale),
            whole(rect.width * scale), whole(rect.height * scale)};
}

}  // namespace qtr::platform
