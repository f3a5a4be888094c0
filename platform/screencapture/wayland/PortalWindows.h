// Windows on a Wayland session: no client may list the others, so a window is chosen in the
// portal's own chooser. The choice is kept as a source record (its restore token, the title
// and size the portal gave) under a window id of ours, and those records are the windows the
// shareable content lists; a window layer that names one opens it again from its token,
// without asking.
#pragma once

#include <vector>

#include "platform/screencapture/PlatformScreencaptureExport.h"
#include "platform/screencapture/ScreenContent.h"
#include "platform/screencapture/wayland/ScreenCastPortal.h"
#include "platform/screencapture/wayland/ScreenCastTokens.h"

namespace qtr::platform {

// The title a window chosen in the portal gets: the portal reports none.
inline constexpr const char* kPortalWindowTitle = "Window chosen on the desktop";

// Shows the portal's chooser for one window and keeps the choice. Throws ScreenCaptureError
// (`declined` when the person cancels).
QTR_PLATFORM_SCREENCAPTURE_EXPORT CaptureWindow choosePortalWindow(ScreenCastTokens& tokens,
                                                                   const ScreenCastPortalOptions& options = {});
// The windows chosen so far that can be opened again (those with a token).
QTR_PLATFORM_SCREENCAPTURE_EXPORT std::vector<CaptureWindow> portalWindows(const ScreenCastTokens& tokens);

}  // namespace qtr::platform
