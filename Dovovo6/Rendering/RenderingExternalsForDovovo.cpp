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
    std::optional<qtr::Rect> rect;
    const auto& composition = presetRenderer->composition();
    const auto canvas = composition->canvasSize();
    if (auto sub = composition->rootLayer()->sublayerNamed(uuidText(layer.id)); sub && canvas.width > 0 &&
                                                                                 canvas.height > 0) {
        const auto f = sub->frame();
        const double sx = view.width / canvas.width, sy = view.height / canvas.height;
        rect = qtr::Rect{f.origin.x * sx, f.origin.y * sy, f.size.width * sx, f.size.height * sy};
    }
    QTR_LOG_DEBUG(loggers::ui(), "View for layer: {} is {}", layer.name,
                  rect ? fmt::format("({:.0f}, {:.0f}, {:.0f}, {:.0f})", rect->origin.x, rect->origin.y, rect->size.width,
                                     rect->size.height)
                       : std::string("nil"));
    return rect;
}

}  // namespace dovovo
