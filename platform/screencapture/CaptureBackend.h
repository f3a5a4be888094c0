// Which way the screen is captured, chosen once at start from the session: on a Wayland
// session through the desktop's screen-cast portal and PipeWire (an X client there sees only
// the other X clients), elsewhere from the X server.
#pragma once

#include "platform/screencapture/PlatformScreencaptureExport.h"

namespace qtr::platform {

enum class CaptureBackend { x11, portal };

// From the session's variables (either may be null): a Wayland display, or a session
// type of "wayland", is a Wayland session.
QTR_PLATFORM_SCREENCAPTURE_EXPORT CaptureBackend captureBackendFor(const char* waylandDisplay, const char* sessionType);
// This process's, from WAYLAND_DISPLAY and XDG_SESSION_TYPE as they were at the first call.
QTR_PLATFORM_SCREENCAPTURE_EXPORT CaptureBackend sessionCaptureBackend();

}  // namespace qtr::platform
