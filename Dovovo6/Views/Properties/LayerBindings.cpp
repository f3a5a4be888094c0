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

UndoableDovovoSliderWithHeading* bindUndoableSliderRow(UndoableDovovoSliderWithHeading::Options options,
                                                       Dovovo6Store& store, Preferences& preferences,
                                                       std::function<double(const Dovovo6State&)> project,
                                                       std::function<std::unique_ptr<Action>(const Dovovo6State&, double)> makeAction,
                                                       std::string undoName, QWidget* parent) {
    Dovovo6Store* s = &store;
    MappingWithAction<Dovovo6State, double> mapping{
        std::move(project),
        [s, makeAction = std::move(makeAction)](const double& v) { return makeAction(s->getState(), v); }};
    auto binding = std::make_shared<UndoableBinding<Dovovo6State, double>>(store, std::move(undoName), std::move(mapping));
    return new UndoableDovovoSliderWithHeading(std::move(options), std::move(binding), preferences, parent);
}

void bindUndoableCheckBox(QCheckBox* box, std::shared_ptr<UndoableBinding<Dovovo6State, bool>> binding) {
    box->setChecked(binding->value());
    auto* holder = new kit::BindingHolder(box);
    QPointer<QCheckBox> guard(box);
    holder->keep(binding->valuePublisher().sink([guard](const bool& on) {
        if (!guard) return;
        QSignalBlocker quiet(guard.data());
        guard->setChecked(on);
    }));
    auto* raw = binding.get();
    QObject::connect(box, &QCheckBox::clicked, box, [box, raw](bool on) {
        raw->setValue(on);
        QSignalBlocker quiet(box);
        box->setChecked(raw->value());
    });
    holder->keep(std::shared_ptr<void>(std::move(binding)));
}

std::string shortestDecimalText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

}  // namespace dovovo::panels
