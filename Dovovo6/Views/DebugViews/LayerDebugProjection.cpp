#include "Dovovo6/Views/DebugViews/LayerDebugProjection.h"

namespace dovovo {

LayerDebugProjection::LayerDebugProjection(Dovovo6Store& s, const Preset& preset, const PresetLayer& layer)
    : store(&s), presetID(preset.id), layerID(layer.id), specification(layer.specification), uiState(layer.uiState) {
    const auto value = layer.state().parameter("isConnected");
    connected = value.has_value() && *value != "false";
}

std::optional<LayerDebugProjection> LayerDebugProjection::fromState(Dovovo6Store& store, const Dovovo6State& state,
                                                                    const QUuid& layerID) {
    const auto& presets = state.presets;
    if (!presets.selectedPresetID) return std::nullopt;
    for (const auto& preset : presets.presets) {
        if (preset.id != *presets.selectedPresetID) continue;
        auto layer = preset.layer(layerID);
        if (!layer) return std::nullopt;
        return LayerDebugProjection(store, preset, *layer);
    }
    return std::nullopt;
}

std::optional<Preset> LayerDebugProjection::presetInStore() const {
    if (!store || !presetID) return std::nullopt;
    for (const auto& preset : store->getState().presets.presets)
        if (preset.id == *presetID) return preset;
    return std::nullopt;
}

std::optional<PresetLayer> LayerDebugProjection::layerInStore() const {
    if (!layerID) return std::nullopt;
    auto preset = presetInStore();
    if (!preset) return std::nullopt;
    return preset->layer(*layerID);
}

std::shared_ptr<LayerDebugObservable> layerDebugProjection(Dovovo6Store& store, const QUuid& layerID) {
    Dovovo6Store* s = &store;
    return StoreSubscriptionBuilder<Dovovo6State>(store)
        .map([s, layerID](const Dovovo6State& state) { return LayerDebugProjection::fromState(*s, state, layerID); })
        .removeDuplicates()
        .observable();
}

}  // namespace dovovo
