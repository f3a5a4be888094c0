// A window of ours as the desktop portal names a parent window, so that a dialog the portal
// shows for us (the screen-cast chooser) belongs to it and stays over it: "x11:XID" (the X
// window id in hex) under X11 or XWayland, "wayland:HANDLE" on Qt's Wayland platform, where
// HANDLE is the window exported through the compositor's xdg-foreign protocol
// (zxdg_exporter_v2). Empty where neither applies (no compositor support, another platform,
// a window without a surface).
//
// Threads: the GUI thread only (it talks to the application's own Wayland connection).
#pragma once

#include <functional>
#include <string>

#include "platform/portalparent/PlatformPortalparentExport.h"

class QWindow;

namespace qtr::platform {

// The window's name now (on Wayland, exported once per surface and kept while it lives).
QTR_PLATFORM_PORTALPARENT_EXPORT std::string portalParentWindow(QWindow* window);

// Calls `changed` with the window's name each time it changes: when its surface is made
// (each show on Wayland makes a new one) and with "" when it goes. Lives as long as the
// window (or until the returned function is called).
QTR_PLATFORM_PORTALPARENT_EXPORT std::function<void()> followPortalParentWindow(QWindow* window,
                                                                               std::function<void(std::string)> changed);

}  // namespace qtr::platform
