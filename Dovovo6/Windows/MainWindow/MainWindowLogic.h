// The decisions of the main window that do not need a widget: the start-up gate, the preset
// picker's order, the window title, and the delete command (the waiting-to-start text is the
// recording views': Views/Recording/WaitingToStartText.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
// The waiting-to-start text the window shows: the recording views' own.
#include "Dovovo6/Views/Recording/WaitingToStartText.h"

namespace dovovo {

// ---- start-up gate ----
enum class UIToShow { starting, checkingPermissions, permssions, app };
DOVOVO6_EXPORT std::string caseName(UIToShow view);

struct DOVOVO6_EXPORT PermissionFacts {
    bool permissionsHaveBeenTested = false;
    bool privacyNeedsSettingUp = false;
};
// The next view; logs as it decides ("permissions" logger).
DOVOVO6_EXPORT UIToShow workOutNextView(UIToShow current, bool appStartupComplete, bool showPermissionsDialogIfSomeAreMissing,
                         PermissionFacts permissions);

// ---- preset picker ----
inline constexpr const char* kPresetDividerName = "---divider_name----";
struct DOVOVO6_EXPORT PresetPickerEntry {
    std::string name;
    QUuid uuid;
    PresetMode mode = PresetMode::advanced;
    bool isDivider() const { return name == kPresetDividerName; }
};
// Simple before advanced, then by lower-cased name; a stable sort.
DOVOVO6_EXPORT std::vector<PresetPickerEntry> sortedPickerEntries(std::vector<PresetPickerEntry> entries);
// The presets of one mode, in list order.
std::vector<PresetPickerEntry> pickerEntries(const QTRPresetsState& state, PresetMode mode);
// One step "Select Preset"; nothing without a store.
DOVOVO6_EXPORT void selectPreset(Dovovo6Store* store, const QUuid& presetID);

// ---- window ----
// "Dovovo — <name>" ("Untitled" without one) when the preset controls are not in one row; empty when they are.
DOVOVO6_EXPORT std::string mainWindowTitle(bool presetsAndOutputHorizontal, const std::optional<std::string>& presetName);

// Removes the selected layer of the selected preset as one step "Delete Layer"; logs and does
// nothing without a selected preset or layer.
DOVOVO6_EXPORT void deleteSelectedLayer(Dovovo6Store* store);

}  // namespace dovovo
