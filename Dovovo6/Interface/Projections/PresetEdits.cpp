#include "Dovovo6/Interface/Projections/PresetEdits.h"

#include <QString>

#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"

namespace dovovo {

namespace {
bool sameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).normalized(QString::NormalizationForm_C) ==
           QString::fromStdString(b).normalized(QString::NormalizationForm_C);
}
}  // namespace

namespace presetedits {

void add(Dovovo6Store& store, const std::string& name, bool asSimple) {
    Preset preset(name);
    preset.mode = asSimple ? PresetMode::simple : PresetMode::advanced;
    const PresetStoreAction action(PresetStoreAction::Add{preset});
    auto token = store.createUndoToken(&action, std::nullopt, {});
    store.performUndoableDispatch(&action, "Add Preset", token);
}

bool rename(Dovovo6Store& store, const QUuid& presetID, const std::string& name) {
    if (name.empty()) return false;
    const auto state = store.getState();
    const Preset* preset = state.presets.findPreset(presetID);
    if (!preset || sameName(preset->name, name)) return false;
    const PresetStoreAction action = PresetStoreAction::preset(*preset, PresetAction::ChangePresetName{name});
    auto token = store.createUndoToken(&action, std::nullopt, {});
    store.performUndoableDispatch(&action, "Rename Preset", token);
    return true;
}

}  // namespace presetedits

}  // namespace dovovo
