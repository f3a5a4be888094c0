#include "Dovovo6/Views/Properties/LayerTypePanels.h"

#include "Dovovo6/Views/Properties/ClickAnimationSettingsView.h"
#include "Dovovo6/Views/Properties/KeypressLayerProperties.h"

namespace dovovo {

void addLayerTypePanels(LayerInspectorHooks& hooks, Preferences& preferences) {
    Preferences* prefs = &preferences;
    hooks.typePanel = [prefs, other = hooks.typePanel](Dovovo6Store& store, const Preset& preset,
                                                       const PresetLayer& layer, QWidget* parent) -> QWidget* {
        if (layer.layerType().kindOfCase() == LayerType::Case::keypress)
            return new KeypressLayerProperties(store, *prefs, layer.id, {}, parent);
        return other ? other(store, preset, layer, parent) : nullptr;
    };
    hooks.capture.clickAnimationSettings = [prefs](Dovovo6Store& store, const SCKitPropsProjection& projection,
                                                   QWidget* parent) -> QWidget* {
        if (!projection.layerID) return nullptr;
        return new ClickAnimationSettingsView(store, *prefs, *projection.layerID, nullptr, parent);
    };
}

}  // namespace dovovo
