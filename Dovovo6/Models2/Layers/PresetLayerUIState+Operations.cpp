// The move and resize geometry of a layer on the editing canvas.
#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Layers/PresetLayerUIState.h"
#include "Dovovo6/Models2/Layers/ViewSizeComputationService.h"
#include "Dovovo6/Models2/Preset/Preset.h"

namespace dovovo {

std::optional<qtr::Rect> PresetLayerUIState::determineViewFrame(const Preset& preset, const PresetLayer& layer,
                                                                bool updateStartOfDrag, qtr::Size viewCanvasSizeInPoints,
                                                                const ViewSizeComputationService* views) {
    if (!isInResize) {
        std::optional<qtr::Rect> frame;
        if (views) frame = views->getViewRectForLayer(preset, layer);
        if (!frame) {
            QTR_LOG_WARNING(loggers::ui(), "UI State Warning: Could not get view frame for: {}", layer.name);
            return std::nullopt;
        }
        viewFrame = *frame;
    }
    viewFrame.origin.x += realtimeTranslation.x;
    viewFrame.origin.y += realtimeTranslation.y;
    const qtr::Point m{viewFrame.origin.x + viewFrame.size.width * 0.5, viewFrame.origin.y + viewFrame.size.height * 0.5};
    const qtr::Point c{viewCanvasSizeInPoints.width * 0.5, viewCanvasSizeInPoints.height * 0.5};
    QTR_LOG_VERBOSE(loggers::ui(), "realtimeTranslation={}, viewFrameMidpoint={}, viewCanvasMidpoint={}",
                    realtimeTranslation.descriptionWithAccuracy(0), m.descriptionWithAccuracy(0),
                    c.descriptionWithAccuracy(0));
    midpointOffset = {m.x - c.x, m.y - c.y};
    midpointOffsetSwiftUI = {m.x - c.x, -(m.y - c.y)};
    if (updateStartOfDrag) midpointOffsetSwiftUIAtStartOfDrag = midpointOffsetSwiftUI;
    QTR_LOG_VERBOSE(loggers::ui(), "Frame: {}, offset: {}, realtime translation: {}, origin:{}",
                    viewFrame.descriptionWithAccuracy(0), midpointOffset.descriptionWithAccuracy(0),
                    realtimeTranslation.descriptionWithAccuracy(0), midpointOffsetSwiftUI.descriptionWithAccuracy(0));
    return viewFrame;
}

void PresetLayerUIState::startRealtimeResize(qtr::Point anchorPoint, qtr::Alignment alignment) {
    viewAtStartOfResize = viewFrame;
    resizeAnchorPoint = anchorPoint;
    resizeAlignment = alignment;
    resizeTranslationModifier = alignment.translationModifier();
    isInResize = true;
    QTR_LOG_INFO(loggers::ui(), "Start resize with anchor: {}, and alignment: {}",
                 fmt::format("UnitPoint(x: {}, y: {})", coding::numberText(anchorPoint.x), coding::numberText(anchorPoint.y)),
                 alignment.explain());
}

void PresetLayerUIState::computeNewRealtimeResizeScale(qtr::Size t, bool maintainAspectRatio) {
    const qtr::Size s0 = viewAtStartOfResize.size;
    const qtr::Size& k = resizeTranslationModifier;
    const qtr::Size n{s0.width + t.width * k.width, s0.height + t.height * k.height};
    qtr::Size scale;
    if (s0.width == 0 && s0.height == 0) {
        QTR_LOG_ERROR(loggers::ui(), "viewAtStartOfResize is zero! Defaulting to a VERY small scale");
        scale = {0.0001, 0.0001};
    } else {
        // A start frame with one empty side keeps that side's factor at 1 rather than
        // dividing by zero.
        scale = {s0.width == 0 ? 1.0 : n.width / s0.width, s0.height == 0 ? 1.0 : n.height / s0.height};
    }
    if (maintainAspectRatio) scale.height = scale.width;
    resizeScale = scale;
}

void PresetLayerUIState::updateRealtimeResize(qtr::Size translation, bool maintainAspectRatio) {
    computeNewRealtimeResizeScale(translation, maintainAspectRatio);
    QTR_LOG_VERBOSE(loggers::ui(), "Translation: {}, live resizeScale: {}", translation.descriptionWithAccuracy(0),
                    resizeScale.descriptionWithAccuracy(3));
}

std::pair<qtr::Point, qtr::Size> PresetLayerUIState::endRealtimeResize(qtr::Size translation, bool maintainAspectRatio) {
    isInResize = false;
    computeNewRealtimeResizeScale(translation, maintainAspectRatio);
    QTR_LOG_VERBOSE(loggers::ui(), "FINISH RESIZE : Translation: {}, resizeScale: {}",
                    translation.descriptionWithAccuracy(0), resizeScale.descriptionWithAccuracy(3));
    const qtr::Size s0 = viewAtStartOfResize.size;
    const qtr::Size s1{s0.width * resizeScale.width, s0.height * resizeScale.height};
    const qtr::Size half{(s0.width - s1.width) * 0.5, (s0.height - s1.height) * 0.5};
    const qtr::Size g = resizeAlignment.viewSignsForResizeOffset();
    return {qtr::Point{half.width * g.width, -(half.height * g.height)}, resizeScale};
}

}  // namespace dovovo
