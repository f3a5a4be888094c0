// A client of the desktop's screen-cast portal on the session bus: it opens a session, has
// the person (or a restore token) choose a monitor or a window, starts it and opens the
// PipeWire remote that carries its frames.
//
// Every step waits for the portal's answer within a bound (the one that may show the
// chooser, longer), and never forever: no answer is an error naming the step. A request the
// person cancels or the portal refuses is `declined`; no portal on the bus, or one without
// the screen-cast interface, is `serviceUnavailable` naming what is missing. A restore token
// the portal does not accept, for whatever reason (a refusal at SelectSources or Start, not
// the person's cancel), makes it ask again, once, without the token.
//
// Threads: open() waits on the calling thread (it runs a local event loop there, so the
// portal's signals reach it); the session's closed handler runs on the application's main
// thread (or the opening thread when there is no application object).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/screencapture/PlatformScreencaptureExport.h"
#include "platform/screencapture/ScreenContent.h"

namespace qtr::platform {

enum class ScreenCastSource : std::uint32_t { monitor = 1, window = 2 };
enum class ScreenCastCursor : std::uint32_t { hidden = 1, embedded = 2, metadata = 4 };

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT ScreenCastRequest {
    ScreenCastSource source = ScreenCastSource::monitor;
    ScreenCastCursor cursor = ScreenCastCursor::metadata;
    // From an earlier session of the same source: the portal then asks nobody.
    std::optional<std::string> restoreToken;
    // The window the chooser belongs to, as the portal names windows ("x11:1a00003",
    // "wayland:HANDLE"); empty for none.
    std::string parentWindow;
};

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT ScreenCastStreamInfo {
    std::uint32_t nodeID = 0;
    std::optional<CaptureRect> frame;  // position and size in the compositor's space, when given
    ScreenCastSource source = ScreenCastSource::monitor;
    std::string id;                    // the portal's stream id, when given
};

class QTR_PLATFORM_SCREENCAPTURE_EXPORT ScreenCastSession {
public:
    virtual ~ScreenCastSession() = default;
    virtual const std::vector<ScreenCastStreamInfo>& streams() const = 0;
    // The token to keep for next time (none when the portal gave none).
    virtual const std::optional<std::string>& restoreToken() const = 0;
    // The PipeWire remote of this session; the caller owns the descriptor. -1 after the first call.
    virtual int takePipeWireFd() = 0;
    // Called once when the compositor or the portal closes the session (not after close()).
    virtual void setClosedHandler(std::function<void()> handler) = 0;
    // Ends the session; idempotent. The destructor closes it too.
    virtual void close() = 0;
};

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT ScreenCastPortalOptions {
    std::string service = "org.freedesktop.portal.Desktop";
    int stepTimeoutMs = 15'000;      // steps the person takes no part in
    int chooserTimeoutMs = 180'000;  // the step that may show the chooser
};

class QTR_PLATFORM_SCREENCAPTURE_EXPORT ScreenCastPortal {
public:
    explicit ScreenCastPortal(ScreenCastPortalOptions options = {});
    // Runs the whole exchange. Throws ScreenCaptureError.
    std::unique_ptr<ScreenCastSession> open(const ScreenCastRequest& request);
    // The process is quitting: every exchange under way (a chooser may be waiting for the
    // person for minutes) withdraws its request within a tenth of a second and fails, and
    // none starts any more. Any thread.
    static void withdrawAll();
    // The parent window of the requests that name none: the application's main window
    // (set on its thread whenever the window's handle changes; empty for none).
    static void setDefaultParentWindow(std::string handle);
    // Makes the screen permission's request (platform/permissions/ScreenCastConsent.h) open
    // the chooser for a monitor; its answer is recorded as any other.
    static void installAsPermissionRequest();
    static std::string defaultParentWindow();
    // Whether the last open() had its restore token refused (then the token is worth
    // nothing any more, whatever the second request without it gave).
    bool tokenRefused() const { return tokenRefused_; }

private:
    ScreenCastPortalOptions options_;
    bool tokenRefused_ = false;
};

}  // namespace qtr::platform
