// How the application's windows are made: ordinary windows and floating panels with a
// title, a minimum size and a frame kept per window name in the user defaults. Main
// thread only.
//
//   auto* w = new QWidget;
//   qtr::kit::configureWindow(*w, {.title = "Clocks", .minimumSize = {320, 200},
//                                  .frameName = "clocks"});
//   w->show();                    // at the frame it had when it was last moved or closed
//
//   qtr::kit::configureWindow(*panel, {.title = "Controls", .minimumSize = {200, 80},
//                                      .frameName = "controls",
//                                      .kind = qtr::kit::WindowKind::floatingPanel});
//
// Frames are stored under "NSWindow Frame <frameName>" as "x y width height" (top-left
// origin, device-independent pixels) whenever the window is moved, resized or closed,
// and applied when configureWindow() runs. A stored frame that is corrupt is ignored with
// one warning; one that lies on no screen, or is smaller than the minimum size, puts the
// window on the primary screen, centred, at its minimum size.
#pragma once

#include <optional>

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {
class UserDefaults;
}

namespace qtr::kit {

enum class WindowKind {
    ordinary,       // a normal top-level window
    floatingPanel,  // a tool window that stays on top and does not take focus when shown
};

enum class CloseBehaviour {
    hide,     // closing hides the window; it keeps its state and can be shown again
    destroy,  // closing deletes the window
};

struct QTR_SHARED2_EXPORT WindowOptions {
    QString title;
    QSize minimumSize;
    QString frameName;  // empty: the frame is not kept
    WindowKind kind = WindowKind::ordinary;
    CloseBehaviour onClose = CloseBehaviour::hide;
};

// Applies the options and restores the kept frame. `defaults` is where frames live
// (UserDefaults::standard() when null); it must outlive the window.
QTR_SHARED2_EXPORT void configureWindow(QWidget& window, const WindowOptions& options, UserDefaults* defaults = nullptr);

// The key a frame name is stored under.
QTR_SHARED2_EXPORT QString frameKey(const QString& frameName);

// The frame to use for a stored text, given the screens' available areas (the first is
// the primary screen) and the minimum size: nothing when `text` is empty or corrupt. A frame
// on no screen, or below the minimum, is pulled onto the nearest screen (`pulledIn` says so).
// Exposed for tests and for windows that place themselves.
QTR_SHARED2_EXPORT std::optional<QRect> frameFromText(const QString& text, const std::vector<QRect>& screens, QSize minimumSize,
                                   bool* corrupt = nullptr, bool* pulledIn = nullptr);
QString frameText(const QRect& frame);
// Where a window of `size` opens beside `anchor` (a window's frame) on `area`: to its right
// when that fits (tops in line), else to its left, else below or above it (left edges in
// line), else against the area's edge on the side with more room. Always on the area; a gap
// of `gap` parts the two.
QTR_SHARED2_EXPORT QPoint besidePlace(const QRect& anchor, QSize size, const QRect& area, int gap = 12);
// Whether a frame is kept under `frameName` (the window then opens where it was).
QTR_SHARED2_EXPORT bool hasKeptFrame(const QString& frameName, UserDefaults* defaults = nullptr);
// The screens' available areas, the primary screen's first (what frameFromText takes).
QTR_SHARED2_EXPORT std::vector<QRect> availableScreenAreas();
// The window manager's frame around a top-level window (its title bar and borders): none
// before the manager has framed it, or where it frames nothing.
QTR_SHARED2_EXPORT QMargins frameMargins(const QWidget& window);

}  // namespace qtr::kit
