// What the application's secondary windows show. Each content is made by a replaceable
// factory, so a fuller view can take the place of the one built here without touching the
// windows: the about view (product name and version), the control panel's record buttons,
// the editing canvas of the selected preset, and the developer views (global/rendering/interface/preset state, named
// clocks, statistics, counted instances, the store inspector's log). Main thread.
//
//   windowContents().about = [] { return new MyAboutView; };   // before the window is made
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"

namespace dovovo {

class ApplicationContext;
class Preferences;

struct DOVOVO6_EXPORT WindowContentFactories {
    std::function<QWidget*()> about;
    std::function<QWidget*(ApplicationContext&)> controlPanel;
    std::function<QWidget*(ApplicationContext&)> preview;
    std::function<QWidget*(ApplicationContext&)> presetDebugging;
    std::function<QWidget*()> clockDebugging;
    // Seconds of samples shown and seconds between refreshes.
    std::function<QWidget*(double durationToShow, double updateSpeed)> statistics;
    std::function<QWidget*()> instanceCounter;
    // The store inspector; it begins its log with the context's store (now or once installed).
    std::function<QWidget*(ApplicationContext&)> storeState;
};
// The process's factories; the built-in views until replaced.
DOVOVO6_EXPORT WindowContentFactories& windowContents();

}  // namespace dovovo
