#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"

namespace dovovo {

std::optional<Preset> selectedPreset(const Dovovo6Store& store) { return store.getState().presets.selectedPreset(); }

std::optional<PresetLayer> selectedLayer(const Dovovo6State& state) {
    auto preset = state.presets.selectedPreset();
    if (!preset || !preset->selectedLayerID()) return std::nullopt;
    return preset->layer(*preset->selectedLayerID());
}

std::optional<PresetLayer> selectedPresetLayer(const Dovovo6State& state, const QUuid& layerID) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return std::nullopt;
    return preset->layer(layerID);
}

std::optional<PresetLayer> selectedPresetLayerNamed(const Dovovo6State& state, const std::string& name) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return std::nullopt;
    return preset->layerWithName(name);
}

std::optional<Dovovo6AudioSettings> selectedPresetAudioSettings(const Dovovo6State& state) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return std::nullopt;
    return preset->renderSettings.audioSettings;
}

std::optional<qtr::VideoRenderSettings> selectedPresetVideoSettings(const Dovovo6State& state) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return std::nullopt;
    return preset->renderSettings.videoSettings;
}

qtr::Size selectedPresetCanvasSize(const Dovovo6State& state) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return qtr::Size{0, 0};
    return preset->renderSettings.videoSettings.targetFrameSize();
}

std::optional<PresetLayer> layerIn(const Dovovo6State& state, const QUuid& presetID, const QUuid& layerID) {
    return state.presets.layer(presetID, layerID);
}

std::unique_ptr<Action> selectLayerAction(const Dovovo6Store& store, const std::optional<PresetLayer>& layer) {
    auto preset = selectedPreset(store);
    if (!preset) return nullptr;
    return std::make_unique<PresetStoreAction>(PresetStoreAction::preset(*preset, PresetAction::Select{layer}));
}

}  // namespace dovovo
