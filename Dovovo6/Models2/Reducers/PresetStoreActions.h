// Changes to the presets list: adding, removing, selecting, duplicating presets, the view
// mode, and one preset's own action. Putting a whole presets state into the store is its own
// action and is never an undo step.
#pragma once

#include <variant>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "Dovovo6/Models2/Reducers/PresetActions.h"

namespace dovovo {

struct DOVOVO6_EXPORT PresetStoreAction final : ActionOf<PresetStoreAction>, UndoableAction {
    struct Add { Preset preset; };
    struct Remove { Preset preset; };
    struct Select { Preset preset; };
    struct SelectHavingUUID { QUuid presetUUID; };
    struct Duplicate { Preset preset; };
    struct SetViewMode { PresetMode mode; };
    struct OnPreset { Preset preset; PresetAction action; };
    struct Clear {};
    using Case = std::variant<Add, Remove, Select, SelectHavingUUID, Duplicate, SetViewMode, OnPreset, Clear>;
    Case action;
    explicit PresetStoreAction(Case c) : action(std::move(c)) {}
    // The common envelope: one preset action for the preset with this id.
    static PresetStoreAction preset(const Preset& preset, PresetAction::Case action) {
        return PresetStoreAction(OnPreset{preset, PresetAction(std::move(action))});
    }
    static PresetStoreAction layer(const Preset& preset, const PresetLayer& layer, PresetLayerAction::Case action) {
        return PresetStoreAction::preset(preset, PresetAction::Layer{layer, PresetLayerAction(std::move(action))});
    }
    std::string description() const override;
};

struct DOVOVO6_EXPORT SetPresetsStateOntoStore final : ActionOf<SetPresetsStateOntoStore> {
    QTRPresetsState state;
    explicit SetPresetsStateOntoStore(QTRPresetsState s) : state(std::move(s)) {}
    std::string description() const override { return "SetAllPresetState(state: " + state.description() + ")"; }
};

// Brings the selected preset's record-video and record-audio flags in line with its layers
// (sent once the synchroniser has added or removed layers). Never an undo step.
struct DOVOVO6_EXPORT ComputeIfPresetHasVideoAndAudio final : ActionOf<ComputeIfPresetHasVideoAndAudio> {
    std::string description() const override { return "ComputeIfPresetHasVideoAndAudio"; }
};

DOVOVO6_EXPORT QTRPresetsState qtrPresetStoreReducer(const Action& action, const QTRPresetsState& state,
                                                     const ReductionContext& context = {});

}  // namespace dovovo
