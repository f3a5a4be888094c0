#include "Dovovo6/Views/Properties/LayerContextMenu.h"

namespace dovovo {

LayerCommandGroups& LayerCommandGroups::shared() {
    static LayerCommandGroups groups;
    return groups;
}

QMenu* layerContextMenu(const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer,
                        QWidget* parent) {
    const auto& g = LayerCommandGroups::shared();
    auto* menu = new QMenu(parent);
    auto* position = menu->addMenu(QObject::tr("Position..."));
    if (g.position) g.position(position, stores, preset, layer);
    auto* size = menu->addMenu(QObject::tr("Size..."));
    if (g.size) g.size(size, stores, preset, layer);
    if (g.fit) g.fit(menu, stores, preset, layer);
    menu->addSeparator();
    if (g.reset) g.reset(menu, stores, preset, layer, QObject::tr("Reset "));
    menu->addSeparator();
    if (g.zOrder) g.zOrder(menu, stores, preset, layer);
    return menu;
}

QMenu* layerContextMenuWithDiscovery(const ApplicationStoreHolder& stores, const Preset& preset,
                                     const PresetLayer& layer, QWidget* parent) {
    auto* menu = layerContextMenu(stores, preset, layer, parent);
    menu->addSeparator();
    if (const auto& g = LayerCommandGroups::shared(); g.discovery) g.discovery(menu, stores, preset, layer);
    return menu;
}

QMenu* contextMenuForLayer(const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer,
                           QWidget* parent) {
    if (layer.state().parameter("discoveryState")) return layerContextMenuWithDiscovery(stores, preset, layer, parent);
    return layerContextMenu(stores, preset, layer, parent);
}

}  // namespace dovovo
