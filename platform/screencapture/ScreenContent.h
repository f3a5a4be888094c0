// What the X server offers for capture: displays (RandR monitors), windows and the
// applications that own them. Frames are global points with the origin at the top left
// of the main display and y growing downward, one point per X11 pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/screencapture/PlatformScreencaptureExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT CaptureRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT CaptureDisplay {
    std::uint32_t displayID = 0;  // the RandR output id
    std::string name;             // the monitor (or output) name
    CaptureRect frame;            // in points, origin at the main display's top left
    bool isMain = false;
    double refreshRate = 60.0;    // Hz; 60 when the server reports none
    // Where the display lies in the X root window (pixels, top-left origin).
    int rootX = 0, rootY = 0;
};

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT CaptureApplication {
    std::string applicationID;    // desktop-file id, else the window's WM_CLASS class
    std::string applicationName;  // the WM_CLASS class as shown by the desktop
    std::int32_t processID = 0;   // 0 when unknown
    friend bool operator==(const CaptureApplication&, const CaptureApplication&) = default;
};

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT CaptureWindow {
    std::uint32_t windowID = 0;   // the client window's X id
    std::optional<std::string> title;
    CaptureRect frame;            // the client area, in points, origin at the main display's top left
    std::int32_t windowLayer = 0; // 0 for ordinary application windows
    bool isOnScreen = false;
    bool isDesktop = false;
    std::optional<CaptureApplication> owningApplication;
};

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT ShareableContent {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureWindow> windows;  // in stacking order, bottom first
    std::vector<CaptureApplication> applications;

    const CaptureDisplay* mainDisplay() const;
    const CaptureDisplay* displayWithID(std::uint32_t displayID) const;
    const CaptureWindow* windowWithID(std::uint32_t windowID) const;
};

// Errors of the capture layer (X11 or the Wayland portal). They carry a kind and the detail the caller may log;
// the capture code turns them into its own error values.
class QTR_PLATFORM_SCREENCAPTURE_EXPORT ScreenCaptureError : public std::runtime_error {
public:
    enum class Kind {
        noDisplayConnection,  // DISPLAY unset or the server unreachable
        connectionLost,       // the server went away
        missingExtension,     // RandR, MIT-SHM, Damage, XFixes or Composite absent
        noSuchDisplay,        // no monitor with that id (any more)
        noSuchWindow,         // the window is gone (or never was)
        invalidConfiguration, // sizes or intervals that cannot be captured
        captureFailed,        // a read of the screen failed
        serviceUnavailable,   // Wayland: no screen-cast portal (or PipeWire) to capture through
        declined,             // Wayland: the person refused or cancelled the portal's request
        unsupportedFormat,    // Wayland: the stream offers only pixels we do not read
    };
    ScreenCaptureError(Kind kind, const std::string& detail);
    Kind kind() const { return kind_; }
    static const char* kindName(Kind kind);

private:
    Kind kind_;
};

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT ContentQuery {
    bool excludeDesktopWindows = false;
    bool onScreenWindowsOnly = false;
    // nullopt: the DISPLAY environment variable.
    std::optional<std::string> displayName;
};

// Reads the current content from the X server. Throws ScreenCaptureError. On a Wayland
// session: the monitors of the portal display source (below), else XWayland's outputs when
// there is an X server (none without), and the windows chosen in the portal so far.
QTR_PLATFORM_SCREENCAPTURE_EXPORT ShareableContent currentShareableContent(const ContentQuery& query = {});

// The monitors a Wayland session lists, as the application reads them (its own screens on
// the compositor, with their scale); any thread. None set: XWayland's outputs.
using PortalDisplaySource = std::function<std::vector<CaptureDisplay>()>;
QTR_PLATFORM_SCREENCAPTURE_EXPORT void setPortalDisplaySource(PortalDisplaySource source);

}  // namespace qtr::platform
