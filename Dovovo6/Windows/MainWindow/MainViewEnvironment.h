// What the main view is handed in the running application: the main window's sources read
// after its owner's start-up (the stores made then, its delegate, its error channel and its
// date). What the sources point at must outlive the view.
//
//   auto* view = new MainView(mainViewEnvironment(sources), parent);
//   auto* view = new MainView(mainViewEnvironment(context), parent);   // a test's context
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/MainWindow/MainView.h"
#include "Dovovo6/Windows/MainWindow/MainWindowSources.h"

namespace dovovo {

class ApplicationContext;

DOVOVO6_EXPORT MainViewEnvironment mainViewEnvironment(const MainWindowSources& sources);
DOVOVO6_EXPORT MainViewEnvironment mainViewEnvironment(ApplicationContext& context);

}  // namespace dovovo
