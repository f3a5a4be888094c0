#include "Dovovo6/Windows/MainWindow/ArrangeCommands.h"

#include <Qt>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"

namespace dovovo {

bool layerIsScreenArea(const std::optional<PresetLayer>& layer) {
    return layer && layer->layerType().isSCKit() &&
           layer->layerType().captureKind() == qtr::ScreenCaptureKind::cropRectOnScreen;
}

bool layerHasDeletableCrop(const std::optional<PresetLayer>& layer) {
    if (!layerIsScreenArea(layer)) return false;
    auto crop = appearance::cropArea(layer->state());
    return crop && crop->isCropAreaDeletable();
}

const std::vector<SizeItem>& sizeItems() {
    static const std::vector<SizeItem> items{{"10%", '1', 0.1},  {"25%", '2', 0.25}, {"33%", '3', 0.33},
                                             {"40%", '4', 0.4},  {"50%", '5', 0.5},  {"66%", '6', 0.66},
                                             {"75%", '7', 0.75}, {"80%", '8', 0.8},  {"90%", '9', 0.9},
                                             {"100%", '0', 1.0}};
    return items;
}

const std::vector<PositionItem>& positionItems() {
    static const std::vector<PositionItem> items{
        {"Top Left", '7', {-0.5, 0.5}},     {"Top", '8', {0, 0.5}},     {"Top Right", '9', {0.5, 0.5}},
        {"Left", '4', {-0.5, 0}},           {"Center", '5', {0, 0}},    {"Right", '6', {0.5, 0}},
        {"Bottom Left", '1', {-0.5, -0.5}}, {"Bottom", '2', {0, -0.5}}, {"Bottom Right", '3', {0.5, -0.5}}};
    return items;
}

const std::vector<MoveItem>& moveItems() {
    static const std::vector<MoveItem> items{{"Move Up", Qt::Key_Up, {0, 10}},
                                             {"Move Down", Qt::Key_Down, {0, -10}},
                                             {"Move Left", Qt::Key_Left, {-10, 0}},
                                             {"Move Right", Qt::Key_Right, {10, 0}}};
    return items;
}

bool SizeCommands::enabled() const {
    auto layer = tracking().currentLayer();
    return layer && !layerIsScreenArea(layer);
}

void SizeCommands::choose(double fraction) const {
    dispatchOnSelectedLayer(PresetLayerAction::SetSizeToPercent{fraction}, "Change Scale");
}

bool PositionCommands::enabled() const { return tracking().currentLayer().has_value(); }

void PositionCommands::choose(qtr::Point anchor) const {
    auto store = stores().current();
    if (!store || !store->hasState()) {
        QTR_LOG_INFO(loggers::ui(), "Not doing function, because there is no store to read the canvas size from");
        return;
    }
    const auto canvas = store->getState().ui.currentRenderSizeInPixels;
    dispatchOnSelectedLayer(PresetLayerAction::SetPositionToUniformFromOrigin{anchor, canvas}, "Change Position");
}

bool FitCommands::enabled() const {
    auto layer = tracking().currentLayer();
    return layer && !layerHasDeletableCrop(layer);
}

void FitCommands::fitToCanvas() const {
    auto preset = tracking().currentPreset();
    auto layer = tracking().currentLayer();
    if (!preset || !layer) {
        QTR_LOG_WARNING(loggers::app(), "Not fitting - no preset/layer");
        return;
    }
    auto store = stores().current();
    if (!store || !store->hasState()) {
        QTR_LOG_WARNING(loggers::app(), "Not fitting - no store");
        return;
    }
    const auto size = store->getState().ui.currentRenderSizeInPixels;
    QTR_LOG_INFO(loggers::app(), "Fitting layer: {} to canvas: {:.0f}x{:.0f}", layer->name, size.width, size.height);
    dispatch(PresetStoreAction::layer(*preset, *layer, PresetLayerAction::FitToCanvasSize{size}), "Fit to Canvas");
}

bool ResetTransformCommands::scaleEnabled() const { return !layerHasDeletableCrop(tracking().currentLayer()); }

void ResetTransformCommands::resetPosition() const {
    dispatchOnSelectedLayer(PresetLayerAction::ExternalLayerReducer{"Reset Position",
                                                                    [](PresetLayer& l) { l.transform.resetTranslation(); }},
                            "Reset Position");
}

void ResetTransformCommands::resetScale() const {
    dispatchOnSelectedLayer(
        PresetLayerAction::ExternalLayerReducer{"Reset Scale",
                                                [](PresetLayer& l) { l.resetScaleAndSetBackToNativeFrameSize(); }},
        "Reset Scale");
}

void ResetTransformCommands::resetAll() const {
    dispatchOnSelectedLayer(PresetLayerAction::ExternalLayerReducer{"Reset All", [](PresetLayer& l) { l.resetAll(); }},
                            "Reset All");
}

void ArrangeMenuCommands::move(qtr::Point d) const {
    dispatchOnSelectedLayer(PresetLayerAction::ExternalLayerReducer{"Move",
                                                                    [d](PresetLayer& l) {
                                                                        l.transform.addToOffsetAndResetRealtimeDragging(d);
                                                                    }},
                            "Move");
}

}  // namespace dovovo
