// What projections carry and what can be done with them, as compile-time constraints: a
// projection that names its store and preset can read its preset back (presetInStore) and
// send a preset action to it as one undo step (dispatchOnPreset); one that can be built from
// the store has an observable through observableValue<T>(store).
//
//   auto list = observableValue<PresetAndVideoSettingsProjection>(store);   // 10 ms, newest wins
//   if (auto preset = presetInStore(list->current())) ...
//
// Then the lookups over a state's selected preset, which bindings and projections share:
// every one is a linear scan in list order and gives a copy, or nothing.
//
// Main thread.
#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace dovovo {

template <class P>
concept HasStoreState = requires(const P& p) {
    { p.store } -> std::convertible_to<Dovovo6Store*>;
};
template <class P>
concept HasPresetIDState = requires(const P& p) {
    { p.presetID } -> std::convertible_to<std::optional<QUuid>>;
};
template <class P>
concept HasPresetNameState = requires(const P& p) {
    { p.presetName } -> std::convertible_to<std::optional<std::string>>;
};
template <class P>
concept HasLayerIDState = requires(const P& p) {
    { p.layerID } -> std::convertible_to<std::optional<QUuid>>;
};
template <class P>
concept HasPresetState = HasPresetIDState<P> && HasPresetNameState<P>;
template <class P>
concept HasPresetLayerState = HasLayerIDState<P> && HasPresetState<P>;
template <class P>
concept DispatchAgainstPreset = HasPresetIDState<P> && HasStoreState<P>;
template <class P>
concept DispatchAgainstLayer = HasLayerIDState<P> && DispatchAgainstPreset<P>;
template <class P>
concept ConstructableFromStore = HasStoreState<P> && requires(Dovovo6Store& store, const Dovovo6State& state) {
    { P(store, state) } -> std::same_as<P>;
};

// The preset the projection was built from, as the store holds it now: the first with its
// id; nothing when the id is absent, the preset gone or the store absent.
template <DispatchAgainstPreset P>
std::optional<Preset> presetInStore(const P& projection) {
    const std::optional<QUuid> id = projection.presetID;
    if (!id || !projection.store) return std::nullopt;
    for (const auto& preset : projection.store->getState().presets.presets)
        if (preset.id == *id) return preset;
    return std::nullopt;
}

// Sends `action` to the projection's preset, found again in the store's current state, as
// one undo step named `undoName`; false (nothing sent, no step) when that preset is gone.
template <DispatchAgainstPreset P>
bool dispatchOnPreset(const P& projection, PresetAction::Case action, const std::string& undoName) {
    auto preset = presetInStore(projection);
    if (!preset) return false;
    const PresetStoreAction sent = PresetStoreAction::preset(*preset, std::move(action));
    auto token = projection.store->createUndoToken(&sent, std::nullopt, {});
    projection.store->performUndoableDispatch(&sent, undoName, token);
    return true;
}

// The stock observable of a projection of the store's states: each published state is
// projected, throttled (newest wins) and compared with the last value passed. The first
// value is the projection of the store's state now. `scheduler` is where the throttle
// reads time and waits (the main queue's timers unless a test gives its own clock).
template <class T>
std::shared_ptr<ObservableValue<T>> projectedObservable(Dovovo6Store& store,
                                                        std::function<T(const Dovovo6State&)> project,
                                                        std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr,
                                                        int throttleMilliseconds = 10) {
    auto mapped = StoreSubscriptionBuilder<Dovovo6State>(store).map(project);
    auto throttled =
        scheduler ? StoreSubscriptionBuilder<Dovovo6State, T>(
                        store, project,
                        mapped.publisher().throttle(std::chrono::milliseconds(throttleMilliseconds), scheduler, true))
                  : mapped.throttle(std::chrono::milliseconds(throttleMilliseconds));
    return throttled.removeDuplicates().observable();
}

// projectedObservable of a projection built from the store: T(store, state).
template <ConstructableFromStore T>
std::shared_ptr<ObservableValue<T>> observableValue(Dovovo6Store& store, int throttleMilliseconds = 10,
                                                    std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr) {
    Dovovo6Store* s = &store;
    return projectedObservable<T>(
        store, [s](const Dovovo6State& state) { return T(*s, state); }, std::move(scheduler), throttleMilliseconds);
}

// ---- Lookups over the selected preset ----

// Without copying, for mappings that run on every published state: the selected preset
// (the first with the selected id) and a preset's first layer with an id.
inline const Preset* selectedPresetIn(const Dovovo6State& state) {
    const auto& id = state.presets.selectedPresetID;
    if (!id) return nullptr;
    for (const auto& preset : state.presets.presets)
        if (preset.id == *id) return &preset;
    return nullptr;
}
inline const PresetLayer* layerOf(const Preset& preset, const QUuid& layerID) {
    for (const auto& layer : preset.layers)
        if (layer.id == layerID) return &layer;
    return nullptr;
}

DOVOVO6_EXPORT std::optional<Preset> selectedPreset(const Dovovo6Store& store);
DOVOVO6_EXPORT std::optional<PresetLayer> selectedLayer(const Dovovo6State& state);
DOVOVO6_EXPORT std::optional<PresetLayer> selectedPresetLayer(const Dovovo6State& state, const QUuid& layerID);
// Exact, case-sensitive name.
DOVOVO6_EXPORT std::optional<PresetLayer> selectedPresetLayerNamed(const Dovovo6State& state, const std::string& name);
DOVOVO6_EXPORT std::optional<Dovovo6AudioSettings> selectedPresetAudioSettings(const Dovovo6State& state);
DOVOVO6_EXPORT std::optional<qtr::VideoRenderSettings> selectedPresetVideoSettings(const Dovovo6State& state);
// 0 x 0 without a selected preset.
DOVOVO6_EXPORT qtr::Size selectedPresetCanvasSize(const Dovovo6State& state);
// Any preset, selected or not.
DOVOVO6_EXPORT std::optional<PresetLayer> layerIn(const Dovovo6State& state, const QUuid& presetID, const QUuid& layerID);
// Selects `layer` (none: no layer) in the store's selected preset at the time of the call;
// no action without a selected preset.
DOVOVO6_EXPORT std::unique_ptr<Action> selectLayerAction(const Dovovo6Store& store, const std::optional<PresetLayer>& layer);

}  // namespace dovovo
