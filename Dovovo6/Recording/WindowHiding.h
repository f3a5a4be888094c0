// The recording's hiding of the application's windows ("Hide app when recording"): the
// windows whose titles begin with "Dovovo" go while a recording runs and come back at its
// stop; the control panel ("Dovovo v6 Control Panel"), which the recording is driven from,
// is left alone both ways. Main thread, except setApplicationWindowsHidden.
//
//   setApplicationWindowsHidden(true);   // from any thread: done on the main queue
#pragma once

#include <QString>

#include "Dovovo6/Export/Dovovo6Export.h"

class QWindow;

namespace dovovo {

// The title the platform has for `window`, which the walk compares: the window's own, or,
// for a window or dialog without one, the application's name that Qt gives the platform in
// its place (the advanced layout's title is empty while the toolbar carries the presets in
// one row; the window is still the application's).
DOVOVO6_EXPORT QString platformWindowTitle(const QWindow& window);

// How the windows go: minimised, or hidden where a minimised window cannot be brought back
// by the application (Qt's Wayland platform: a client cannot un-minimise itself).
enum class WindowHidingWay { minimise, hide };
DOVOVO6_EXPORT WindowHidingWay platformWindowHidingWay();

// Goes through the application's windows in order now: minimises (or hides) every window on
// screen whose platform title begins with "Dovovo", the control panel excepted (true), or
// brings back those it minimised (or hid) (false). A window that was closed is neither
// hidden nor brought back.
DOVOVO6_EXPORT void applyApplicationWindowsHidden(bool hidden, WindowHidingWay way = platformWindowHidingWay());

// The same, on the main queue.
DOVOVO6_EXPORT void setApplicationWindowsHidden(bool hidden);

}  // namespace dovovo
