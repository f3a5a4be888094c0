#include "Dovovo6/Panels/LayerContextMenu.h"

#include "Dovovo6/Panels/LayerBindings.h"

namespace dovovo {

namespace {

// The layer action for the layer as it is in the store now; nothing when it has gone.
void layerStep(Dovovo6Store& store, const QUuid& layerID, const std::string& undoName,
               std::function<PresetLayerAction::Case(const Preset&)> make) {
    auto found = panels::findLayer(store.getState(), layerID);
    if (!found) return;
    panels::dispatchUndoable(store, PresetStoreAction::layer(found->preset, found->layer, make(found->preset)), undoName);
}

void presetStep(Dovovo6Store& store, const QUuid& layerID, const std::string& undoName,
                std::function<PresetAction::Case(const PresetLayer&)> make) {
    auto found = panels::findLayer(store.getState(), layerID);
    if (!found) return;
    panels::dispatchUndoable(store, PresetStoreAction::preset(found->preset, make(found->layer)), undoName);
}

qtr::Size canvasOf(const Preset& preset) { return preset.renderSettings.videoSettings.targetFrameSize(); }

}  // namespace

LayerCommandGroups LayerCommandGroups::defaults() {
    LayerCommandGroups g;
    g.position = [](QMenu* menu, Dovovo6Store& store, const Preset&, const PresetLayer& layer) {
        struct Anchor {
            const char* title;
            double x, y;
        };
        static const Anchor anchors[] = {{"Top Left", -0.5, 0.5},     {"Top Center", 0, 0.5},     {"Top Right", 0.5, 0.5},
                                         {"Center Left", -0.5, 0},    {"Center", 0, 0},           {"Center Right", 0.5, 0},
                                         {"Bottom Left", -0.5, -0.5}, {"Bottom Center", 0, -0.5}, {"Bottom Right", 0.5, -0.5}};
        for (const auto& a : anchors) {
            const QUuid id = layer.id;
            const qtr::Point at{a.x, a.y};
            menu->addAction(QObject::tr(a.title), menu, [&store, id, at] {
                layerStep(store, id, "Change Position", [at](const Preset& p) {
                    return PresetLayerAction::SetPositionToUniformFromOrigin{at, canvasOf(p)};
                });
            });
        }
    };
    g.size = [](QMenu* menu, Dovovo6Store& store, const Preset&, const PresetLayer& layer) {
        for (int percent = 10; percent <= 100; percent += 10) {
            const QUuid id = layer.id;
            menu->addAction(QString::number(percent) + "%", menu, [&store, id, percent] {
                layerStep(store, id, "Change Scale",
                          [percent](const Preset&) { return PresetLayerAction::SetSizeToPercent{percent / 100.0}; });
            });
        }
    };
    g.fit = [](QMenu* menu, Dovovo6Store& store, const Preset&, const PresetLayer& layer) {
        const QUuid id = layer.id;
        menu->addAction(QObject::tr("Fit to Canvas"), menu, [&store, id] {
            layerStep(store, id, "Fit to Canvas",
                      [](const Preset& p) { return PresetLayerAction::FitToCanvasSize{canvasOf(p)}; });
        });
    };
    g.reset = [](QMenu* menu, Dovovo6Store& store, const Preset&, const PresetLayer& layer, const QString& prefix) {
        const QUuid id = layer.id;
        menu->addAction(prefix + QObject::tr("Transform"), menu, [&store, id] {
            layerStep(store, id, "Reset Transform", [](const Preset&) { return PresetLayerAction::ResetTransform{}; });
        });
        menu->addAction(prefix + QObject::tr("Scale"), menu, [&store, id] {
            layerStep(store, id, "Reset Scale", [](const Preset&) { return PresetLayerAction::ResetScale{}; });
        });
    };
    g.zOrder = [](QMenu* menu, Dovovo6Store& store, const Preset&, const PresetLayer& layer) {
        const QUuid id = layer.id;
        menu->addAction(QObject::tr("Move Forward"), menu, [&store, id] {
            presetStep(store, id, "Move Forward", [](const PresetLayer& l) { return PresetAction::MoveTowardsUser{l}; });
        });
        menu->addAction(QObject::tr("Move Backward"), menu, [&store, id] {
            presetStep(store, id, "Move Backward", [](const PresetLayer& l) { return PresetAction::MoveAwayFromUser{l}; });
        });
        menu->addAction(QObject::tr("Move To Front"), menu, [&store, id] {
            presetStep(store, id, "Move To Front", [](const PresetLayer& l) { return PresetAction::MoveToFront{l}; });
        });
        menu->addAction(QObject::tr("Move To Back"), menu, [&store, id] {
            presetStep(store, id, "Move To Back", [](const PresetLayer& l) { return PresetAction::MoveToBack{l}; });
        });
    };
    g.discovery = [](QMenu* menu, Dovovo6Store& store, const Preset&, const PresetLayer& layer) {
        const QUuid id = layer.id;
        menu->addAction(QObject::tr("Discover Frame Size"), menu, [&store, id] {
            layerStep(store, id, "Discover Frame Size", [](const Preset&) { return PresetLayerAction::SetNeedsDiscovery{}; });
        });
    };
    return g;
}

LayerCommandGroups& LayerCommandGroups::shared() {
    static LayerCommandGroups groups = defaults();
    return groups;
}

QMenu* layerContextMenu(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer, QWidget* parent) {
    const auto& g = LayerCommandGroups::shared();
    auto* menu = new QMenu(parent);
    auto* position = menu->addMenu(QObject::tr("Position..."));
    if (g.position) g.position(position, store, preset, layer);
    auto* size = menu->addMenu(QObject::tr("Size..."));
    if (g.size) g.size(size, store, preset, layer);
    if (g.fit) g.fit(menu, store, preset, layer);
    menu->addSeparator();
    if (g.reset) g.reset(menu, store, preset, layer, QObject::tr("Reset "));
    menu->addSeparator();
    if (g.zOrder) g.zOrder(menu, store, preset, layer);
    return menu;
}

QMenu* layerContextMenuWithDiscovery(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer,
                                     QWidget* parent) {
    auto* menu = layerContextMenu(store, preset, layer, parent);
    menu->addSeparator();
    if (const auto& g = LayerCommandGroups::shared(); g.discovery) g.discovery(menu, store, preset, layer);
    return menu;
}

QMenu* contextMenuForLayer(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer, QWidget* parent) {
    if (layer.state().parameter("discoveryState")) return layerContextMenuWithDiscovery(store, preset, layer, parent);
    return layerContextMenu(store, preset, layer, parent);
}

}  // namespace dovovo
