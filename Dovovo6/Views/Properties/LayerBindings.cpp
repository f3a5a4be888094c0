#include "Dovovo6/Views/Properties/LayerBindings.h"

#include <charconv>
#include <cmath>

namespace dovovo::panels {

std::optional<FoundLayer> findLayer(const Dovovo6State& state, const QUuid& layerID) {
    // Only the selected preset: a panel left over from another preset shows its defaults
    // and edits nothing there.
    if (auto selected = state.presets.selectedPreset())
        if (auto layer = selected->layer(layerID)) return FoundLayer{*selected, *layer};
    return std::nullopt;
}

void dispatchUndoable(Dovovo6Store& store, const Action& action, const std::string& undoName) {
    auto token = store.createUndoToken(&action, undoName);
    store.performUndoableDispatch(&action, undoName, token);
}

std::unique_ptr<Action> specChangeAction(const FoundLayer& found, const std::string& description,
                                         std::function<void(InputSpecificationState&)> change) {
    return std::make_unique<PresetStoreAction>(PresetStoreAction::layer(
        found.preset, found.layer,
        PresetLayerAction::ExternalSpecReducer{description, [change = std::move(change)](InputSpecification& spec) {
                                                   spec.modifyState([&](InputSpecificationState& s) { change(s); });
                                               }}));
}

bool dispatchCodeOnSpec(Dovovo6Store& store, const QUuid& layerID, const std::string& description,
                        std::function<void(InputSpecificationState&)> change, const std::string& undoName) {
    auto found = findLayer(store.getState(), layerID);
    if (!found) return false;
    auto action = specChangeAction(*found, description, std::move(change));
    dispatchUndoable(store, *action, undoName);
    return true;
}

void bindUndoableSliderRow(SliderWithHeading* row, Dovovo6Store& store,
                           std::function<double(const Dovovo6State&)> project,
                           std::function<std::unique_ptr<Action>(const Dovovo6State&, double)> makeAction,
                           std::string undoName) {
    kit::bindProjection<Dovovo6State, double>(row, store, std::move(project),
                                              [row](const double& v) { row->setValue(v); });
    auto gesture = std::make_shared<kit::UndoableGesture<Dovovo6State>>(store, std::move(undoName));
    auto* holder = new kit::BindingHolder(row);
    holder->keep(std::shared_ptr<void>(gesture));
    QObject::connect(row, &SliderWithHeading::dragBegan, row, [gesture] { gesture->begin(); });
    QObject::connect(row, &SliderWithHeading::valueEdited, row, [row, gesture, makeAction, &store](double v) {
        auto action = makeAction(store.getState(), v);
        if (!action) return;
        if (row->slider()->isSliderDown()) gesture->send(*action);
        else gesture->sendOnce(*action);
    });
    QObject::connect(row, &SliderWithHeading::dragEnded, row, [gesture] { gesture->end(); });
}

std::string shortestDecimalText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

}  // namespace dovovo::panels
