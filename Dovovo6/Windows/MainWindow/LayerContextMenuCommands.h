// The command groups of the layers' context menus (Views/Properties/LayerContextMenu.h): the
// Arrange menu's position, size, fit, reset and stacking-order groups and "Discover Frame
// Size", each made for the menu's preset and layer and acting on the store in the holder the
// menu is given. main() installs them before the main window shows. Main thread.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Properties/LayerContextMenu.h"

namespace dovovo {

DOVOVO6_EXPORT LayerCommandGroups layerCommandGroups();
// Makes them the groups every layer context menu takes (LayerCommandGroups::shared()).
DOVOVO6_EXPORT void installLayerCommandGroups();

}  // namespace dovovo
