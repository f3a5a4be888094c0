#include "Dovovo6/Interface/Projections/PresetProjections.h"

#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"

namespace dovovo {

namespace {

std::vector<QUuid> layerIDs(const Preset& preset) {
    std::vector<QUuid> ids;
    ids.reserve(preset.layers.size());
    for (const auto& layer : preset.layers) ids.push_back(layer.id);
    return ids;
}

// A permission flag holds only when the layer's parameter reads exactly "true".
void takeLayer(SelectedPresetAndLayersProjection& p, const PresetLayer& layer) {
    p.layerName = layer.name;
    p.layerEnabled = layer.state().boolParameter("enabled");
    p.hasSCKitPermission = layer.state().boolParameter("scKitPermissionGranted");
    p.hasCameraPermission = layer.state().boolParameter("avfCameraPermissionGranted");
    p.hasMicrophonePermission = layer.state().boolParameter("avfMicrophonePermissionGranted");
}

std::optional<Preset> presetWithID(const Dovovo6Store& store, const std::optional<QUuid>& id) {
    if (!id) return std::nullopt;
    for (const auto& preset : store.getState().presets.presets)
        if (preset.id == *id) return preset;
    return std::nullopt;
}

bool sendOnListedPreset(const PresetListProjection& p, bool remove, const std::string& undoName,
                        const std::function<void()>& fallback) {
    auto preset = p.store ? presetWithID(*p.store, p.presetID) : std::nullopt;
    if (!preset) {
        if (fallback) fallback();
        return false;
    }
    const PresetStoreAction action = remove ? PresetStoreAction(PresetStoreAction::Remove{*preset})
                                            : PresetStoreAction(PresetStoreAction::Duplicate{*preset});
    auto token = p.store->createUndoToken(&action, std::nullopt, {});
    p.store->performUndoableDispatch(&action, undoName, token);
    return true;
}

}  // namespace

SelectedPresetAndLayersProjection::SelectedPresetAndLayersProjection(Dovovo6Store& s, const Dovovo6State& state)
    : store(&s) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) {
        outputType = std::string();
        return;
    }
    presetID = preset->id;
    presetName = preset->name;
    outputType = preset->renderSettings.videoSettings.fileExtensionForType();
    orderedLayerIDs = layerIDs(*preset);
    layerID = preset->selectedLayerID();
    if (layerID)
        if (const PresetLayer* layer = layerOf(*preset, *layerID)) takeLayer(*this, *layer);
}

SelectedPresetAndLayersProjection::SelectedPresetAndLayersProjection(Dovovo6Store& s, const Preset& preset,
                                                                     const PresetLayer& layer)
    : store(&s), presetID(preset.id), presetName(preset.name), layerID(layer.id),
      outputType(preset.renderSettings.videoSettings.fileExtensionForType()), orderedLayerIDs(layerIDs(preset)) {
    takeLayer(*this, layer);
}

PresetLayerTypeProjection::PresetLayerTypeProjection(Dovovo6Store& s, const Preset& preset, const PresetLayer& layer)
    : store(&s), presetID(preset.id), layerID(layer.id), layerName(layer.name), layerType(layer.layerType()),
      videoEnabled(layer.state().boolParameter("enabled")),
      audioEnabled(audio::hasActiveAudio(layer.state())), url(image::url(layer.state())) {
    // Only an explicit "false" disconnects; no parameter at all means never connected.
    auto connection = layer.state().parameter("isConnected");
    connected = connection && *connection != "false";
}

SelectedPresetProperties::SelectedPresetProperties(Dovovo6Store& s, const Dovovo6State& state) : store(&s) {
    // The state delivered is the store's state wherever this is built.
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return;
    presetID = preset->id;
    presetName = preset->name;
    layerID = preset->selectedLayerID();
    const PresetLayer* layer = layerID ? layerOf(*preset, *layerID) : nullptr;
    if (!layer) return;
    layerType = layer->layerType();
    const auto devices = s.captureDeviceDirectory();
    if (layerType.isSCKit()) producesAudio = true;
    else if (layerType.isAVFDevice()) producesAudio = device::devicesHaveAudio(device::avDevices(layer->state(), *devices));
    producesVideo = hasVideo(layer->state(), *devices);
    url = image::url(layer->state());
}

std::unique_ptr<UndoableBinding<Dovovo6State, SimpleModeCaptureType>> captureTypeBinding(Dovovo6Store& store,
                                                                                          const Preset& preset) {
    const QUuid id = preset.id;
    MappingWithAction<Dovovo6State, SimpleModeCaptureType> mapping{
        [id](const Dovovo6State& state) {
            for (const auto& p : state.presets.presets)
                if (p.id == id) return presetSimpleType(p);
            return SimpleModeCaptureType::screenOrArea;
        },
        [preset](const SimpleModeCaptureType& type) -> std::unique_ptr<Action> {
            return std::make_unique<PresetStoreAction>(
                PresetStoreAction::preset(preset, PresetAction::SetSimpleModeType{type}));
        }};
    return std::make_unique<UndoableBinding<Dovovo6State, SimpleModeCaptureType>>(store, "Change Capture Type",
                                                                                 std::move(mapping));
}

SimpleModeCaptureType presetSimpleType(const Preset& preset) {
    auto it = preset.simpleModeState.parameters.find("type");
    if (it == preset.simpleModeState.parameters.end()) return SimpleModeCaptureType::screenOrArea;
    if (it->second == "application") return SimpleModeCaptureType::application;
    if (it->second == "audioOnly") return SimpleModeCaptureType::audioOnly;
    return SimpleModeCaptureType::screenOrArea;
}

PresetProjection::PresetProjection(Dovovo6Store& s, const Preset& preset)
    : store(&s), presetID(preset.id), presetName(preset.name), presetMode(preset.mode),
      presetSimpleType(dovovo::presetSimpleType(preset)), canvasSizeReadOnly(!preset.isMissingCropArea()) {}

std::optional<PresetProjection> PresetProjection::selected(const Dovovo6State& state, Dovovo6Store& store) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return std::nullopt;
    return PresetProjection(store, *preset);
}

PresetListProjection::PresetListProjection(Dovovo6Store& s, const Dovovo6State& state) : store(&s) {
    for (const auto& preset : state.presets.presets)
        presets.push_back(MinimalDetails{preset.name, preset.id, preset.mode, preset.layers.hashValue()});
    if (const Preset* selected = selectedPresetIn(state)) {
        presetName = selected->name;
        presetID = selected->id;
    }
}

PresetListProjection::PresetListProjection(Dovovo6Store& s, const Dovovo6State& state, PresetMode mode) : store(&s) {
    for (const auto& preset : state.presets.presets)
        if (preset.mode == mode)
            presets.push_back(MinimalDetails{preset.name, preset.id, preset.mode, preset.layers.hashValue()});
    if (const Preset* selected = selectedPresetIn(state)) {
        presetName = selected->name;
        presetID = selected->id;
    }
}

bool PresetListProjection::removePreset(const std::string& undoName, const std::function<void()>& fallback) const {
    return sendOnListedPreset(*this, true, undoName, fallback);
}

bool PresetListProjection::duplicatePreset(const std::string& undoName, const std::function<void()>& fallback) const {
    return sendOnListedPreset(*this, false, undoName, fallback);
}

PresetAndVideoSettingsProjection::PresetAndVideoSettingsProjection(Dovovo6Store& s, const Dovovo6State& state)
    : store(&s) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return;
    presetID = preset->id;
    presetName = preset->name;
    videoSettings = preset->renderSettings.videoSettings;
    timerSettings = preset->renderSettings.timerSettings;
    for (const auto& layer : preset->layers)
        if (layer.state().boolParameter("enabled")) ++numberOfEnabledLayers;
}

std::shared_ptr<ObservableValue<PresetListProjection>> presetListObservable(Dovovo6Store& store,
                                                                            std::optional<PresetMode> mode,
                                                                            std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    Dovovo6Store* s = &store;
    auto project = [s, mode](const Dovovo6State& state) {
        return mode ? PresetListProjection(*s, state, *mode) : PresetListProjection(*s, state);
    };
    return projectedObservable<PresetListProjection>(store, project, std::move(scheduler));
}

std::shared_ptr<ObservableValue<std::optional<SelectedPresetAndLayersProjection>>> selectedPresetAndLayersObservable(
    Dovovo6Store& store, const QUuid& layerID, std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    using Value = std::optional<SelectedPresetAndLayersProjection>;
    Dovovo6Store* s = &store;
    std::function<Value(const Dovovo6State&)> project = [s, layerID](const Dovovo6State& state) -> Value {
        const Preset* preset = selectedPresetIn(state);
        if (!preset) return std::nullopt;
        const PresetLayer* layer = layerOf(*preset, layerID);
        if (!layer) return std::nullopt;
        return SelectedPresetAndLayersProjection(*s, *preset, *layer);
    };
    return projectedObservable<Value>(store, std::move(project), std::move(scheduler));
}

std::shared_ptr<ObservableValue<std::string>> errorTextObservable(Dovovo6Store& store) {
    return StoreSubscriptionBuilder<Dovovo6State>(store)
        .map([](const Dovovo6State& state) { return state.ui.errorToShowUser; })
        .removeDuplicates()
        .observable();
}

}  // namespace dovovo
