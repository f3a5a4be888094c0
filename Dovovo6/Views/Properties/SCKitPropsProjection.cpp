#include "Dovovo6/Views/Properties/SCKitPropsProjection.h"

#include <functional>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "QTRShared2/AskPermissions/AskPermission.h"

namespace dovovo {

namespace {
bool isTrue(const InputSpecificationState& s, const char* key) { return s.boolParameter(key); }
}  // namespace

SCKitPropsProjection::SCKitPropsProjection(Dovovo6Store& s, const Preset& preset, const PresetLayer& l,
                                           bool accessibilityGranted)
    : store(&s), layerID(l.id), layer(l) {
    const auto& state = l.state();
    layerEnabled = isTrue(state, "enabled");
    layerType = l.layerType();
    presetID = preset.id;
    presetName = preset.name;
    sckitAudioEnabled = preset.renderSettings.audioSettings.sckitAudioEnabled;
    kind = sckit::captureKind(state);
    showCursor = isTrue(state, "showCursor");
    clickAnimations = isTrue(state, "clickAnimations");
    clickAnimationsAndAccessibility = clickAnimations && accessibilityGranted;
    partialMatching = isTrue(state, "partialMatching");
    singleWindowInfo = sckit::singleWindowInfo(state);
    apps = sckit::appIDs(state);
    if (layerType.isSCKit()) {
        hasSCKitPermission = isTrue(state, "scKitPermissionGranted");
    } else if (layerType.isAVFDevice()) {
        hasCameraPermission = isTrue(state, "avfCameraPermissionGranted");
        hasMicrophonePermission = isTrue(state, "avfMicrophonePermissionGranted");
    }
    flipHorizontal = isTrue(state, "flipHorizontal");
    flipVertical = isTrue(state, "flipVertical");
    if (auto screen = sckit::decodeScreen(state)) display = screen->displayID();
    audioEnabled = audio::hasActiveAudio(state);
    videoSettings = preset.renderSettings.videoSettings;
    cropSettings = appearance::cropArea(state);
    subjectLiftingEnabled = isTrue(state, "doSubjectLifting");
    zoomEnabled = isTrue(state, "zoomEnabled");
    zoomAmount = appearance::zoomAmount(state);
    leftClickAnimationSettings = sckit::leftClickAnimationSettings(state);
    rightClickAnimationSettings = sckit::rightClickAnimationSettings(state);
}

SCKitPropsProjection::SCKitPropsProjection(Dovovo6Store& s, const Preset& preset, const PresetLayer& l)
    : SCKitPropsProjection(s, preset, l, qtr::AccessibilityPermissions::isGranted()) {}

std::optional<SCKitPropsProjection> SCKitPropsProjection::fromState(const Dovovo6State& state, const QUuid& id,
                                                                    Dovovo6Store& store) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return std::nullopt;
    const PresetLayer* layer = layerOf(*preset, id);
    if (!layer) return std::nullopt;
    return SCKitPropsProjection(store, *preset, *layer);
}

std::optional<SCKitPropsProjection> SCKitPropsProjection::fromStateNamed(const Dovovo6State& state,
                                                                         const std::string& name, Dovovo6Store& store) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return std::nullopt;
    for (const auto& layer : preset->layers)
        if (layer.name == name) return SCKitPropsProjection(store, *preset, layer);
    return std::nullopt;
}

std::optional<PresetLayer> findLayer(const SCKitPropsProjection& projection) {
    if (!projection.layerID) return std::nullopt;
    auto preset = presetInStore(projection);
    if (!preset) return std::nullopt;
    return preset->layer(*projection.layerID);
}

namespace {
using Value = std::optional<SCKitPropsProjection>;
std::shared_ptr<ObservableValue<Value>> observe(Dovovo6Store& store, std::function<Value(const Dovovo6State&)> project,
                                                std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    return projectedObservable<Value>(store, std::move(project), std::move(scheduler));
}
}  // namespace

std::shared_ptr<ObservableValue<Value>> scKitPropsObservable(Dovovo6Store& store, const QUuid& layerID,
                                                             std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    Dovovo6Store* s = &store;
    return observe(store, [s, layerID](const Dovovo6State& state) { return SCKitPropsProjection::fromState(state, layerID, *s); },
                   std::move(scheduler));
}

std::shared_ptr<ObservableValue<Value>> scKitPropsObservable(Dovovo6Store& store, const std::string& name,
                                                             std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    Dovovo6Store* s = &store;
    return observe(store, [s, name](const Dovovo6State& state) { return SCKitPropsProjection::fromStateNamed(state, name, *s); },
                   std::move(scheduler));
}

}  // namespace dovovo
