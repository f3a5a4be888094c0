// Changes to one preset. The preset store reducer finds the preset by id and hands its copy
// here; layer payloads are copies taken by the sender and are found again by id only.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Reducers/PresetLayerActions.h"

namespace dovovo {

struct PresetAction final : ActionOf<PresetAction>, UndoableAction {
    struct AddLayer { PresetLayer layer; };
    struct RemoveLayer { PresetLayer layer; };
    struct MoveTowardsUser { PresetLayer layer; };
    struct MoveAwayFromUser { PresetLayer layer; };
    struct MoveToFront { PresetLayer layer; };
    struct MoveToBack { PresetLayer layer; };
    struct Move { std::set<std::size_t> from; std::size_t to; };
    struct SetMode { PresetMode mode; };
    struct ExecuteCode { std::function<void(Preset&)> code; };
    struct Select { std::optional<PresetLayer> layer; };
    struct ToggleSelect { PresetLayer layer; };
    struct SelectOrToggle { PresetLayer layer; };
    struct ChangePresetName { std::string name; };
    struct ChangeTargetFrameRate { double rate; };
    struct ChangeTargetFrameSize { qtr::Size size; };
    struct Layer { PresetLayer layer; PresetLayerAction action; };
    struct Layers { std::vector<PresetLayer> layers; std::vector<PresetLayerAction> actions; };
    struct DeselectAllLayers {};
    struct ClearExecuteOnLayerCommand {};
    struct ResetAllLayerTranslations {};
    struct ComputeExpensiveResources {};

    using Case = std::variant<AddLayer, RemoveLayer, MoveTowardsUser, MoveAwayFromUser, MoveToFront, MoveToBack, Move,
                              SetMode, ExecuteCode, Select, ToggleSelect, SelectOrToggle, ChangePresetName,
                              ChangeTargetFrameRate, ChangeTargetFrameSize, Layer, Layers, DeselectAllLayers,
                              ClearExecuteOnLayerCommand, ResetAllLayerTranslations, ComputeExpensiveResources>;
    Case action;
    explicit PresetAction(Case c) : action(std::move(c)) {}
    std::string description() const override;
};

Preset qtrPresetReducer(const Action& action, const Preset& preset);

// The position of a layer by id (first match), as every payload layer is found.
namespace presetstack {
std::optional<std::size_t> indexOf(const Preset& preset, const QUuid& layerID);
}  // namespace presetstack

}  // namespace dovovo
