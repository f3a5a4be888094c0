// Opening a connection to the X server. Every X connection of ours is opened here, on
// whatever thread: the X authority library that reads the server's credentials keeps the
// path of its file in one buffer for the whole process, so two connections being opened at
// once on two threads race on it. The opening (only the opening: each connection is then
// used and closed by its owner alone) is serialised by one lock for the process. Once the
// process is ending the opening closes (the library frees that buffer at exit): a
// connection asked for then is one in error.
//
//   int screenNumber = 0;
//   xcb_connection_t* c = qtr::platform::x11::connect(nullptr, &screenNumber);
//   if (xcb_connection_has_error(c)) { xcb_disconnect(c); ... }
#pragma once

#include <xcb/xcb.h>

#include "platform/x11/PlatformX11Export.h"

namespace qtr::platform::x11 {

// xcb_connect under the process's X opening lock: `displayName` null is $DISPLAY;
// `screenNumber` (may be null) receives the display's screen. Like xcb_connect it returns a
// connection object even on failure (check xcb_connection_has_error, then xcb_disconnect).
QTR_PLATFORM_X11_EXPORT xcb_connection_t* connect(const char* displayName, int* screenNumber);

}  // namespace qtr::platform::x11
