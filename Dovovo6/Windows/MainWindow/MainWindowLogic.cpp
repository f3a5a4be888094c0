#include "Dovovo6/Windows/MainWindow/MainWindowLogic.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"

namespace dovovo {

namespace {
qtr::LoggerPtr permissionsLog() { return qtr::Logging::loggerWithID("permissions"); }
const char* tf(bool b) { return b ? "true" : "false"; }
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
}  // namespace

std::string caseName(UIToShow view) {
    switch (view) {
        case UIToShow::starting: return "starting";
        case UIToShow::checkingPermissions: return "checkingPermissions";
        case UIToShow::permssions: return "permssions";
        case UIToShow::app: return "app";
    }
    return "starting";
}

UIToShow workOutNextView(UIToShow current, bool complete, bool wantsDialog, PermissionFacts p) {
    if (!complete) {
        QTR_LOG_INFO(permissionsLog(), "Not ready, return .starting, because: App startup is NOT complete");
        return UIToShow::starting;
    }
    UIToShow result = current;
    bool permissionStep = true;
    switch (current) {
        case UIToShow::starting:
            QTR_LOG_INFO(permissionsLog(), "Starting up, and now good to go, checking permissions");
            if (!wantsDialog) {
                QTR_LOG_DEBUG(permissionsLog(), "User doesn't want to see the dialog, so skipping the permissions view");
                result = UIToShow::app;
                permissionStep = false;
            } else {
                result = UIToShow::checkingPermissions;
            }
            break;
        case UIToShow::checkingPermissions:
        case UIToShow::permssions: break;
        case UIToShow::app: permissionStep = false; break;
    }
    if (permissionStep && p.permissionsHaveBeenTested) {
        QTR_LOG_INFO(permissionsLog(),
                     "Permissions have been tested (need setup?: {}), seeing if we need to show the permission UI...",
                     tf(p.privacyNeedsSettingUp));
        if (p.privacyNeedsSettingUp) {
            QTR_LOG_INFO(permissionsLog(), "Permissions are NOT OK (needsSetting: true, showing the permission UI");
            if (wantsDialog) {
                result = UIToShow::permssions;
            } else {
                QTR_LOG_DEBUG(permissionsLog(), "User doesn't want to see the dialog, so skipping the permissions view");
                result = UIToShow::app;
            }
        } else {
            QTR_LOG_INFO(permissionsLog(), "Permissions are OK, moving on to app");
            result = UIToShow::app;
        }
    }
    QTR_LOG_INFO(permissionsLog(), "Next view to show: {}", caseName(result));
    return result;
}

std::vector<PresetPickerEntry> sortedPickerEntries(std::vector<PresetPickerEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const PresetPickerEntry& a, const PresetPickerEntry& b) {
        if (a.mode != b.mode) return a.mode == PresetMode::simple;
        return lower(a.name) < lower(b.name);
    });
    return entries;
}

std::vector<PresetPickerEntry> pickerEntries(const QTRPresetsState& state, PresetMode mode) {
    std::vector<PresetPickerEntry> out;
    for (const auto& p : state.presets)
        if (p.mode == mode) out.push_back({p.name, p.id, p.mode});
    return out;
}

void selectPreset(Dovovo6Store* store, const QUuid& presetID) {
    if (!store || !store->hasState()) {
        QTR_LOG_INFO(loggers::ui(), "Not selecting a preset: there is no store");
        return;
    }
    PresetStoreAction action(PresetStoreAction::SelectHavingUUID{presetID});
    auto token = store->createUndoToken(&action, std::nullopt, {});
    store->performUndoableDispatch(&action, "Select Preset", token);
}

std::string mainWindowTitle(bool horizontal, const std::optional<std::string>& presetName) {
    if (horizontal) return {};
    return "Dovovo \u2014 " + (presetName ? *presetName : std::string("Untitled"));
}

void deleteSelectedLayer(Dovovo6Store* store) {
    std::optional<Preset> preset;
    std::optional<PresetLayer> layer;
    if (store && store->hasState()) {
        preset = store->getState().presets.selectedPreset();
        if (preset && preset->selectedLayerID()) layer = preset->layer(*preset->selectedLayerID());
    }
    if (!preset || !layer) {
        QTR_LOG_ERROR(loggers::app(), "BAD! No selected preset/layer in store! Can't delete something not selected");
        return;
    }
    QTR_LOG_INFO(loggers::app(), "Delete command received. Removing: {}", layer->description());
    auto action = PresetStoreAction::preset(*preset, PresetAction::RemoveLayer{*layer});
    auto token = store->createUndoToken(&action, std::nullopt, {});
    store->performUndoableDispatch(&action, "Delete Layer", token);
}

}  // namespace dovovo
