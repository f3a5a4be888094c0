// The small values views read of the application store instead of the store itself: each
// is computed from one state, compares field by field (its store by identity), and names
// by identifier the preset and layer it shows, so edits go back to the store's current
// version of them (presetInStore, dispatchOnPreset).
//
//   auto selection = observableValue<SelectedPresetAndLayersProjection>(store);
//   auto list = presetListObservable(store);                 // every preset, 10 ms
//   list->current().removePreset("Remove Preset");           // one undo step
//
// Absent presets and layers are ordinary: the projection is empty or holds its defaults.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>
#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Models/Timer/TimerSettings.h"
#include "Dovovo6/Models2/Preset/SimpleModeCaptureType.h"
#include "Dovovo6/Models2/store/UndoableBinding.h"

namespace dovovo {

// The selected preset with its selected layer, or a given layer of it.
struct DOVOVO6_EXPORT SelectedPresetAndLayersProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    std::optional<std::string> presetName;
    std::optional<QUuid> layerID;
    std::optional<std::string> layerName;
    bool layerEnabled = false;
    std::optional<std::string> outputType;
    std::vector<QUuid> orderedLayerIDs;
    bool hasSCKitPermission = true;
    bool hasCameraPermission = true;
    bool hasMicrophonePermission = true;

    SelectedPresetAndLayersProjection(Dovovo6Store& store, const Dovovo6State& state);
    SelectedPresetAndLayersProjection(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer);
    friend bool operator==(const SelectedPresetAndLayersProjection&, const SelectedPresetAndLayersProjection&) = default;
};

// A layer's type, enablement, connection and image location.
struct DOVOVO6_EXPORT PresetLayerTypeProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    std::optional<QUuid> layerID;
    std::string layerName;
    LayerType layerType;
    bool videoEnabled = false;
    bool audioEnabled = false;
    bool connected = false;
    std::optional<QUrl> url;

    PresetLayerTypeProjection(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer);
    friend bool operator==(const PresetLayerTypeProjection&, const PresetLayerTypeProjection&) = default;
};

// The selected preset's selected layer as the add-layer menu reads it. `layerID` is the
// preset's selected-layer id as stored, even when no layer has it.
struct DOVOVO6_EXPORT SelectedPresetProperties {
    std::optional<QUuid> layerID;
    std::optional<QUuid> presetID;
    std::optional<std::string> presetName;
    LayerType layerType = LayerType::empty();
    bool producesAudio = false;
    bool producesVideo = false;
    std::optional<QUrl> url;
    Dovovo6Store* store = nullptr;

    SelectedPresetProperties(Dovovo6Store& store, const Dovovo6State& state);
    friend bool operator==(const SelectedPresetProperties&, const SelectedPresetProperties&) = default;
};

// One preset's identity, mode and capture type.
struct DOVOVO6_EXPORT PresetProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    std::optional<std::string> presetName;
    PresetMode presetMode = PresetMode::advanced;
    SimpleModeCaptureType presetSimpleType = SimpleModeCaptureType::screenOrArea;
    bool canvasSizeReadOnly = false;

    PresetProjection(Dovovo6Store& store, const Preset& preset);
    static std::optional<PresetProjection> selected(const Dovovo6State& state, Dovovo6Store& store);
    friend bool operator==(const PresetProjection&, const PresetProjection&) = default;
};

// The simple-mode capture type a preset's "type" parameter names (exact match), else
// screenOrArea.
DOVOVO6_EXPORT SimpleModeCaptureType presetSimpleType(const Preset& preset);

// The simple-mode capture type of `preset` (found again by id in each state; screenOrArea
// once it is gone). setValue of another type is one undo step "Change Capture Type".
DOVOVO6_EXPORT std::unique_ptr<UndoableBinding<Dovovo6State, SimpleModeCaptureType>> captureTypeBinding(Dovovo6Store& store,
                                                                                          const Preset& preset);

// `make` of the selected preset and its layer `layerID`; nothing while that layer is not in
// the selected preset.
template <class P>
std::optional<P> selectedPresetLayerProjection(const Dovovo6State& state, const QUuid& layerID, Dovovo6Store& store,
                                               const std::function<P(Dovovo6Store&, const Preset&, const PresetLayer&)>& make) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return std::nullopt;
    auto layer = preset->layer(layerID);
    if (!layer) return std::nullopt;
    return make(store, *preset, *layer);
}

// Every preset (or those of one mode) as a digest, and the selected preset.
struct DOVOVO6_EXPORT PresetListProjection {
    struct MinimalDetails {
        std::string name;
        QUuid uuid;
        PresetMode mode = PresetMode::advanced;
        std::int64_t layersHash = 0;
        friend bool operator==(const MinimalDetails&, const MinimalDetails&) = default;
    };
    Dovovo6Store* store = nullptr;
    std::vector<MinimalDetails> presets;
    std::optional<std::string> presetName;
    std::optional<QUuid> presetID;

    PresetListProjection(Dovovo6Store& store, const Dovovo6State& state);
    PresetListProjection(Dovovo6Store& store, const Dovovo6State& state, PresetMode mode);
    friend bool operator==(const PresetListProjection&, const PresetListProjection&) = default;

    // The projection's preset, as the store holds it now, removed or duplicated as one undo
    // step named `undoName`. When it is gone (or none was selected) nothing is sent and
    // `fallback`, when given, runs once. True when sent.
    bool removePreset(const std::string& undoName, const std::function<void()>& fallback = {}) const;
    bool duplicatePreset(const std::string& undoName, const std::function<void()>& fallback = {}) const;
};

// The selected preset's recording set-up.
struct DOVOVO6_EXPORT PresetAndVideoSettingsProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    std::optional<std::string> presetName;
    std::optional<qtr::VideoRenderSettings> videoSettings;
    TimerSettings timerSettings;
    std::int64_t numberOfEnabledLayers = 0;

    PresetAndVideoSettingsProjection(Dovovo6Store& store, const Dovovo6State& state);
    friend bool operator==(const PresetAndVideoSettingsProjection&, const PresetAndVideoSettingsProjection&) = default;
};

// M, T, D with 10 ms: every preset, or those of `mode`.
DOVOVO6_EXPORT std::shared_ptr<ObservableValue<PresetListProjection>> presetListObservable(
    Dovovo6Store& store, std::optional<PresetMode> mode = std::nullopt,
    std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);

// M, T, D with 10 ms: the selected preset with `layerID`; nothing while it is not there.
DOVOVO6_EXPORT std::shared_ptr<ObservableValue<std::optional<SelectedPresetAndLayersProjection>>> selectedPresetAndLayersObservable(
    Dovovo6Store& store, const QUuid& layerID, std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);

// M, D: the error text the interface state holds for the user.
DOVOVO6_EXPORT std::shared_ptr<ObservableValue<std::string>> errorTextObservable(Dovovo6Store& store);

}  // namespace dovovo
