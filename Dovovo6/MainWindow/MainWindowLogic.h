// The decisions of the main window that do not need a widget: the start-up gate, the preset
// picker's order, the waiting-to-start text, the window title, and the delete command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"

namespace dovovo {

// ---- start-up gate ----
enum class UIToShow { starting, checkingPermissions, permssions, app };
std::string caseName(UIToShow view);

struct PermissionFacts {
    bool permissionsHaveBeenTested = false;
    bool privacyNeedsSettingUp = false;
};
// The next view; logs as it decides ("permissions" logger).
UIToShow workOutNextView(UIToShow current, bool appStartupComplete, bool showPermissionsDialogIfSomeAreMissing,
                         PermissionFacts permissions);

// ---- preset picker ----
inline constexpr const char* kPresetDividerName = "---divider_name----";
struct PresetPickerEntry {
    std::string name;
    QUuid uuid;
    PresetMode mode = PresetMode::advanced;
    bool isDivider() const { return name == kPresetDividerName; }
};
// Simple before advanced, then by lower-cased name; a stable sort.
std::vector<PresetPickerEntry> sortedPickerEntries(std::vector<PresetPickerEntry> entries);
// The presets of one mode, in list order.
std::vector<PresetPickerEntry> pickerEntries(const QTRPresetsState& state, PresetMode mode);
// One step "Select Preset"; nothing without a store.
void selectPreset(Dovovo6Store* store, const QUuid& presetID);

// ---- waiting to start ----
// "mm:ss" below an hour, else "hh:mm:ss"; negative values read 00:00.
std::string hhmmssLabel(std::int64_t seconds);
// None unless waiting to start; "Starting in <time>" while time is left, else "Starting ...".
std::optional<std::string> waitingToStartText(const V6VideoRecordingState& state,
                                              std::optional<std::int64_t> secondsRelativeToNow);

// ---- window ----
// "Dovovo — <name>" ("Untitled" without one) when the preset controls are not in one row; empty when they are.
std::string mainWindowTitle(bool presetsAndOutputHorizontal, const std::optional<std::string>& presetName);

// Removes the selected layer of the selected preset as one step "Delete Layer"; logs and does
// nothing without a selected preset or layer.
void deleteSelectedLayer(Dovovo6Store* store);

}  // namespace dovovo
