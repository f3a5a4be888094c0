#include "Dovovo6/Rendering/RenderingExternalsForDovovo.h"

#include <cmath>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Rendering/PresetRenderer.h"

namespace dovovo {

bool isRecordingStatusActive(RecordingStatus s) {
    return s == RecordingStatus::countdown || s == RecordingStatus::starting || s == RecordingStatus::recording ||
           s == RecordingStatus::paused;
}

RenderingExternalsForDovovo renderingExternalsForDovovo(V6VideoRecordingStore& recording, Dovovo6Store& store,
                                                        std::vector<qtr::rx::Cancellable>& keep) {
    auto isRecording = std::make_shared<qtr::rx::CurrentValueSubject<bool>>(
        isRecordingStatusActive(recording.currentRecordingState.value().recordingState));
    auto currentPreset = std::make_shared<qtr::rx::CurrentValueSubject<std::optional<Preset>>>(
        store.hasState() ? store.getState().presets.selectedPreset() : std::nullopt);
    keep.push_back(recording.currentRecordingState.sink([isRecording](const V6VideoRecordingState& s) {
        const bool active = isRecordingStatusActive(s.recordingState);
        if (isRecording->value() != active) isRecording->send(active);
    }));
    keep.push_back(store.stateChanged.sink([currentPreset](const Dovovo6State& s) {
        auto selected = s.presets.selectedPreset();
        if (currentPreset->value() != selected) currentPreset->send(selected);
    }));
    // The subjects live as long as the feeds that hold them.
    keep.push_back(qtr::rx::Cancellable([isRecording, currentPreset] {}));
    return {isRecording->publisher(), currentPreset->publisher()};
}

std::shared_ptr<RenderingStore> makeRenderingStore(
    RenderingExternalsForDovovo externals, qtr::rx::Publisher<bool> appStartupComplete,
    std::function<qtr::Task<std::shared_ptr<RendererForPreset>>(Preset)> makeRenderer) {
    RenderingExternals e{std::move(externals.isRecording), std::move(externals.currentPreset),
                         std::move(appStartupComplete), std::move(makeRenderer)};
    return std::make_shared<RenderingStore>(GlobalRenderingState(std::move(e)));
}

std::optional<qtr::Rect> viewRectForLayer(const Dovovo6Store& store, const RenderingStore* rendering,
                                          const Preset&, const PresetLayer& layer) {
    if (!store.hasState()) return std::nullopt;
    const auto view = store.getState().ui.currentViewCanvasSizeInPoints;
    if (view.width == 0 && view.height == 0) {
        QTR_LOG_WARNING(loggers::ui(), "[{}] - layer: {}, canvas size is zero. Returning nil frame", uuidText(store.id()),
                        layer.name);
        return std::nullopt;
    }
    std::shared_ptr<RendererForPreset> renderer;
    if (rendering && rendering->hasState()) renderer = rendering->getState().rendererForPreset;
    auto presetRenderer = std::dynamic_pointer_cast<PresetRenderer>(renderer);
    if (!presetRenderer || !presetRenderer->composition()) {
        QTR_LOG_WARNING(loggers::ui(), "[{}] - layer: {}, no RendererForPreset. Returning nil frame",
                        uuidText(store.id()), layer.name);
        return std::nullopt;
    }
    const auto& composition = presetRenderer->composition();
    return viewRectOfLayer(*composition->rootLayer(), composition->canvasSize(), layer, view,
                           "RFP_Comp " + composition->name());
}

std::optional<qtr::Rect> viewRectOfLayer(const qtr::platform::Layer& root, qtr::Size canvas, const PresetLayer& layer,
                                         qtr::Size view, const std::string& compositionText) {
    const auto sub = root.sublayerNamed(uuidText(layer.id));
    if (!sub) {
        QTR_LOG_WARNING(loggers::ui(), "No associated CALayer for {}:{}. Returning .zero frame. Looked in comp: {})",
                        layer.name, uuidText(layer.id), compositionText);
        return std::nullopt;
    }
    // One factor, from the widths: the view shows the canvas at its aspect. A canvas of no
    // width gives a near-zero rectangle rather than a division by zero.
    const double s = canvas.width == 0 ? 0.00001 : view.width / canvas.width;
    const auto f = sub->frame();
    const qtr::Rect rect{f.origin.x * s, f.origin.y * s, f.size.width * s, f.size.height * s};
    QTR_LOG_VERBOSE(loggers::ui(), "View frame for {} is: ({}, {}, {}, {}). Based on: ({:.0f}, {:.0f}) -> ({:.0f}, {:.0f}), scale: {} ",
                    layer.name, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height, canvas.width,
                    canvas.height, view.width, view.height, s);
    return rect;
}

}  // namespace dovovo
