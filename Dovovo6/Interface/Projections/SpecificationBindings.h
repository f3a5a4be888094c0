// Bindings of one control to one value of a layer's input specification, or of the selected
// preset's audio settings. The layer is always looked for in the selected preset, at every
// read and every write: a binding made for a layer of another preset (or a deleted one)
// reads its default and writes nothing.
//
//   auto on = undoableSpecBinding(store, layerID, specpaths::hasActiveAudio(), false, "Toggle Audio");
//   on.set(true);                                           // one undo step "Toggle Audio"
//   auto volume = undoableSpecBinding(store, layerID, specpaths::audioVolumePercent(), 100.0, "Change Volume");
//   volume->editingChanged(true); volume->valueChanged(40); volume->editingChanged(false);
//
// A key path here is a readable name with a getter and a setter; setters write through the
// specification's state-modifying write, so its state id changes only with its content.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/UndoableBinding.h"

namespace dovovo {

template <class Root, class V>
struct KeyPath {
    std::string name;
    std::function<V(const Root&)> get;
    std::function<void(Root&, const V&)> set;
};
template <class V>
using SpecKeyPath = KeyPath<InputSpecification, V>;
template <class V>
using AudioSettingsKeyPath = KeyPath<Dovovo6AudioSettings, V>;

namespace specpaths {
// On only when "audioEnabled" and "enabled" are both exactly "true"; writes "audioEnabled".
DOVOVO6_EXPORT SpecKeyPath<bool> hasActiveAudio();
// "audioVolume" x 100; writes value / 100 through the 0...2 clamp (not a number: 0).
DOVOVO6_EXPORT SpecKeyPath<double> audioVolumePercent();
// "audioVolume" as stored; the same clamp.
DOVOVO6_EXPORT SpecKeyPath<double> audioVolume();
// "audioEnabled".
SpecKeyPath<bool> audioEnabled();
}  // namespace specpaths

namespace audiopaths {
DOVOVO6_EXPORT AudioSettingsKeyPath<bool> sckitAudioEnabled();
// sckitVolume x 100, not clamped; a value that is not finite is not written.
DOVOVO6_EXPORT AudioSettingsKeyPath<double> sckitVolumePercent();
}  // namespace audiopaths

// The value at `path` of layer `layerID` of the selected preset, else `fallback`.
template <class V>
V layerSpecificationValue(const Dovovo6State& state, const QUuid& layerID, const SpecKeyPath<V>& path, V fallback) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return fallback;
    const PresetLayer* layer = layerOf(*preset, layerID);
    if (!layer) return fallback;
    return path.get(layer->specification);
}

// The action that writes `value` at `path` of layer `layerID` of the store's selected
// preset; nothing when that layer is not there. Its description is `prefix`, the path's
// name and ")".
template <class V>
std::unique_ptr<Action> layerSpecificationAction(const Dovovo6Store& store, const QUuid& layerID,
                                                 const SpecKeyPath<V>& path, const V& value,
                                                 const std::string& prefix) {
    auto preset = store.getState().presets.selectedPreset();
    if (!preset) return nullptr;
    auto layer = preset->layer(layerID);
    if (!layer) return nullptr;
    auto set = path.set;
    return std::make_unique<PresetStoreAction>(PresetStoreAction::layer(
        *preset, *layer,
        PresetLayerAction::ExternalSpecReducer{prefix + path.name + ")",
                                               [set, value](InputSpecification& spec) { set(spec, value); }}));
}

// One step per write, named `actionName` (every write dispatches, also of the value shown).
DOVOVO6_EXPORT PlainBinding<bool> undoableSpecBinding(Dovovo6Store& store, const QUuid& layerID, const SpecKeyPath<bool>& path,
                                       bool fallback, const std::string& actionName);
// A continuous control's binding.
DOVOVO6_EXPORT std::unique_ptr<UndoableBinding<Dovovo6State, double>> undoableSpecBinding(Dovovo6Store& store, const QUuid& layerID,
                                                                           const SpecKeyPath<double>& path,
                                                                           double fallback,
                                                                           const std::string& actionName);
// The same for the first layer of the selected preset with this exact name.
DOVOVO6_EXPORT std::unique_ptr<UndoableBinding<Dovovo6State, double>> undoableSpecBindingForLayerNamed(
    Dovovo6Store& store, const std::string& layerName, const SpecKeyPath<double>& path, double fallback,
    const std::string& actionName);

// The selected preset's audio settings.
DOVOVO6_EXPORT PlainBinding<bool> undoableAudioSettingsBinding(Dovovo6Store& store, const AudioSettingsKeyPath<bool>& path,
                                                bool fallback, const std::string& actionName);
DOVOVO6_EXPORT std::unique_ptr<UndoableBinding<Dovovo6State, double>> undoableAudioSettingsBinding(
    Dovovo6Store& store, const AudioSettingsKeyPath<double>& path, double fallback, const std::string& actionName);

}  // namespace dovovo
