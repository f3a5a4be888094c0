// Changes to one preset. The preset store reducer finds the preset by id and hands its copy
// here; layer payloads are copies taken by the sender and are found again by id only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Reducers/PresetLayerActions.h"
#include "Dovovo6/Models2/Preset/SimpleModeCaptureType.h"

namespace dovovo {

struct DOVOVO6_EXPORT PresetAction final : ActionOf<PresetAction>, UndoableAction {
    struct AddLayer { PresetLayer layer; };
    struct RemoveLayer { PresetLayer layer; };
    struct MoveTowardsUser { PresetLayer layer; };
    struct MoveAwayFromUser { PresetLayer layer; };
    struct MoveToFront { PresetLayer layer; };
    struct MoveToBack { PresetLayer layer; };
    struct Move { std::set<std::size_t> from; std::size_t to; };
    struct SetSpecificZOrder { PresetLayer layer; std::int64_t order; };
    // Paired by position; pairs beyond the shorter list are not applied.
    struct SetSpecificZOrders { std::vector<PresetLayer> layers; std::vector<std::int64_t> orders; };
    struct SetMode { PresetMode mode; };
    struct SetSimpleModeType { SimpleModeCaptureType type; };
    struct ExecuteChangeToSimpleMode { std::function<void(PresetSimpleModeState&)> code; };
    struct ExecuteCode { std::function<void(Preset&)> code; };
    struct PropagatePermissions { std::vector<qtr::AskPermissionResponse> permissions; };
    struct Select { std::optional<PresetLayer> layer; };
    struct ToggleSelect { PresetLayer layer; };
    struct SelectOrToggle { PresetLayer layer; };
    // Sets the canvas to `size` now and leaves a command that fits the layer to it after the
    // next layout at that size.
    struct SetupForOneToOne { PresetLayer layer; qtr::Size size; };
    // Its inverse: the canvas back to `originalSize`, then the layer's transform restored.
    struct UndoFromSetOneToOne {
        PresetLayer layer;
        qtr::Size originalSize;
        qtr::ResponsiveLayerLayout3Transform originalLayerTransform;
    };
    struct ChangePresetName { std::string name; };
    struct ChangeTargetFrameRate { double rate; };
    struct ChangeTargetFrameSize { qtr::Size size; };
    struct SetAudioOutputDevice { std::string deviceUID; };
    struct ChangeVideoSettings { qtr::VideoRenderSettings settings; };
    struct ChangeAudioSettings { Dovovo6AudioSettings settings; };
    struct ChangeTimerSettings { TimerSettings settings; };
    struct Layer { PresetLayer layer; PresetLayerAction action; };
    // Paired by position; pairs beyond the shorter list are not applied.
    struct Layers { std::vector<PresetLayer> layers; std::vector<PresetLayerAction> actions; };
    struct DeselectAllLayers {};
    struct ClearExecuteOnLayerCommand {};
    struct ResetAllLayerTranslations {};
    struct ComputeExpensiveResources {};

    using Case = std::variant<AddLayer, RemoveLayer, MoveTowardsUser, MoveAwayFromUser, MoveToFront, MoveToBack, Move,
                              SetSpecificZOrder, SetSpecificZOrders, SetMode, SetSimpleModeType,
                              ExecuteChangeToSimpleMode, ExecuteCode, PropagatePermissions, Select, ToggleSelect,
                              SelectOrToggle, SetupForOneToOne, UndoFromSetOneToOne, ChangePresetName,
                              ChangeTargetFrameRate, ChangeTargetFrameSize, SetAudioOutputDevice, ChangeVideoSettings,
                              ChangeAudioSettings, ChangeTimerSettings, Layer, Layers, DeselectAllLayers,
                              ClearExecuteOnLayerCommand, ResetAllLayerTranslations, ComputeExpensiveResources>;
    Case action;
    explicit PresetAction(Case c) : action(std::move(c)) {}
    std::string description() const override;
};

DOVOVO6_EXPORT Preset qtrPresetReducer(const Action& action, const Preset& preset, const ReductionContext& context = {});

// The position of a layer by id (first match), as every payload layer is found.
namespace presetstack {
std::optional<std::size_t> indexOf(const Preset& preset, const QUuid& layerID);
}  // namespace presetstack

}  // namespace dovovo
