// The displays as the application's own Qt screens give them, for a session whose windows are
// not an X server's (Qt's native Wayland platform): there each Qt screen is a monitor of the
// compositor, with its place in the compositor's layout and its scale, and no client may ask
// the compositor for more. Under XWayland the X server's outputs are read instead.
#pragma once

#include <memory>
#include <string>

#include "QTRShared2/QTRShared2Export.h"
#include "platform/screens/ScreenSource.h"

namespace qtr {

// One Qt screen as it is read on the interface thread.
struct QTR_SHARED2_EXPORT QtScreenReading {
    std::string name;          // the compositor's connector name ("Meta-0", "DP-1")
    int x = 0, y = 0;          // place in the compositor's layout (logical pixels)
    int width = 0, height = 0; // size in logical pixels
    double scale = 1.0;        // pixels per logical pixel
    int widthMillimetres = 0, heightMillimetres = 0;
    bool primary = false;
};

// A monitor's record. Its place stays in the compositor's logical pixels and only its size is
// multiplied by the scale, as Qt keeps its own screens, so the record names the Qt screen
// whose scale the displays list gives it. Its id comes from the connector's name (the same
// monitor gets the same id on every start) and is tagged so that it never equals an X
// server's output or monitor id.
QTR_SHARED2_EXPORT platform::DisplayRecord displayRecordOf(const QtScreenReading& screen);

// Reads Qt's screens on the interface thread and keeps them; any thread gets what was kept
// last. Qt's screen signals read them again. Make it on the interface thread.
QTR_SHARED2_EXPORT std::shared_ptr<platform::ScreenSource> makeQtScreenSource();

// Whether the application runs on Qt's native Wayland platform.
QTR_SHARED2_EXPORT bool onNativeWaylandPlatform();

}  // namespace qtr
