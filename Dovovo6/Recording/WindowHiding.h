// The recording's hiding of the application's windows ("Hide app when recording"): the
// windows whose titles begin with "Dovovo" go while a recording runs and come back at its
// stop; the control panel ("Dovovo v6 Control Panel"), which the recording is driven from,
// is left alone both ways. On X11 the walk also minds the keyboard and the window manager:
// the keyboard goes from a window of ours to the window that had it before ours (or to
// the desktop) before ours go, a key that still reaches a window of ours that is hidden or
// minimised is dropped (it would edit the preset behind the person's back), the take waits
// until the window manager shows ours gone, and at the stop the window that had the
// keyboard comes back raised and with it, through the activation request the window
// managers honour. Where no window manager runs, or one that does not minimise (a tiling
// one), ours are withdrawn (unmapped) instead, and mapped again at the stop.
// Main thread, except setApplicationWindowsHidden.
//
//   followActiveWindows();               // at start-up: learns who had the keyboard before us
//   setApplicationWindowsHidden(true);   // from any thread: done on the main queue
//   co_await applicationWindowsGone();   // the first picture of a take shows none of ours
#pragma once

#include <QString>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/Task.h"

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

// On X11: begins following which window has the keyboard (the window manager's
// _NET_ACTIVE_WINDOW), so that the walk knows the window that had it before ours, and
// begins dropping the keys that reach a hidden or minimised window of ours. Nothing
// elsewhere. Main thread; once is enough.
DOVOVO6_EXPORT void followActiveWindows();

// Goes through the application's windows in order now: minimises (or hides) every window on
// screen whose platform title begins with "Dovovo", the control panel excepted (true), or
// brings back those it minimised (or hid) (false). On X11 a window goes withdrawn at once
// where no window manager runs or the manager says it would not minimise it. A window that
// was closed is neither hidden nor brought back; one the person minimised before the walk
// stays so.
DOVOVO6_EXPORT void applyApplicationWindowsHidden(bool hidden, WindowHidingWay way = platformWindowHidingWay());

// The same, on the main queue.
DOVOVO6_EXPORT void setApplicationWindowsHidden(bool hidden);

// With "Hide app when recording" off, around a take (true as it begins, false as it ends): a
// window of ours on the screen as the take began that the person minimised during it comes
// back at the end, raised and with the keyboard, as the windows a hiding take sent away do,
// so that the end of the take and what the recorder then says (its alerts, its history) is
// before the person, not behind a minimised window.
DOVOVO6_EXPORT void keepApplicationWindowsInView(bool taking);

// On X11, as a countdown before a take that hides our windows begins (true): the keyboard
// goes from a window of ours to the window that had it before ours (or to the desktop), as
// the walk sends it when the take begins, so that what the person types meanwhile edits
// nothing of ours. False, for a start that ends without its take: the window of ours that
// had the keyboard gets it back (once the walk hid ours, their stop gives it back instead).
// Nothing elsewhere. Main thread.
DOVOVO6_EXPORT void setApplicationKeyboardAway(bool away);

// Ends once the windows the walk hid are off the screen: the window manager shows each
// minimised or unmapped, and the screen where they were has stopped changing (a
// compositing manager's minimise animation, the redraw of what was beneath), or once a
// bound of about two seconds has passed. A window the manager still shows after a second
// (a manager that never minimises) is withdrawn then, and waited for in the same way. At
// once where nothing was hidden or off X11.
DOVOVO6_EXPORT qtr::Task<void> applicationWindowsGone();

}  // namespace dovovo
