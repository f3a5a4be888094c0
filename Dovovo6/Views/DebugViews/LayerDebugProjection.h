// A small comparable snapshot of one layer of the selected preset, for the debug views: the
// store it came from, the preset and layer ids, the layer's input specification, its
// interface state and its connected flag. Two snapshots are equal only when they come from
// the same store and hold the same values.
//
//   auto projection = layerDebugProjection(store, layerID);   // follows the store
//   if (auto p = projection->current()) { auto layer = p->layerInStore(); }
#pragma once

#include <memory>
#include <optional>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/StoreCore.h"

namespace dovovo {

struct DOVOVO6_EXPORT LayerDebugProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    std::optional<QUuid> layerID;
    std::optional<InputSpecification> specification;
    std::optional<PresetLayerUIState> uiState;
    bool connected = false;

    // Connected: the layer's "isConnected" parameter is present and not "false".
    LayerDebugProjection(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer);
    // The layer of `layerID` in the selected preset of `state`; none when there is no
    // selected preset, it is not in the list, or it has no such layer.
    static std::optional<LayerDebugProjection> fromState(Dovovo6Store& store, const Dovovo6State& state,
                                                         const QUuid& layerID);

    std::optional<Preset> presetInStore() const;
    std::optional<PresetLayer> layerInStore() const;

    friend bool operator==(const LayerDebugProjection& a, const LayerDebugProjection& b) {
        return a.store == b.store && a.presetID == b.presetID && a.layerID == b.layerID &&
               a.specification == b.specification && a.uiState == b.uiState && a.connected == b.connected;
    }
};

using LayerDebugObservable = ObservableValue<std::optional<LayerDebugProjection>>;

// Follows the store: each published state mapped, repeats dropped (main queue).
DOVOVO6_EXPORT std::shared_ptr<LayerDebugObservable> layerDebugProjection(Dovovo6Store& store, const QUuid& layerID);

}  // namespace dovovo
