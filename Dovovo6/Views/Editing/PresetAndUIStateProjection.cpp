#include "Dovovo6/Views/Editing/PresetAndUIStateProjection.h"

#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"

namespace dovovo {

PresetAndUIStateProjection::PresetAndUIStateProjection(Dovovo6Store* s, std::shared_ptr<const Preset> p, PresetLayer l)
    : store(s), preset(std::move(p)), layer(std::move(l)) {
    presetID = preset ? preset->id : QUuid();
    layerID = layer.id;
    layerSelected = layer.selected;
    const auto& spec = layer.state();
    shouldHaveView = isShownOnCanvas(spec);
    supportsLifting = spec.parameter("doSubjectLifting") == std::optional<std::string>("true");
    uiState = layer.uiState;
    transformHash = static_cast<std::int64_t>(layer.transform.hashValue());
    discoveryState = discovery::discoveryState(spec);
    enabled = spec.parameter("enabled") == std::optional<std::string>("true");
    isConnected = spec.parameter("isConnected");
}

bool operator==(const PresetAndUIStateProjection& a, const PresetAndUIStateProjection& b) {
    return a.presetID == b.presetID && a.layerID == b.layerID && a.layerSelected == b.layerSelected &&
           a.shouldHaveView == b.shouldHaveView && a.supportsLifting == b.supportsLifting && a.uiState == b.uiState &&
           a.transformHash == b.transformHash && a.discoveryState == b.discoveryState && a.enabled == b.enabled &&
           a.isConnected == b.isConnected;
}

namespace {

void logMissing(const QUuid& layerID, const std::optional<QUuid>& selected) {
    QTR_LOG_WARNING(loggers::ui(), "Can not find layer with ID: {}!  Selected preset: {}", uuidText(layerID),
                    selected ? uuidText(*selected) : std::string("none"));
}

}  // namespace

std::optional<PresetAndUIStateProjection> presetAndUIStateProjection(Dovovo6Store* store,
                                                                     const std::shared_ptr<const Preset>& selected,
                                                                     const QUuid& layerID) {
    if (selected)
        for (const auto& layer : selected->layers)
            if (layer.id == layerID) return PresetAndUIStateProjection(store, selected, layer);
    logMissing(layerID, selected ? std::optional<QUuid>(selected->id) : std::nullopt);
    return std::nullopt;
}

std::optional<PresetAndUIStateProjection> presetAndUIStateProjection(Dovovo6Store* store, const Dovovo6State& state,
                                                                     const QUuid& layerID) {
    const auto& id = state.presets.selectedPresetID;
    if (id)
        for (const auto& preset : state.presets.presets)
            if (preset.id == *id) {
                for (const auto& layer : preset.layers)
                    if (layer.id == layerID)
                        return PresetAndUIStateProjection(store, std::make_shared<const Preset>(preset), layer);
                break;
            }
    logMissing(layerID, id);
    return std::nullopt;
}

}  // namespace dovovo
