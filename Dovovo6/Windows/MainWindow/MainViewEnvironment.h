// What the main view is handed in the running application, unpacked from the application
// context after its start-up: the stores it made, its delegate, its error channel and its
// date. The context must outlive the view.
//
//   auto* view = new MainView(mainViewEnvironment(context), parent);
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/MainWindow/MainView.h"

namespace dovovo {

class ApplicationContext;

DOVOVO6_EXPORT MainViewEnvironment mainViewEnvironment(ApplicationContext& context);

}  // namespace dovovo
