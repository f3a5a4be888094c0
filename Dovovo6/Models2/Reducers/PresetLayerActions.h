// Changes to one layer of a preset. A layer action always travels inside a preset action
// (PresetAction::Layer / Layers), which finds the layer by id and hands its copy here.
// The cases are declared in the order the action log and the undo filter know them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/PendingActionOperation.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Reducers/ReductionContext.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"
#include "QTRVideo2/Capture2/PickerResult.h"

namespace dovovo {

struct DOVOVO6_EXPORT PresetLayerAction final : ActionOf<PresetLayerAction>, UndoableAction {
    struct ChangeLayerType { LayerType type; std::vector<PendingActionOperation> addingOperations; };
    struct SetSingleWindowInfo { qtr::PickerResult info; };
    struct ChangeNameAndSetEdited { std::string name; bool isUserEdited = true; };
    struct SetAVDeviceID { std::string deviceID; };
    struct SetAudioEnabled { bool flag; };
    struct SetCornerRadius { double radius; };
    struct SetDisplay { qtr::Screen screen; bool updateDisplayStack = true; };
    // Commits a canvas drag or resize; `preset` is the preset as the canvas showed it, which
    // the view frame is looked up against.
    struct EndRealtimeDrag {
        Preset preset;
        qtr::ResponsiveLayerLayout3Transform newTransform;
        PresetLayerUIState newUIState;
        qtr::Size viewCanvasSize;  // points
    };
    struct ResetScale { std::optional<qtr::Size> andInitialSize; };
    struct FitToCanvasSize { qtr::Size renderCanvasSize; };  // pixels
    struct RescaleTransformToFitPrevious { qtr::Size renderCanvasSize; };
    struct UpdateTransform { qtr::ResponsiveLayerLayout3Transform transform; };
    struct SetDiscoveryComplete { qtr::Size nativeFrameSizeInPixels; };
    struct SetNeedsDiscovery { std::vector<PendingActionOperation> addingOperations; };
    struct SetIsConnected { bool flag; };
    struct SetComputedName { std::string newName; };
    // A fraction of the render width (1 = as wide as the canvas), clamped to 0...1.
    struct SetSizeToPercent { double uniformPercentValue; };
    struct SetPositionToUniformFromOrigin { qtr::Point offsetFromOrigin; qtr::Size renderCanvasSize; };
    struct SetCropAreaAndDisplay { qtr::CropAreaState crop; qtr::Screen display; };
    struct DeleteCropArea { std::optional<qtr::CropAreaState> restoreFrom; };
    struct MergePendingLayerActions { std::vector<PendingActionOperation> ops; };
    // Refreshes the layer's view frame from the laid-out canvas; never an undo step.
    struct UpdateLayerInViewSpace { Preset preset; bool updateStartOfDrag = false; qtr::Size viewCanvasSize; };
    struct ExternalLayerReducer { std::string desc; std::function<void(PresetLayer&)> code; };
    struct ExternalSpecReducer { std::string desc; std::function<void(InputSpecification&)> code; };
    struct AddNotification { LayerNotification notification; bool overwrite = false; };
    struct ReplaceNotification { std::string notificationID; LayerNotification with; };
    struct DeleteNotification { std::string notificationID; };
    struct UpdateFontSize { std::int64_t newSize; };
    struct UpdateTextPadding { double paddingFrom0to100; };
    struct ResetTransform {};
    struct SetDiscoveryIncomplete {};
    struct SetDiscoveryStarted {};
    struct ClearPendingLayerActions {};
    struct SetPendingActionsRun {};
    struct LayerFrameSourceCreated {};
    struct LayerFrameSourceDestroyed {};

    using Case = std::variant<ChangeLayerType, SetSingleWindowInfo, ChangeNameAndSetEdited, SetAVDeviceID,
                              SetAudioEnabled, SetCornerRadius, SetDisplay, EndRealtimeDrag, ResetScale,
                              FitToCanvasSize, RescaleTransformToFitPrevious, UpdateTransform, SetDiscoveryComplete,
                              SetNeedsDiscovery, SetIsConnected, SetComputedName, SetSizeToPercent,
                              SetPositionToUniformFromOrigin, SetCropAreaAndDisplay, DeleteCropArea,
                              MergePendingLayerActions, UpdateLayerInViewSpace, ExternalLayerReducer,
                              ExternalSpecReducer, AddNotification, ReplaceNotification, DeleteNotification,
                              UpdateFontSize, UpdateTextPadding, ResetTransform, SetDiscoveryIncomplete,
                              SetDiscoveryStarted, ClearPendingLayerActions, SetPendingActionsRun,
                              LayerFrameSourceCreated, LayerFrameSourceDestroyed>;
    Case action;
    explicit PresetLayerAction(Case c) : action(std::move(c)) {}
    std::string description() const override;
};

// The render size, screens and canvas the action needs come from `context`.
DOVOVO6_EXPORT PresetLayer qtrPresetLayerReducer(const Action& action, const PresetLayer& layer,
                                                 const ReductionContext& context = {});

}  // namespace dovovo
