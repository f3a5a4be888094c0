// The transient geometry of one layer while it is moved or resized on the editing canvas.
// Never persisted; a new or decoded layer starts from these defaults.
#pragma once

#include <optional>
#include <utility>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/Layout3/ResizeAlignment.h"

namespace dovovo {

class Preset;
struct PresetLayer;
class ViewSizeComputationService;

struct DOVOVO6_EXPORT PresetLayerUIState {
    qtr::Size resizeScale{1, 1};
    qtr::Point realtimeTranslation{0, 0};
    qtr::Point realtimeTranslationSwiftUI{0, 0};
    qtr::Size viewSizeInPoints{0, 0};
    qtr::Rect viewFrame = qtr::Rect::zero();
    qtr::Point midpointOffset{0, 0};
    qtr::Point midpointOffsetSwiftUI{0, 0};
    qtr::Point midpointOffsetSwiftUIAtStartOfDrag{0, 0};
    bool keepAspectRatio = true;
    bool isInDrag = false;
    bool isInResize = false;
    qtr::Rect viewAtStartOfResize = qtr::Rect::zero();
    qtr::Point resizeAnchorPoint{0.5, 0.5};
    qtr::Alignment resizeAlignment;
    qtr::Size resizeTranslationModifier{1, 1};

    // ---- Canvas gestures (PresetLayerUIState+Operations.cpp); canvas points. ----
    // Outside a resize, asks `views` for the layer's frame (nothing, and no change, when it
    // has none or there are no views); adds the live translation and recomputes the offsets
    // from the canvas centre. Returns the new view frame.
    std::optional<qtr::Rect> determineViewFrame(const Preset& preset, const PresetLayer& layer, bool updateStartOfDrag,
                                                qtr::Size viewCanvasSizeInPoints, const ViewSizeComputationService* views);
    void startRealtimeResize(qtr::Point anchorPoint, qtr::Alignment alignment);
    // `translation` as the gesture reports it (y downwards).
    void updateRealtimeResize(qtr::Size translation, bool maintainAspectRatio);
    // The centre offset (canvas coordinates) and scale the finished resize amounts to.
    std::pair<qtr::Point, qtr::Size> endRealtimeResize(qtr::Size translation, bool maintainAspectRatio);
    void computeNewRealtimeResizeScale(qtr::Size translation, bool maintainAspectRatio);

    friend bool operator==(const PresetLayerUIState&, const PresetLayerUIState&) = default;
};

}  // namespace dovovo
