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

#include <QUuid>

#include "Dovovo6/Dovovo6Export.h"
#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Settings/Preferences.h"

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

}  // namespace dovovo::panels
