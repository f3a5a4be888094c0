// What one layer's view on the editing canvas shows: a snapshot of a layer of the selected
// preset with its transient interface state and a few values derived from it. Two snapshots
// are equal when the values the view draws from are: preset and layer ids, selection, whether
// the layer draws onto the canvas, subject lifting, the interface state, the transform (by
// hash), the discovery state, whether it is enabled and its connection parameter. The copied
// preset and layer take no part, so an edit of another layer, or of this layer's name or a
// parameter none of those read (its opacity, say), publishes nothing.
//
//   auto p = presetAndUIStateProjection(store, state, layerID);   // none: logged, see below
//
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"

namespace dovovo {

struct DOVOVO6_EXPORT PresetAndUIStateProjection {
    Dovovo6Store* store = nullptr;
    // The selected preset as the snapshot's state held it; shared by the snapshots of one state.
    std::shared_ptr<const Preset> preset;
    QUuid presetID;
    PresetLayer layer;
    QUuid layerID;
    bool layerSelected = false;
    bool shouldHaveView = false;
    bool supportsLifting = false;
    PresetLayerUIState uiState;
    std::int64_t transformHash = 0;
    DiscoveryState discoveryState = DiscoveryState::incomplete;
    // "enabled" is "true".
    bool enabled = false;
    // The "isConnected" parameter as stored.
    std::optional<std::string> isConnected;

    PresetAndUIStateProjection(Dovovo6Store* store, std::shared_ptr<const Preset> preset, PresetLayer layer);

    friend DOVOVO6_EXPORT bool operator==(const PresetAndUIStateProjection& a, const PresetAndUIStateProjection& b);
};

// The snapshot of the layer with `layerID` in the state's selected preset. None when there is
// no selected preset or it has no such layer; then a warning "Can not find layer with ID: <id>!
// Selected preset: <id or none>" goes to the "ui" log.
DOVOVO6_EXPORT std::optional<PresetAndUIStateProjection> presetAndUIStateProjection(Dovovo6Store* store, const Dovovo6State& state,
                                                                     const QUuid& layerID);
// The same from a preset already copied (the canvas shares one copy between its layers).
DOVOVO6_EXPORT std::optional<PresetAndUIStateProjection> presetAndUIStateProjection(Dovovo6Store* store,
                                                                     const std::shared_ptr<const Preset>& selected,
                                                                     const QUuid& layerID);

}  // namespace dovovo
