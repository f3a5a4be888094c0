// Window, menu, layout and settings helpers on Qt widgets. Main thread only.
#pragma once

#include <functional>

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QWidget>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// (visible width − window width) × 0.5 and the same for heights, on the window's screen;
// 0 without a screen. The window lands at these offsets from the global origin, not from
// its screen's corner.
QTR_SHARED2_EXPORT double xCenter(const QWidget& window);
QTR_SHARED2_EXPORT double yCenter(const QWidget& window);
// Moves the window to (xCenter, yCenter), keeping its size; nothing without a screen.
QTR_SHARED2_EXPORT void positionCenter(QWidget& window);
// Origin from the size the window has before the call, then the new size.
QTR_SHARED2_EXPORT void setCenterFrame(QWidget& window, int width, int height);

// A menu item's tag is its data() as an integer.
QTR_SHARED2_EXPORT int menuTag(const QAction* item);
// The menu's own item with the tag, else depth-first through the items and submenus.
QTR_SHARED2_EXPORT QAction* findMenuWithTag(const QMenu* menu, int tag);
QTR_SHARED2_EXPORT QAction* findMenuWithTag(QAction* item, int tag);
// Depth-first in item order; each item is tested before its submenu is searched.
QTR_SHARED2_EXPORT QAction* findFirstMenuMatching(const QMenu* menu, const std::function<bool(const QAction*)>& condition);

// Takes every item out of the layout, to be filled again: each widget in it, and each widget
// of a layout directly in it, is hidden at once and deleted later on the main loop.
QTR_SHARED2_EXPORT void clearLayout(QLayout* layout);

// Triggers the action named "showSettingsWindow" found on the active window, else on any
// top-level window, then activates the application later on the main loop. False when
// no window offers the action.
QTR_SHARED2_EXPORT bool showPreferencesBySendingAction();

}  // namespace qtr
