// Where the main window opens and how its advanced columns are divided, and what of both is
// kept for the next launch. The window's frame is kept by the window kit under "MainWindow"
// (its first launch opens at mainWindowFirstFrame); the width a person dragged the
// properties column to is kept under "propertiesColumnWidth". Main thread.
#pragma once

#include <optional>

#include <QRect>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace qtr {
class UserDefaults;
}

namespace dovovo {

inline constexpr const char* kMainWindowFrameName = "MainWindow";
inline constexpr const char* kPropertiesColumnWidthKey = "propertiesColumnWidth";
// The properties column's width until a person drags it, and the least it is given.
inline constexpr int kPropertiesColumnLeastWidth = 260;

// The first frame in a screen's free area: three quarters of its width and four fifths of
// its height (room for the advanced layout's whole toolbar, its layer rows and its
// inspector on a common desktop), at least 1100 x 700 and at most the area, centred in it.
DOVOVO6_EXPORT QRect mainWindowFirstFrame(const QRect& available);

// The kept width of the properties column: nothing when none is kept or the stored value is
// not a width (not a whole number, or beyond any screen); at least the column's least width.
DOVOVO6_EXPORT std::optional<int> keptPropertiesColumnWidth(const qtr::UserDefaults& defaults);
DOVOVO6_EXPORT void keepPropertiesColumnWidth(qtr::UserDefaults& defaults, int width);

}  // namespace dovovo
