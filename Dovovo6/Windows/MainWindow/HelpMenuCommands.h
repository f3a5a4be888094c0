// What the Help menu's items do in the running application: each reads the context when its
// item is chosen (the stores and the renderer are the ones installed then).
//
//   auto* help = new HelpMenu(helpMenuCommands(context), parent);
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/MainWindow/HelpMenu.h"

namespace dovovo {

class ApplicationContext;

DOVOVO6_EXPORT HelpMenuCommands helpMenuCommands(const ApplicationContext& context);

}  // namespace dovovo
