// One xcb connection with the atoms and extensions the capture code uses. Internal to
// platform/screencapture.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/screencapture/PlatformScreencaptureExport.h"
#include "platform/screencapture/ScreenContent.h"

namespace qtr::platform::x11 {

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class QTR_PLATFORM_SCREENCAPTURE_EXPORT XcbSession {
public:
    // Throws ScreenCaptureError(noDisplayConnection) when DISPLAY is unset or unreachable.
    explicit XcbSession(const std::optional<std::string>& displayName);
    ~XcbSession();
    XcbSession(const XcbSession&) = delete;
    XcbSession& operator=(const XcbSession&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    int screenNumber() const { return screenNumber_; }
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }
    // Throws connectionLost when the server has gone.
    void checkConnection() const;

    xcb_atom_t atom(const char* name);
    // The first extension event code, or nullopt when the extension is absent.
    std::optional<std::uint8_t> extensionEventBase(const char* extensionName);
    bool hasExtension(const char* extensionName);

    // The selection a compositing manager of this screen holds (EWMH: _NET_WM_CM_S<screen>).
    xcb_atom_t compositorSelection();
    // Whether a compositing manager holds it now.
    bool compositorRuns();

    // Property readers (nullopt when absent).
    std::optional<std::string> stringProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    std::vector<std::uint32_t> cardinalListProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    xcb_atom_t compositorSelection_ = XCB_ATOM_NONE;
};

// Displays (RandR monitors). Throws missingExtension when RandR is absent.
std::vector<CaptureDisplay> readDisplays(XcbSession& session);

}  // namespace qtr::platform::x11
