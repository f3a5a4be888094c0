// The inspector's panels of the layer types whose editors live apart from it: a keypress
// layer's keypress panel above the common properties, and a screen-capture layer's
// click-animation "Settings..." beside the capture panel's "Show Mouse Click Animations".
//
//   LayerInspectorHooks hooks;
//   addLayerTypePanels(hooks, preferences);
//   properties->setPanelFactory(layerInspectorFactory(preferences, hooks));
//
// Main thread; the preferences outlive the panels.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Properties/LayerInspector.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

// Fills `hooks.typePanel` (keypress layers; other types keep what was there) and
// `hooks.capture.clickAnimationSettings`.
DOVOVO6_EXPORT void addLayerTypePanels(LayerInspectorHooks& hooks, Preferences& preferences);

}  // namespace dovovo
