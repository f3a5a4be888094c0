#include "Dovovo6/Windows/MainWindow/LayerContextMenuCommands.h"

#include <memory>

#include "Dovovo6/Windows/DiscoveryCommands.h"
#include "Dovovo6/Windows/MainWindow/ArrangeCommands.h"

namespace dovovo {

namespace {

// Keeps a command group as long as its menu; enables the menu's items from it on opening.
template <class Commands>
std::shared_ptr<Commands> groupFor(QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset,
                                   const PresetLayer& layer) {
    auto group = std::make_shared<Commands>(stores, preset, layer);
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

LayerCommandGroups layerCommandGroups() {
    LayerCommandGroups g;
    g.position = [](QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer) {
        auto group = groupFor<PositionCommands>(menu, stores, preset, layer);
        std::vector<QAction*> items;
        for (const auto& p : positionItems()) {
            const auto anchor = p.anchor;
            items.push_back(menu->addAction(QString::fromLatin1(p.title), menu, [group, anchor] { group->choose(anchor); }));
        }
        enableOnShow(menu, items, [group] { return group->enabled(); });
    };
    g.size = [](QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer) {
        auto group = groupFor<SizeCommands>(menu, stores, preset, layer);
        std::vector<QAction*> items;
        for (const auto& s : sizeItems()) {
            const double fraction = s.fraction;
            items.push_back(menu->addAction(QString::fromLatin1(s.title), menu, [group, fraction] { group->choose(fraction); }));
        }
        enableOnShow(menu, items, [group] { return group->enabled(); });
    };
    g.fit = [](QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer) {
        auto group = groupFor<FitCommands>(menu, stores, preset, layer);
        auto* item = menu->addAction(QObject::tr("Fit to Canvas"), menu, [group] { group->fitToCanvas(); });
        enableOnShow(menu, {item}, [group] { return group->enabled(); });
    };
    g.reset = [](QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer,
                 const QString& prefix) {
        auto group = groupFor<ResetTransformCommands>(menu, stores, preset, layer);
        menu->addAction(prefix + QObject::tr("Position"), menu, [group] { group->resetPosition(); });
        auto* scale = menu->addAction(prefix + QObject::tr("Scale"), menu, [group] { group->resetScale(); });
        auto* all = menu->addAction(prefix + QObject::tr("All"), menu, [group] { group->resetAll(); });
        enableOnShow(menu, {scale, all}, [group] { return group->scaleEnabled(); });
    };
    g.zOrder = [](QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer) {
        auto group = groupFor<ZOrderCommands>(menu, stores, preset, layer);
        std::vector<QAction*> items{
            menu->addAction(QObject::tr("Move Forward"), menu, [group] { group->moveTowardsUser("Move Forward"); }),
            menu->addAction(QObject::tr("Move Backward"), menu, [group] { group->moveAwayFromUser("Move Backward"); }),
            menu->addAction(QObject::tr("Move To Front"), menu, [group] { group->moveToFront("Move To Front"); }),
            menu->addAction(QObject::tr("Move To Back"), menu, [group] { group->moveToBack("Move To Back"); })};
        enableOnShow(menu, items, [group] { return group->enabled(); });
    };
    g.discovery = [](QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer) {
        (new DiscoveryCommands(stores, preset, layer, menu))->addTo(menu);
    };
    return g;
}

void installLayerCommandGroups() { LayerCommandGroups::shared() = layerCommandGroups(); }

}  // namespace dovovo
