// Placement operations held back on a layer until its discovery has found its native
// size. Coded as one-key objects: {"center":{}}, {"fitToViewCanvas":{"renderCanvasSize":
// [1920.0,1080.0]}}, {"setScaleAndOffset":{"scale":0.5,"offsetUniform":[1.0,1.0],
// "renderCanvasSize":[...]}}, {"endUndoToken":{"actionName":"Set Screen","token":{...}}}.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/UndoToken.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

struct DOVOVO6_EXPORT PendingActionOperation {
    struct Center {
        friend bool operator==(const Center&, const Center&) = default;
    };
    struct SetInitialSize {
        friend bool operator==(const SetInitialSize&, const SetInitialSize&) = default;
    };
    struct FitToViewCanvas {
        qtr::Size renderCanvasSize;
        friend bool operator==(const FitToViewCanvas&, const FitToViewCanvas&) = default;
    };
    struct SetScaleAndOffset {
        double scale = 1.0;
        qtr::Point offsetUniform;
        qtr::Size renderCanvasSize;
        friend bool operator==(const SetScaleAndOffset&, const SetScaleAndOffset&) = default;
    };
    struct RescaleTransformToFitPrevious {
        qtr::Size renderCanvasSize;
        friend bool operator==(const RescaleTransformToFitPrevious&, const RescaleTransformToFitPrevious&) = default;
    };
    struct EndUndoToken {
        std::string actionName;
        UndoToken token;
        friend bool operator==(const EndUndoToken&, const EndUndoToken&) = default;
    };
    using Value = std::variant<Center, SetInitialSize, FitToViewCanvas, SetScaleAndOffset, RescaleTransformToFitPrevious, EndUndoToken>;

    Value value;

    friend bool operator==(const PendingActionOperation&, const PendingActionOperation&) = default;
    std::string caseName() const;

    Json toJSON() const;                                   // throws ModelEncodingError
    static PendingActionOperation fromJSON(const Json&);  // throws ModelDecodingError
};

// "[center, fitToViewCanvas(renderCanvasSize: (1920.0, 1080.0))]"
std::string pendingOperationText(const PendingActionOperation& op);
DOVOVO6_EXPORT std::string pendingOperationsText(const std::vector<PendingActionOperation>& ops);
// "(1920.0, 1080.0)"
DOVOVO6_EXPORT std::string platformSizeText(qtr::Size size);

}  // namespace dovovo
