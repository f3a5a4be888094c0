#include "Dovovo6/Interface/Projections/SettingsProjections.h"

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo::projections {

namespace {

// The crop a simple preset's "Display" layer asks for in its "cropArea" parameter (Base64
// of the crop's JSON); nothing when there is no such layer or the text does not decode.
std::optional<qtr::CropAreaState> requestedDisplayCrop(const Preset& preset) {
    for (const auto& layer : preset.layers) {
        if (layer.name != "Display") continue;
        auto text = layer.state().parameter("cropArea");
        if (!text) return std::nullopt;
        return qtr::CropAreaState::fromBase64JSON(*text);
    }
    return std::nullopt;
}

}  // namespace

AudioSettingsProjection::AudioSettingsProjection(Dovovo6Store& s, const Dovovo6State& state) : store(&s) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return;
    presetID = preset->id;
    audioSettings = preset->renderSettings.audioSettings;
}

bool operator==(const AudioSettingsProjection& a, const AudioSettingsProjection& b) {
    // The settings' own equality leaves out the output device object.
    return a.store == b.store && a.presetID == b.presetID && a.audioSettings == b.audioSettings;
}

SelectedPresetVideoSettingsProjection::SelectedPresetVideoSettingsProjection(Dovovo6Store& s,
                                                                             const Dovovo6State& state)
    : store(&s) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return;
    presetID = preset->id;
    presetName = preset->name;
    videoSettings = preset->renderSettings.videoSettings;
    layerThatIsProvidingCrop = preset->cropRectLayerWithCropArea();
}

std::optional<VideoAndCropProjection> VideoAndCropProjection::make(const UndoInfo& undoInfo) {
    const Preset* preset = selectedPresetIn(undoInfo.state);
    if (!preset) return std::nullopt;
    VideoAndCropProjection p{*preset, preset->renderSettings.videoSettings, std::nullopt, undoInfo.isUndo,
                             undoInfo.isRedo};
    if (auto cropping = preset->cropRectLayerWithCropArea()) p.cropSettings = appearance::cropArea(cropping->state());
    if (!p.cropSettings && preset->mode == PresetMode::simple) {
        // The display's crop is still a request: the canvas takes the size it was made for.
        if (auto requested = requestedDisplayCrop(*preset); requested && requested->isSetCropAreaRequest())
            p.videoSettings.setTargetFrameSize(requested->originalCanvasSize);
    }
    return p;
}

bool operator==(const VideoAndCropProjection& a, const VideoAndCropProjection& b) {
    return a.videoSettings == b.videoSettings && a.cropSettings == b.cropSettings &&
           a.isUndoOperation == b.isUndoOperation && a.isRedoOperation == b.isRedoOperation;
}

namespace {
std::int64_t cropHash(const qtr::CropAreaState& crop) {
    qtr::Hasher hasher;
    crop.hashInto(hasher);
    return hasher.finalize();
}
}  // namespace

std::size_t VideoAndCropProjection::hashValue() const {
    qtr::Hasher hasher;
    hasher.combine(static_cast<std::uint64_t>(videoSettings.hashValue()));
    hasher.combine(cropSettings.has_value());
    if (cropSettings) hasher.combine(cropHash(*cropSettings));
    hasher.combine(isUndoOperation);
    hasher.combine(isRedoOperation);
    return static_cast<std::size_t>(hasher.finalize());
}

std::string VideoAndCropProjection::description() const {
    return "vs: " + std::to_string(videoSettings.hashValue()) +
           ", cs: " + (cropSettings ? std::to_string(cropHash(*cropSettings)) : std::string("nil")) +
           ", isUndo: " + (isUndoOperation ? "true" : "false");
}

std::shared_ptr<ObservableValue<SelectedPresetVideoSettingsProjection>> selectedPresetVideoSettingsObservable(
    Dovovo6Store& store) {
    Dovovo6Store* s = &store;
    return StoreSubscriptionBuilder<Dovovo6State>(store)
        .map([s](const Dovovo6State& state) { return SelectedPresetVideoSettingsProjection(*s, state); })
        .removeDuplicates()
        .observable();
}

std::optional<double> selectedPresetFrameRate(const Dovovo6State& state) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return std::nullopt;
    return preset->renderSettings.videoSettings.targetFrameRate();
}

}  // namespace dovovo::projections
