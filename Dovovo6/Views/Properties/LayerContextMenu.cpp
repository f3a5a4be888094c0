#include "Dovovo6/Views/Properties/LayerContextMenu.h"

#include <memory>

#include "Dovovo6/Windows/MainWindow/ArrangeCommands.h"
#include "Dovovo6/Windows/DiscoveryCommands.h"

namespace dovovo {

namespace {

// Keeps a command group as long as its menu; enables the menu's items from it on opening.
template <class Commands>
std::shared_ptr<Commands> groupFor(QMenu* menu, ApplicationContext& context, const Preset& preset, const PresetLayer& layer) {
    auto group = std::make_shared<Commands>(context, preset, layer);
    auto* holder = new QObject(menu);
    QObject::connect(holder, &QObject::destroyed, [group]() mutable { group.reset(); });
    return group;
}

void enableOnShow(QMenu* menu, std::vector<QAction*> items, std::function<bool()> enabled) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [items, enabled] {
        for (auto* a : items) a->setEnabled(enabled());
    });
    for (auto* a : items) a->setEnabled(enabled());
}

}  // namespace

LayerCommandGroups LayerCommandGroups::defaults() {
    LayerCommandGroups g;
    g.position = [](QMenu* menu, ApplicationContext& context, Dovovo6Store&, const Preset& preset, const PresetLayer& layer) {
        auto group = groupFor<PositionCommands>(menu, context, preset, layer);
        std::vector<QAction*> items;
        for (const auto& p : positionItems()) {
            const auto anchor = p.anchor;
            items.push_back(menu->addAction(QString::fromLatin1(p.title), menu, [group, anchor] { group->choose(anchor); }));
        }
        enableOnShow(menu, items, [group] { return group->enabled(); });
    };
    g.size = [](QMenu* menu, ApplicationContext& context, Dovovo6Store&, const Preset& preset, const PresetLayer& layer) {
        auto group = groupFor<SizeCommands>(menu, context, preset, layer);
        std::vector<QAction*> items;
        for (const auto& s : sizeItems()) {
            const double fraction = s.fraction;
            items.push_back(menu->addAction(QString::fromLatin1(s.title), menu, [group, fraction] { group->choose(fraction); }));
        }
        enableOnShow(menu, items, [group] { return group->enabled(); });
    };
    g.fit = [](QMenu* menu, ApplicationContext& context, Dovovo6Store&, const Preset& preset, const PresetLayer& layer) {
        auto group = groupFor<FitCommands>(menu, context, preset, layer);
        auto* item = menu->addAction(QObject::tr("Fit to Canvas"), menu, [group] { group->fitToCanvas(); });
        enableOnShow(menu, {item}, [group] { return group->enabled(); });
    };
    g.reset = [](QMenu* menu, ApplicationContext& context, Dovovo6Store&, const Preset& preset, const PresetLayer& layer,
                 const QString& prefix) {
        auto group = groupFor<ResetTransformCommands>(menu, context, preset, layer);
        menu->addAction(prefix + QObject::tr("Position"), menu, [group] { group->resetPosition(); });
        auto* scale = menu->addAction(prefix + QObject::tr("Scale"), menu, [group] { group->resetScale(); });
        auto* all = menu->addAction(prefix + QObject::tr("All"), menu, [group] { group->resetAll(); });
        enableOnShow(menu, {scale, all}, [group] { return group->scaleEnabled(); });
    };
    g.zOrder = [](QMenu* menu, ApplicationContext& context, Dovovo6Store&, const Preset& preset, const PresetLayer& layer) {
        auto group = groupFor<ZOrderCommands>(menu, context, preset, layer);
        std::vector<QAction*> items{
            menu->addAction(QObject::tr("Move Forward"), menu, [group] { group->moveTowardsUser("Move Forward"); }),
            menu->addAction(QObject::tr("Move Backward"), menu, [group] { group->moveAwayFromUser("Move Backward"); }),
            menu->addAction(QObject::tr("Move To Front"), menu, [group] { group->moveToFront("Move To Front"); }),
            menu->addAction(QObject::tr("Move To Back"), menu, [group] { group->moveToBack("Move To Back"); })};
        enableOnShow(menu, items, [group] { return group->enabled(); });
    };
    g.discovery = [](QMenu* menu, ApplicationContext& context, Dovovo6Store&, const Preset& preset, const PresetLayer& layer) {
        (new DiscoveryCommands(context, preset, layer, menu))->addTo(menu);
    };
    return g;
}

LayerCommandGroups& LayerCommandGroups::shared() {
    static LayerCommandGroups groups = defaults();
    return groups;
}

QMenu* layerContextMenu(ApplicationContext& context, Dovovo6Store& store, const Preset& preset, const PresetLayer& layer,
                        QWidget* parent) {
    const auto& g = LayerCommandGroups::shared();
    auto* menu = new QMenu(parent);
    auto* position = menu->addMenu(QObject::tr("Position..."));
    if (g.position) g.position(position, context, store, preset, layer);
    auto* size = menu->addMenu(QObject::tr("Size..."));
    if (g.size) g.size(size, context, store, preset, layer);
    if (g.fit) g.fit(menu, context, store, preset, layer);
    menu->addSeparator();
    if (g.reset) g.reset(menu, context, store, preset, layer, QObject::tr("Reset "));
    menu->addSeparator();
    if (g.zOrder) g.zOrder(menu, context, store, preset, layer);
    return menu;
}

QMenu* layerContextMenuWithDiscovery(ApplicationContext& context, Dovovo6Store& store, const Preset& preset,
                                     const PresetLayer& layer, QWidget* parent) {
    auto* menu = layerContextMenu(context, store, preset, layer, parent);
    menu->addSeparator();
    if (const auto& g = LayerCommandGroups::shared(); g.discovery) g.discovery(menu, context, store, preset, layer);
    return menu;
}

QMenu* contextMenuForLayer(ApplicationContext& context, Dovovo6Store& store, const Preset& preset, const PresetLayer& layer,
                           QWidget* parent) {
    if (layer.state().parameter("discoveryState")) return layerContextMenuWithDiscovery(context, store, preset, layer, parent);
    return layerContextMenu(context, store, preset, layer, parent);
}

}  // namespace dovovo
