// How the layer panels read and edit the application store: a layer found by its
// identifier in the selected preset (never in another), an edit as one named undo
// step, a change of the layer's specification as one named undo step, and a slider row
// whose drag is one step.
//
//   auto found = panels::findLayer(store.getState(), layerID);
//   panels::dispatchCodeOnSpec(store, layerID, "Change Mask", [](InputSpecificationState& s) { ... },
//                              "Change AI Person Mask");
//
// Main thread (the store refuses dispatches from elsewhere).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/UndoableBinding.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo::panels {

struct DOVOVO6_EXPORT FoundLayer {
    Preset preset;
    PresetLayer layer;
};

// The layer with this identifier in the selected preset, with that preset; nothing when the
// selected preset has no such layer.
DOVOVO6_EXPORT std::optional<FoundLayer> findLayer(const Dovovo6State& state, const QUuid& layerID);

// One action as one undo step named `undoName`.
void dispatchUndoable(Dovovo6Store& store, const Action& action, const std::string& undoName);

// Runs `change` on the layer's specification as one undo step; false (nothing dispatched)
// when the layer is not in the store.
DOVOVO6_EXPORT bool dispatchCodeOnSpec(Dovovo6Store& store, const QUuid& layerID, const std::string& description,
                        std::function<void(InputSpecificationState&)> change, const std::string& undoName);

// The action that runs `change` on the layer's specification.
DOVOVO6_EXPORT std::unique_ptr<Action> specChangeAction(const FoundLayer& found, const std::string& description,
                                         std::function<void(InputSpecificationState&)> change);

// A slider row (the undoable slider, compact or standard as the preferences say) that
// shows `project` of the state and sends `makeAction` for an edit: a drag is one undo step
// named `undoName`, a key press or click one step of its own. An edit for which
// `makeAction` gives nothing is dropped.
DOVOVO6_EXPORT UndoableDovovoSliderWithHeading* bindUndoableSliderRow(UndoableDovovoSliderWithHeading::Options options,
                                                       Dovovo6Store& store, Preferences& preferences,
                                                       std::function<double(const Dovovo6State&)> project,
                                                       std::function<std::unique_ptr<Action>(const Dovovo6State&, double)> makeAction,
                                                       std::string undoName, QWidget* parent);

// The decimal text of a double in the shortest form that reads back to the same value,
// always with a fraction: 5 gives "5.0", twelve and a half "12.5".
DOVOVO6_EXPORT std::string shortestDecimalText(double value);

// A value of the layer's specification state, read from and written to the state; writes
// go through the specification's change-tracking write, so its state id changes only
// with its content.
template <class V>
struct StatePath {
    std::string name;
    std::function<V(const InputSpecificationState&)> get;
    std::function<void(InputSpecificationState&, const V&)> set;
};

// The value at `path` of the layer in the selected preset, else `fallback`.
template <class V>
V layerStateValue(const Dovovo6State& state, const QUuid& layerID, const StatePath<V>& path, const V& fallback) {
    if (auto found = findLayer(state, layerID)) return path.get(found->layer.state());
    return fallback;
}

// The action writing `value` at `path` of the layer in the store's selected preset; none
// when the layer is not there. `prefix` begins its description ("UndoableBinding(").
template <class V>
std::unique_ptr<Action> layerStateAction(const Dovovo6State& state, const QUuid& layerID, const StatePath<V>& path,
                                         const V& value, const std::string& prefix = "UndoableBinding(") {
    auto found = findLayer(state, layerID);
    if (!found) return nullptr;
    auto set = path.set;
    return specChangeAction(*found, prefix + path.name + ")",
                            [set, value](InputSpecificationState& s) { set(s, value); });
}

// A long-lived binding of one value of the layer: a discrete change (setValue) or a drag
// (editingChanged around valueChanged) is one undo step named `undoName`; setting the value
// shown, or a change `allow` refuses, sends nothing and leaves no step. `allow` is asked
// with the proposed value before anything is written.
template <class V>
std::shared_ptr<UndoableBinding<Dovovo6State, V>> layerSpecBinding(Dovovo6Store& store, const QUuid& layerID,
                                                                   StatePath<V> path, V fallback, std::string undoName,
                                                                   std::function<bool(const V&)> allow = {}) {
    Dovovo6Store* s = &store;
    MappingWithAction<Dovovo6State, V> mapping{
        [layerID, path, fallback](const Dovovo6State& state) { return layerStateValue(state, layerID, path, fallback); },
        [s, layerID, path, allow](const V& v) -> std::unique_ptr<Action> {
            if (allow && !allow(v)) return nullptr;
            return layerStateAction(s->getState(), layerID, path, v);
        }};
    return std::make_shared<UndoableBinding<Dovovo6State, V>>(store, std::move(undoName), std::move(mapping));
}

// A check box over a Bool binding: shows its value, a click is the binding's discrete
// change; a refused change (or one for a layer that has gone) flips straight back. The
// binding lives as long as the box.
void bindUndoableCheckBox(QCheckBox* box, std::shared_ptr<UndoableBinding<Dovovo6State, bool>> binding);

// Writes `value` at `path` of the layer with no undo step (the edit is not one the user
// undoes); false when the layer is not in the selected preset.
template <class V>
bool writeWithoutUndo(Dovovo6Store& store, const QUuid& layerID, const StatePath<V>& path, const V& value) {
    auto action = layerStateAction(store.getState(), layerID, path, value, "Binding(");
    if (!action) return false;
    store.dispatch(*action);
    return true;
}

}  // namespace dovovo::panels
