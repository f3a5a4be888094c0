// What the selected preset records, as the views and the renderer read it: its audio
// settings (defaults without a preset), its video settings with the layer that crops it, and
// the video settings and crop the renderer must apply.
//
//   auto audio = observableValue<AudioSettingsProjection>(store);          // 10 ms, newest wins
//   auto video = selectedPresetVideoSettingsObservable(store);           // every change
//   store.stateChangedWithUndo.sink([](const auto& info) {
//       if (auto p = VideoAndCropProjection::make(info)) ...              // empty: no preset
//   });
//
// The renderer follows VideoAndCropProjection; the preset debugging view shows
// SelectedPresetVideoSettingsProjection.
//
// Main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"

namespace dovovo::projections {

// The selected preset's audio settings. Equal when the store, the preset and the five
// stored settings are; the output device object is not compared.
struct DOVOVO6_EXPORT AudioSettingsProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    Dovovo6AudioSettings audioSettings = Dovovo6AudioSettings::defaultSettings();

    AudioSettingsProjection(Dovovo6Store& store, const Dovovo6State& state);
    friend DOVOVO6_EXPORT bool operator==(const AudioSettingsProjection& a, const AudioSettingsProjection& b);
};

// The selected preset's video settings and the capture layer whose crop area crops it.
struct DOVOVO6_EXPORT SelectedPresetVideoSettingsProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    std::optional<std::string> presetName;
    std::optional<qtr::VideoRenderSettings> videoSettings;
    std::optional<PresetLayer> layerThatIsProvidingCrop;

    SelectedPresetVideoSettingsProjection(Dovovo6Store& store, const Dovovo6State& state);
    friend bool operator==(const SelectedPresetVideoSettingsProjection&,
                           const SelectedPresetVideoSettingsProjection&) = default;
};

// The selected preset with the video settings and crop the renderer applies. Equality and
// hashing look at the settings, the crop and the undo flags only, never at the preset.
struct DOVOVO6_EXPORT VideoAndCropProjection {
    Preset preset;
    qtr::VideoRenderSettings videoSettings;
    std::optional<qtr::CropAreaState> cropSettings;
    bool isUndoOperation = false;
    bool isRedoOperation = false;

    using UndoInfo = UndoableStore<Dovovo6State>::StateWithUndoInfo;
    // Empty without a selected preset. A simple preset without a cropping layer takes the
    // canvas size its "Display" layer's crop asks for (rounded to whole numbers).
    static std::optional<VideoAndCropProjection> make(const UndoInfo& undoInfo);

    friend DOVOVO6_EXPORT bool operator==(const VideoAndCropProjection& a, const VideoAndCropProjection& b);
    std::size_t hashValue() const;
    // "vs: <hash>, cs: <hash>|nil, isUndo: true|false".
    std::string description() const;
};

// M, D: the selected preset's video settings, not throttled.
DOVOVO6_EXPORT std::shared_ptr<ObservableValue<SelectedPresetVideoSettingsProjection>> selectedPresetVideoSettingsObservable(
    Dovovo6Store& store);

// The selected preset's target frame rate; empty without a selected preset.
DOVOVO6_EXPORT std::optional<double> selectedPresetFrameRate(const Dovovo6State& state);

}  // namespace dovovo::projections
