// The context menu of a layer on the editing canvas: the same layer commands as the menu
// bar, for that one layer: "Position..." and "Size..." submenus, the fit group, a divider,
// the reset group (titles prefixed "Reset "), a divider, the stacking-order group and, for
// layers that can discover their frame size, a divider and the discovery group.
//
// The groups come from a shared table the commands' owner fills: the application's are the
// Arrange menu's command groups (installLayerCommandGroups(), beside the main window), each
// made with a tracker for this preset and layer, so a menu-bar command and its context-menu
// twin are the same code and each choice is one named undo step on the store in the holder the
// menu is given. Items are enabled as the groups allow when the menu opens.
// LayerCommandGroups::shared() may be replaced (tests, tools).
#pragma once

#include <functional>

#include <QMenu>

#include "Dovovo6/App/ApplicationStoreHolder.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"

namespace dovovo {

struct DOVOVO6_EXPORT LayerCommandGroups {
    // Adds a group's items for one layer of one preset to `menu`; `prefix` goes before the
    // titles of the reset group. The items act on the store in `stores` when chosen.
    using Group = std::function<void(QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset,
                                     const PresetLayer& layer)>;
    using PrefixedGroup = std::function<void(QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset,
                                             const PresetLayer& layer, const QString& prefix)>;
    Group position, size, fit, zOrder, discovery;
    PrefixedGroup reset;

    // The groups every menu below takes; none until they are installed (a missing group adds
    // nothing).
    static LayerCommandGroups& shared();
};

// The menu without and with the discovery group.
DOVOVO6_EXPORT QMenu* layerContextMenu(const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer,
                                       QWidget* parent = nullptr);
QMenu* layerContextMenuWithDiscovery(const ApplicationStoreHolder& stores, const Preset& preset, const PresetLayer& layer,
                                     QWidget* parent = nullptr);
// The one a layer view shows: with discovery when the layer has a "discoveryState".
DOVOVO6_EXPORT QMenu* contextMenuForLayer(const ApplicationStoreHolder& stores, const Preset& preset,
                                          const PresetLayer& layer, QWidget* parent = nullptr);

}  // namespace dovovo
