// The application's light or dark appearance, read from its palette, and a publisher of
// its changes.
#pragma once

// The runtime's header comes before Qt's: Qt defines "emit" as a macro.
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

#include <QPalette>

namespace qtr {

struct QTR_SHARED2_EXPORT Appearance {
    bool dark = false;

    // Dark when the window colour is darker than mid-grey.
    static Appearance of(const QPalette& palette);
    // The application's appearance; light when there is no application object yet.
    static Appearance current();

    bool isDarkMode() const { return dark; }
    static bool isDarkModeNow() { return current().dark; }
    // Of a view's palette (a widget's palette()).
    static bool isDarkMode(const QPalette& viewPalette) { return of(viewPalette).dark; }

    // Sends the appearance after each change of the application's palette; subscribers
    // hear only of changes after they subscribe. Main thread.
    static rx::Publisher<Appearance> appearanceChanged();

    friend bool operator==(const Appearance&, const Appearance&) = default;
};

}  // namespace qtr
