// The transient geometry of one layer while it is moved or resized on the editing canvas.
// Never persisted; a new or decoded layer starts from these defaults.
#pragma once

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/Layout3/ResizeAlignment.h"

namespace dovovo {

struct PresetLayerUIState {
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

    friend bool operator==(const PresetLayerUIState&, const PresetLayerUIState&) = default;
};

}  // namespace dovovo
