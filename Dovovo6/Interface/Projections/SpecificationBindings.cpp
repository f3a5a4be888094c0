#include "Dovovo6/Interface/Projections/SpecificationBindings.h"

#include <cmath>

#include "Dovovo6/Models/Specifications/AudioParameters.h"

namespace dovovo {

namespace specpaths {

SpecKeyPath<bool> hasActiveAudio() {
    return {"InputSpecification.hasActiveAudio",
            [](const InputSpecification& spec) { return audio::hasActiveAudio(spec); },
            [](InputSpecification& spec, const bool& on) {
                spec.modifyState([on](InputSpecificationState& s) { s.setBoolParameter("audioEnabled", on); });
            }};
}

SpecKeyPath<double> audioVolumePercent() {
    return {"InputSpecification.audioVolumePercent",
            [](const InputSpecification& spec) { return audio::audioVolumePercent(spec); },
            [](InputSpecification& spec, const double& percent) {
                spec.modifyState([percent](InputSpecificationState& s) { audio::setAudioVolume(s, percent / 100.0); });
            }};
}

SpecKeyPath<double> audioVolume() {
    return {"InputSpecificationState.audioVolume",
            [](const InputSpecification& spec) { return audio::audioVolume(spec.state()); },
            [](InputSpecification& spec, const double& volume) {
                spec.modifyState([volume](InputSpecificationState& s) { audio::setAudioVolume(s, volume); });
            }};
}

SpecKeyPath<bool> audioEnabled() {
    return {"InputSpecificationState.audioEnabled",
            [](const InputSpecification& spec) { return audio::audioEnabled(spec.state()); },
            [](InputSpecification& spec, const bool& on) {
                spec.modifyState([on](InputSpecificationState& s) { s.setBoolParameter("audioEnabled", on); });
            }};
}

}  // namespace specpaths

namespace audiopaths {

AudioSettingsKeyPath<bool> sckitAudioEnabled() {
    return {"Dovovo6AudioSettings.sckitAudioEnabled", [](const Dovovo6AudioSettings& a) { return a.sckitAudioEnabled; },
            [](Dovovo6AudioSettings& a, const bool& on) { a.sckitAudioEnabled = on; }};
}

AudioSettingsKeyPath<double> sckitVolumePercent() {
    return {"Dovovo6AudioSettings.sckitVolumePercent",
            [](const Dovovo6AudioSettings& a) { return a.sckitVolumePercent(); },
            [](Dovovo6AudioSettings& a, const double& percent) { a.setSCKitVolumePercent(percent); }};
}

}  // namespace audiopaths

namespace {

template <class V>
std::unique_ptr<Action> audioSettingsAction(const Dovovo6Store& store, const AudioSettingsKeyPath<V>& path,
                                            const V& value) {
    auto preset = store.getState().presets.selectedPreset();
    if (!preset) return nullptr;
    Dovovo6AudioSettings settings = preset->renderSettings.audioSettings;
    path.set(settings, value);
    return std::make_unique<PresetStoreAction>(
        PresetStoreAction::preset(*preset, PresetAction::ChangeAudioSettings{settings}));
}

template <class V>
V audioSettingsValue(const Dovovo6State& state, const AudioSettingsKeyPath<V>& path, V fallback) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return fallback;
    return path.get(preset->renderSettings.audioSettings);
}

}  // namespace

PlainBinding<bool> undoableSpecBinding(Dovovo6Store& store, const QUuid& layerID, const SpecKeyPath<bool>& path,
                                       bool fallback, const std::string& actionName) {
    Dovovo6Store* s = &store;
    return undoableBindingFromMappingToAction<Dovovo6State, bool>(
        store, [layerID, path, fallback](const Dovovo6State& state) {
            return layerSpecificationValue(state, layerID, path, fallback);
        },
        [s, layerID, path](const bool& v) { return layerSpecificationAction(*s, layerID, path, v, "specBinding("); },
        actionName, "layerSpecificationValue(" + path.name + ")");
}

std::unique_ptr<UndoableBinding<Dovovo6State, double>> undoableSpecBinding(Dovovo6Store& store, const QUuid& layerID,
                                                                           const SpecKeyPath<double>& path,
                                                                           double fallback,
                                                                           const std::string& actionName) {
    Dovovo6Store* s = &store;
    MappingWithAction<Dovovo6State, double> mapping{
        [layerID, path, fallback](const Dovovo6State& state) {
            return layerSpecificationValue(state, layerID, path, fallback);
        },
        [s, layerID, path](const double& v) {
            return layerSpecificationAction(*s, layerID, path, v, "undoableSpecBinding(");
        }};
    return std::make_unique<UndoableBinding<Dovovo6State, double>>(store, actionName, std::move(mapping));
}

std::unique_ptr<UndoableBinding<Dovovo6State, double>> undoableSpecBindingForLayerNamed(
    Dovovo6Store& store, const std::string& layerName, const SpecKeyPath<double>& path, double fallback,
    const std::string& actionName) {
    Dovovo6Store* s = &store;
    auto idOfNamed = [layerName](const Dovovo6State& state) -> std::optional<QUuid> {
        auto preset = state.presets.selectedPreset();
        if (!preset) return std::nullopt;
        auto layer = preset->layerWithName(layerName);
        if (!layer) return std::nullopt;
        return layer->id;
    };
    MappingWithAction<Dovovo6State, double> mapping{
        [idOfNamed, path, fallback](const Dovovo6State& state) {
            auto id = idOfNamed(state);
            return id ? layerSpecificationValue(state, *id, path, fallback) : fallback;
        },
        [s, idOfNamed, path](const double& v) -> std::unique_ptr<Action> {
            auto id = idOfNamed(s->getState());
            if (!id) return nullptr;
            return layerSpecificationAction(*s, *id, path, v, "undoableSpecBinding(");
        }};
    return std::make_unique<UndoableBinding<Dovovo6State, double>>(store, actionName, std::move(mapping));
}

PlainBinding<bool> undoableAudioSettingsBinding(Dovovo6Store& store, const AudioSettingsKeyPath<bool>& path,
                                                bool fallback, const std::string& actionName) {
    Dovovo6Store* s = &store;
    return undoableBindingFromMappingToAction<Dovovo6State, bool>(
        store, [path, fallback](const Dovovo6State& state) { return audioSettingsValue(state, path, fallback); },
        [s, path](const bool& v) { return audioSettingsAction(*s, path, v); }, actionName,
        "audioSettingsValue(" + path.name + ")");
}

std::unique_ptr<UndoableBinding<Dovovo6State, double>> undoableAudioSettingsBinding(
    Dovovo6Store& store, const AudioSettingsKeyPath<double>& path, double fallback, const std::string& actionName) {
    Dovovo6Store* s = &store;
    MappingWithAction<Dovovo6State, double> mapping{
        [path, fallback](const Dovovo6State& state) { return audioSettingsValue(state, path, fallback); },
        [s, path](const double& v) -> std::unique_ptr<Action> {
            // A volume that is not a number is no change: nothing to send.
            if (!std::isfinite(v)) return nullptr;
            return audioSettingsAction(*s, path, v);
        }};
    return std::make_unique<UndoableBinding<Dovovo6State, double>>(store, actionName, std::move(mapping));
}

}  // namespace dovovo
