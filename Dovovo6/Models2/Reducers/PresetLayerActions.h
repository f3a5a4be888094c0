// Changes to one layer of a preset. A layer action always travels inside a preset action
// (PresetAction::Layer / Layers), which finds the layer by id and hands its copy here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Discovery/PendingActionOperation.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/store/Action.h"

namespace dovovo {

class Preset;

struct PresetLayerAction final : ActionOf<PresetLayerAction>, UndoableAction {
    struct ChangeLayerType { LayerType type; std::vector<PendingActionOperation> addingOperations; };
    struct ChangeNameAndSetEdited { std::string name; bool isUserEdited = true; };
    struct SetAVDeviceID { std::string deviceID; };
    struct SetAudioEnabled { bool flag; };
    struct SetCornerRadius { double radius; };
    struct EndRealtimeDrag {
        std::string presetName;
        qtr::ResponsiveLayerLayout3Transform newTransform;
        PresetLayerUIState newUIState;
        qtr::Size viewCanvasSize;
    };
    struct UpdateTransform { qtr::ResponsiveLayerLayout3Transform transform; };
    struct ResetScale { std::optional<qtr::Size> andInitialSize; };
    struct SetPositionToUniformFromOrigin { qtr::Point offsetFromOrigin; qtr::Size renderCanvasSize; };
    struct SetDiscoveryComplete { qtr::Size nativeFrameSizeInPixels; };
    struct SetNeedsDiscovery { std::vector<PendingActionOperation> addingOperations; };
    struct SetIsConnected { bool flag; };
    struct SetComputedName { std::string newName; };
    struct MergePendingLayerActions { std::vector<PendingActionOperation> ops; };
    struct ExternalLayerReducer { std::string desc; std::function<void(PresetLayer&)> code; };
    struct ExternalSpecReducer { std::string desc; std::function<void(InputSpecification&)> code; };
    struct AddNotification { LayerNotification notification; bool overwrite = false; };
    struct ReplaceNotification { std::string notificationID; LayerNotification with; };
    struct DeleteNotification { std::string notificationID; };
    struct UpdateFontSize { std::int64_t newSize; };
    struct ResetTransform {};
    struct SetDiscoveryIncomplete {};
    struct SetDiscoveryStarted {};
    struct ClearPendingLayerActions {};
    struct SetPendingActionsRun {};
    struct LayerFrameSourceCreated {};
    struct LayerFrameSourceDestroyed {};

    using Case = std::variant<ChangeLayerType, ChangeNameAndSetEdited, SetAVDeviceID, SetAudioEnabled, SetCornerRadius,
                              EndRealtimeDrag, UpdateTransform, ResetScale, SetPositionToUniformFromOrigin,
                              SetDiscoveryComplete, SetNeedsDiscovery, SetIsConnected,
                              SetComputedName, MergePendingLayerActions, ExternalLayerReducer, ExternalSpecReducer,
                              AddNotification, ReplaceNotification, DeleteNotification, UpdateFontSize, ResetTransform,
                              SetDiscoveryIncomplete, SetDiscoveryStarted, ClearPendingLayerActions,
                              SetPendingActionsRun, LayerFrameSourceCreated, LayerFrameSourceDestroyed>;
    Case action;
    explicit PresetLayerAction(Case c) : action(std::move(c)) {}
    std::string description() const override;
};

PresetLayer qtrPresetLayerReducer(const Action& action, const PresetLayer& layer);

}  // namespace dovovo
