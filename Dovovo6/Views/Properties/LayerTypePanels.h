// The panels the inspector shows for a layer of each type: a keypress layer its keypress
// panel above the fill editors; a screen-capture layer its click-animation settings (in
// the slot the capture panel offers beside its click-animation switch) and its fill
// editors; an image or camera layer its fill editors. Other types: none.
//
//   properties->setPanelFactory(layerTypePanelFactory(preferences));
//
// Main thread; the preferences outlive the panels.
#pragma once

#include <functional>

#include <QWidget>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Settings/Preferences.h"

namespace dovovo {

using LayerTypePanelFactory = std::function<QWidget*(Dovovo6Store&, const Preset&, const PresetLayer&)>;
LayerTypePanelFactory layerTypePanelFactory(Preferences& preferences);

}  // namespace dovovo
