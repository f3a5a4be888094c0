#include "Dovovo6/Views/Properties/LayerTypePanels.h"

#include <QVBoxLayout>

#include "Dovovo6/Views/Properties/ClickAnimationSettingsView.h"
#include "Dovovo6/Views/Properties/KeypressLayerProperties.h"
#include "Dovovo6/Views/Properties/MaskingPanel.h"

namespace dovovo {

LayerTypePanelFactory layerTypePanelFactory(Preferences& preferences) {
    return [&preferences](Dovovo6Store& store, const Preset&, const PresetLayer& layer) -> QWidget* {
        const auto& type = layer.layerType();
        const bool keys = type.kindOfCase() == LayerType::Case::keypress;
        const bool capture = type.isSCKit();
        const bool picture = type.kindOfCase() == LayerType::Case::image || type.kindOfCase() == LayerType::Case::avfDevice;
        if (!keys && !capture && !picture) return nullptr;
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        if (keys) layout->addWidget(new KeypressLayerProperties(store, preferences, layer.id, {}, column));
        if (capture) {
            auto* clicks = new ClickAnimationSettingsView(store, preferences, layer.id, nullptr, column);
            clicks->setObjectName("clickAnimationSettings");
            layout->addWidget(clicks);
        }
        layout->addWidget(new MaskingPanel(store, layer.id, column));
        return column;
    };
}

}  // namespace dovovo
