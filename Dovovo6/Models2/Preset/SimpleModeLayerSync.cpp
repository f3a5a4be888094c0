#include "Dovovo6/Models2/Preset/SimpleModeLayerSync.h"

#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/LayerTypeInstance.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"

namespace dovovo {

namespace {

qtr::LoggerPtr simpleLog() { return qtr::Logging::loggerWithID("simple"); }

constexpr const char* kDisplay = "Display";
constexpr const char* kAudioInput = "Audio Input";
constexpr const char* kCamera = "Camera";

std::optional<PresetLayer> layerInStore(Dovovo6Store& store, const Preset& preset, const std::string& name) {
    const auto state = store.optionalState();
    if (!state) return std::nullopt;
    const auto* current = state->presets.findPreset(preset.id);
    if (!current) return std::nullopt;
    return current->layerWithName(name);
}

// The existing layer of that name in the store's copy of the preset, or a new one made by
// `create` and added; nothing when making it failed.
std::optional<PresetLayer> findOrCreateLayer(Dovovo6Store& store, const Preset& receiver, const Preset& preset,
                                             const std::string& name, const std::function<PresetLayer()>& create) {
    if (auto existing = layerInStore(store, preset, name)) return existing;
    std::optional<PresetLayer> made;
    try {
        made = create();
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(simpleLog(), "Could not create/add a layer: {} - {}", name, error.what());
        return std::nullopt;
    }
    auto& layer = *made;
    layer.userHasEditedName = true;
    QTR_LOG_INFO(simpleLog(), "Creating a new layer: {}", layer.name);
    store.dispatch(PresetStoreAction::preset(receiver, PresetAction::AddLayer{layer}));
    return made;
}

PresetLayer makeLayer(const LayerType& type, const std::string& name, const std::vector<qtr::Screen>& screens,
                      const Dovovo6Store& store, std::optional<qtr::Size> size = std::nullopt) {
    const auto devices = store.captureDeviceDirectory();
    const auto state = LayerTypeInstance{LayerTypeInstance::Type{type}}.makeLayerType(screens, *devices);
    if (!size) {
        size = deriveNativeFrameSize(state, *devices, *store.nativeSizing());
        if (!size) throw NoNativeSizeError();
    }
    return buildLayer(state, name, *size);
}

void changeType(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer, const LayerType& type) {
    store.dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::ChangeLayerType{type, {}}));
}

std::string quotedList(const std::vector<std::string>& names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
    return text + "]";
}

}  // namespace

SimpleModeCaptureType simpleModeType(const Preset& preset) {
    const auto& parameters = preset.simpleModeState.parameters;
    const auto it = parameters.find("type");
    if (it == parameters.end()) return SimpleModeCaptureType::screenOrArea;
    return simpleModeCaptureTypeFromRawValue(it->second).value_or(SimpleModeCaptureType::screenOrArea);
}

SimpleModeDevices SimpleModeDevices::system() {
    SimpleModeDevices devices;
    devices.firstCameraID = []() -> std::optional<std::string> {
        if (auto camera = qtr::AVFDiscovery::firstPossibleCameraDevice()) return camera->uniqueID;
        return std::nullopt;
    };
    devices.defaultInputID = []() -> std::optional<std::string> {
        if (auto device = qtr::AudioDevice::defaultInputDevice()) return device->deviceUID();
        return std::nullopt;
    };
    return devices;
}

void synchronizeSimpleModePropsToLayers(Dovovo6Store& store, const Preset& receiver, const Preset& preset,
                                        const std::string& reason, const SimpleModeDevices& devices) {
    const auto type = simpleModeType(receiver);
    QTR_LOG_INFO(simpleLog(), "Running simple preset sync: type = {} because: {}", rawValue(type), reason);
    const auto target = preset.renderSettings.videoSettings.targetFrameSize();
    std::vector<std::string> used;

    auto displayStep = [&](qtr::ScreenCaptureKind kind) {
        const auto wanted = LayerType::scKit(kind);
        auto layer = findOrCreateLayer(store, receiver, preset, kDisplay, [&] {
            auto made = makeLayer(wanted, kDisplay, store.connectedScreens(), store);
            addPendingActions(made, {PendingActionOperation{PendingActionOperation::SetInitialSize{}},
                                     PendingActionOperation{PendingActionOperation::FitToViewCanvas{target}}});
            return made;
        });
        if (!layer) return;
        if (!(layer->specification.layerType() == wanted)) changeType(store, receiver, *layer, wanted);
        used.push_back(kDisplay);
    };
    auto cameraStep = [&] {
        findOrCreateLayer(store, receiver, preset, kCamera, [&] {
            auto made = makeLayer(LayerType::avfDevice(devices.firstCameraID().value_or("")), kCamera, {}, store);
            addPendingActions(made,
                              {PendingActionOperation{PendingActionOperation::SetInitialSize{}},
                               PendingActionOperation{PendingActionOperation::FitToViewCanvas{target}},
                               PendingActionOperation{PendingActionOperation::SetScaleAndOffset{0.33, {0.5, -0.5}, target}}});
            return made;
        });
        used.push_back(kCamera);
    };
    auto audioStep = [&] {
        auto layer = findOrCreateLayer(store, receiver, preset, kAudioInput, [&] {
            auto made = makeLayer(LayerType::avfDevice(devices.defaultInputID().value_or("")), kAudioInput, {}, store,
                                  qtr::Size{0, 0});
            made.specification.modifyState(
                [](InputSpecificationState& s) { discovery::setDiscoveryState(s, DiscoveryState::complete); });
            return made;
        });
        if (!layer) return;
        if (layer->specification.layerType().kindOfCase() != LayerType::Case::avfDevice)
            changeType(store, receiver, *layer, LayerType::avfDevice(""));
        used.push_back(kAudioInput);
    };

    switch (type) {
    case SimpleModeCaptureType::screenOrArea:
        displayStep(qtr::ScreenCaptureKind::cropRectOnScreen);
        cameraStep();
        audioStep();
        break;
    case SimpleModeCaptureType::application:
        displayStep(qtr::ScreenCaptureKind::applications);
        cameraStep();
        audioStep();
        break;
    case SimpleModeCaptureType::audioOnly:
        displayStep(qtr::ScreenCaptureKind::cropRectOnScreen);
        audioStep();
        break;
    }

    // Stacking, from the preset as the run found it: audio input on top, then display, camera.
    std::vector<PresetLayer> stacked;
    for (const char* name : {kAudioInput, kDisplay, kCamera})
        if (auto layer = receiver.layerWithName(name)) stacked.push_back(*layer);
    std::vector<std::int64_t> orders;
    for (std::size_t i = 0; i < stacked.size(); ++i) orders.push_back(static_cast<std::int64_t>(stacked.size() - i));
    store.dispatch(PresetStoreAction::preset(receiver, PresetAction::SetSpecificZOrders{stacked, orders}));

    for (const char* name : {kDisplay, kAudioInput, kCamera}) {
        if (std::find(used.begin(), used.end(), name) != used.end()) continue;
        if (auto layer = receiver.layerWithName(name)) {
            QTR_LOG_INFO(simpleLog(), "Removing layer: {} as its not used", name);
            store.dispatch(PresetStoreAction::preset(preset, PresetAction::RemoveLayer{*layer}));
        }
    }
    QTR_LOG_INFO(simpleLog(), "Used layers: {}", quotedList(used));
}

}  // namespace dovovo
