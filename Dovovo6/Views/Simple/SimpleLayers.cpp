#include "Dovovo6/Views/Simple/SimpleLayers.h"

#include <chrono>

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

namespace {

// A grant is missing only once the device layer recorded a refusal.
bool notRefused(const InputSpecificationState& s, const std::string& key) {
    auto v = s.parameter(key);
    return !(v && *v == "false");
}

void hashOptional(qtr::Hasher& hasher, const std::optional<SimpleCaptureProjection>& p) {
    hasher.combine(static_cast<std::uint64_t>(p ? 1 : 0));
    if (p) p->hashInto(hasher);
}

void hashUuid(qtr::Hasher& hasher, const QUuid& id) { hasher.combine(std::string_view(id.toByteArray().constData())); }

std::optional<SimpleCaptureProjection> projectNamed(Dovovo6Store& store, const Preset& preset, const std::string& name) {
    for (const auto& layer : preset.layers)
        if (layer.name == name) return SimpleCaptureProjection(store, preset, layer);
    return std::nullopt;
}

template <class T>
std::shared_ptr<ObservableValue<T>> followed(Dovovo6Store& store, std::function<T(const Dovovo6State&)> map,
                                             int throttleMilliseconds, std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    auto built = StoreSubscriptionBuilder<Dovovo6State>(store).map(map).removeDuplicates();
    if (throttleMilliseconds <= 0) return built.observable();
    if (!scheduler) return built.throttle(std::chrono::milliseconds(throttleMilliseconds)).observable();
    return StoreSubscriptionBuilder<Dovovo6State, T>(
               store, map, built.publisher().throttle(std::chrono::milliseconds(throttleMilliseconds), scheduler, true))
        .observable();
}

}  // namespace

SimpleCaptureProjection::SimpleCaptureProjection(Dovovo6Store& s, const Preset& preset, const PresetLayer& l)
    : store(&s), presetID(preset.id), layerID(l.id), layer(l) {
    const auto& state = l.state();
    sckitAudioEnabled = preset.renderSettings.audioSettings.sckitAudioEnabled;
    hasCameraPermission = notRefused(state, "avfCameraPermissionGranted");
    hasMicrophonePermission = notRefused(state, "avfMicrophonePermissionGranted");
    audioEnabled = state.boolParameter("audioEnabled") && state.boolParameter("enabled");
    clickAnimations = state.boolParameter("clickAnimations");
}

bool operator==(const SimpleCaptureProjection& a, const SimpleCaptureProjection& b) {
    // The parameters too: a switch that writes them directly leaves the state's hash as it was.
    return a.store == b.store && a.presetID == b.presetID && a.layerID == b.layerID && a.layer == b.layer &&
           a.layer.state().parameters() == b.layer.state().parameters() &&
           a.sckitAudioEnabled == b.sckitAudioEnabled && a.hasSCKitPermission == b.hasSCKitPermission &&
           a.hasCameraPermission == b.hasCameraPermission && a.hasMicrophonePermission == b.hasMicrophonePermission &&
           a.audioEnabled == b.audioEnabled && a.clickAnimations == b.clickAnimations;
}

void SimpleCaptureProjection::hashInto(qtr::Hasher& hasher) const {
    if (layerID) hashUuid(hasher, *layerID);
    layer.hashInto(hasher);
    for (const auto& [key, value] : layer.state().parameters()) {
        hasher.combine(std::string_view(key));
        hasher.combine(std::string_view(value));
    }
    hasher.combine(sckitAudioEnabled);
    hasher.combine(hasSCKitPermission);
    hasher.combine(hasCameraPermission);
    hasher.combine(hasMicrophonePermission);
    hasher.combine(audioEnabled);
    hasher.combine(clickAnimations);
}

std::shared_ptr<ObservableValue<std::optional<SimpleCaptureProjection>>> simpleCaptureProjectionObservable(
    Dovovo6Store& store, const QUuid& layerID, std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    Dovovo6Store* s = &store;
    return followed<std::optional<SimpleCaptureProjection>>(
        store,
        [s, layerID](const Dovovo6State& state) -> std::optional<SimpleCaptureProjection> {
            const Preset* preset = selectedPresetIn(state);
            if (!preset) return std::nullopt;
            const PresetLayer* layer = layerOf(*preset, layerID);
            if (!layer) return std::nullopt;
            return SimpleCaptureProjection(*s, *preset, *layer);
        },
        10, std::move(scheduler));
}

std::shared_ptr<ObservableValue<std::optional<SimpleCaptureProjection>>> simpleCaptureProjectionObservable(
    Dovovo6Store& store, const std::string& name, std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    Dovovo6Store* s = &store;
    return followed<std::optional<SimpleCaptureProjection>>(
        store,
        [s, name](const Dovovo6State& state) -> std::optional<SimpleCaptureProjection> {
            const Preset* preset = selectedPresetIn(state);
            if (!preset) return std::nullopt;
            return projectNamed(*s, *preset, name);
        },
        10, std::move(scheduler));
}

SimpleLayersForSelectedPreset::SimpleLayersForSelectedPreset(Dovovo6Store& s, const Preset& p)
    : store(&s), preset(p), presetID(p.id) {
    screenObservable = std::make_shared<ObservableValue<std::optional<SimpleCaptureProjection>>>(std::nullopt);
    screen = projectNamed(s, p, "Display");
    if (screen) screenObservable = simpleCaptureProjectionObservable(s, *screen->layerID);
    camera = projectNamed(s, p, "Camera");
    audio = projectNamed(s, p, "Audio Input");
}

bool operator==(const SimpleLayersForSelectedPreset& a, const SimpleLayersForSelectedPreset& b) {
    return a.presetID == b.presetID && a.screen == b.screen && a.camera == b.camera && a.audio == b.audio &&
           a.store == b.store;
}

std::int64_t SimpleLayersForSelectedPreset::hashValue() const {
    qtr::Hasher hasher(0);
    hashOptional(hasher, screen);
    hashOptional(hasher, camera);
    hashOptional(hasher, audio);
    hasher.combine(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(store)));
    hasher.combine(static_cast<std::uint64_t>(1));
    hashUuid(hasher, preset.id);
    return hasher.finalize();
}

std::optional<SimpleLayersForSelectedPreset> SimpleLayersForSelectedPreset::make(Dovovo6Store& store,
                                                                                const Dovovo6State& state) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return std::nullopt;
    return SimpleLayersForSelectedPreset(store, *preset);
}

std::shared_ptr<ObservableValue<std::optional<SimpleLayersForSelectedPreset>>> simpleLayersForSelectedPresetObservable(
    Dovovo6Store& store, int throttleMilliseconds, std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    Dovovo6Store* s = &store;
    return followed<std::optional<SimpleLayersForSelectedPreset>>(
        store, [s](const Dovovo6State& state) { return SimpleLayersForSelectedPreset::make(*s, state); },
        throttleMilliseconds, std::move(scheduler));
}

}  // namespace dovovo
