// What a preset asks the application store to do after the composition has laid a layer out
// at a new canvas size, and after the user has picked another display for a capture layer.
// The preset never changes itself for these events: the store sends the actions (as one
// undoable step for a display change) addressing the preset and layer by id.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <QUuid>

#include "Dovovo6/Models/Specifications/PendingActionOperation.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/UndoToken.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3Transform.h"

namespace dovovo {

namespace layout_actions {
// Layer action: the keypress layer's "textFontSize" becomes `newSize`.
struct DOVOVO6_EXPORT UpdateFontSize {
    QUuid layerID;
    std::int64_t newSize = 0;
    friend bool operator==(const UpdateFontSize&, const UpdateFontSize&) = default;
};
// Layer action: fit the layer to the canvas size.
struct DOVOVO6_EXPORT FitToCanvasSize {
    QUuid layerID;
    qtr::Size renderCanvasSize;
    friend bool operator==(const FitToCanvasSize&, const FitToCanvasSize&) = default;
};
// Layer action: give the layer exactly this transform.
struct DOVOVO6_EXPORT UpdateTransform {
    QUuid layerID;
    qtr::ResponsiveLayerLayout3Transform transform;
    friend bool operator==(const UpdateTransform& a, const UpdateTransform& b) {
        return a.layerID == b.layerID && a.transform == b.transform;
    }
};
// Preset action: remove the preset's one-shot layout command.
struct DOVOVO6_EXPORT ClearExecuteOnLayerCommand {
    friend bool operator==(const ClearExecuteOnLayerCommand&, const ClearExecuteOnLayerCommand&) = default;
};
}  // namespace layout_actions

using LayoutCompletionAction = std::variant<layout_actions::UpdateFontSize, layout_actions::FitToCanvasSize,
                                            layout_actions::UpdateTransform, layout_actions::ClearExecuteOnLayerCommand>;

// A display change of a capture layer, as one undo step named `undoActionName`: open an undo
// token, set the layer's display (and push it on its display stack), then mark the layer for
// discovery with two deferred operations: rescale the transform to keep its size on a canvas
// of `rescaleCanvasSize`, then close the undo token under `undoActionName`.
struct DOVOVO6_EXPORT DisplayChangeRequest {
    QUuid presetID;
    QUuid layerID;
    qtr::Screen display;
    bool updateDisplayStack = true;
    qtr::Size rescaleCanvasSize;
    std::string undoActionName = "Set Screen";

    // The two deferred operations, in order, given the token the store opened.
    std::vector<PendingActionOperation> pendingOperations(UndoToken token) const {
        return {PendingActionOperation{PendingActionOperation::RescaleTransformToFitPrevious{rescaleCanvasSize}},
                PendingActionOperation{PendingActionOperation::EndUndoToken{undoActionName, std::move(token)}}};
    }
};

}  // namespace dovovo
