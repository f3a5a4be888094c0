#include "platform/screencapture/CaptureBackend.h"

#include <cstdlib>
#include <cstring>

namespace qtr::platform {

CaptureBackend captureBackendFor(const char* waylandDisplay, const char* sessionType) {
    if (waylandDisplay && *waylandDisplay) return CaptureBackend::portal;
    if (sessionType && std::strcmp(sessionType, "wayland") == 0) return CaptureBackend::portal;
    return CaptureBackend::x11;
}

CaptureBackend sessionCaptureBackend() {
    static const CaptureBackend chosen = captureBackendFor(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
    return chosen;
}

}  // namespace qtr::platform
