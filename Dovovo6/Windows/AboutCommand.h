// The "About Dovovo v6" command: one item at the top of the Help menu (there is no
// application menu here) that opens the application's about box. Main thread.
//
//   installAboutCommand(window.menuBar(), [&] { windows.showAboutBox(); });
#pragma once

#include <functional>

#include <QAction>
#include <QMenuBar>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

// "About " followed by the product name with its major version.
QString aboutCommandTitle();
// Puts the item first into the bar's Help menu (made, last in the bar, when there is none);
// an item already there is reused, so there is only ever one. Returns it.
DOVOVO6_EXPORT QAction* installAboutCommand(QMenuBar* bar, std::function<void()> showAboutBox);

}  // namespace dovovo
