// The root state of the application store: the presets, the discovery results, the
// interface state and the undo bookkeeping. A plain value, compared and coded whole.
// Coded keys: "number", "presets", "ui", "momento" (null when none), "discovery";
// `participantState` is never coded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Models2/V6DiscoveryResult.h"

namespace dovovo {

struct DOVOVO6_EXPORT Dovovo6State {
    std::int64_t number = 0;
    QTRPresetsState presets;
    std::vector<V6DiscoveryResult> discoveryResults;
    UIState ui;
    std::optional<std::string> momento;
    std::map<std::string, std::string> participantState;

    static Dovovo6State emptyState() { return {}; }
    const std::optional<std::string>& momentoBytes() const { return momento; }
    void incrementUndoNumber() { ++number; }
    void undo_afterUndoBeforeStateUpdated();
    // Lets copies of this state share the presets' layers (the store, for the states it keeps).
    void sealForSharing();
    // One result per device id (an absent id counting as one value); the newest goes last.
    void acceptDiscoveryResult(const V6DiscoveryResult& result);

    std::string description() const;
    friend bool operator==(const Dovovo6State&, const Dovovo6State&) = default;
    Json toJSON() const;
    // Throws ModelDecodingError; `devices` and `outputs` as for QTRPresetsState::fromJSON.
    static Dovovo6State fromJSON(const Json& value, const CaptureDeviceDirectory& devices,
                                 const OutputDeviceResolver* outputs = nullptr);
};

}  // namespace dovovo
