// Window-manager hints the toolkit does not offer: a window shown on every desktop and
// kept out of the task bar and pager (EWMH _NET_WM_DESKTOP and _NET_WM_STATE), and whether
// a compositing manager runs. Main
// thread; the X display is the one in $DISPLAY.
//
//   platform::setOnAllDesktopsOutOfTaskbar(widget->winId());   // before or after mapping
#pragma once

#include <cstdint>

#include "platform/wm/PlatformWmExport.h"

namespace qtr::platform {

// Works on unmapped windows (the properties the window manager reads when it maps them)
// and on mapped ones (the requests a client sends to the root window). False without an X
// display or when the window is 0; nothing is changed then.
QTR_PLATFORM_WM_EXPORT bool setOnAllDesktopsOutOfTaskbar(std::uint32_t window);

// Makes a top-level window of ours a group of its own for the window manager (its
// WM_HINTS group and WM_CLIENT_LEADER name itself), before it is mapped; with
// `dropTransient`, also takes WM_TRANSIENT_FOR off it (Qt sets it at each mapping). Qt puts
// every window in the application's group and makes a tool window without a parent
// transient for that group: KWin minimises such a window with the group's main window and
// hides a tool window of a group that has not the keyboard. False without an X display or
// when the window is 0.
QTR_PLATFORM_WM_EXPORT bool keepOutOfApplicationGroup(std::uint32_t window, bool dropTransient);

// Whether a compositing manager runs on the display's screen (the EWMH selection
// _NET_WM_CM_S<screen> has an owner): without one, a translucent window shows black where
// it is not painted. `displayName` null is $DISPLAY; false without an X display.
QTR_PLATFORM_WM_EXPORT bool compositingManagerRunning(const char* displayName = nullptr);

}  // namespace qtr::platform
