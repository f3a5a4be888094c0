// The presets slice of the application state: every preset, the selection, the mode the
// main window shows and the preset used last in each mode. Its JSON form is the content of
// the presets file.
//
// Keys written: "presets", "selectedPresetID", "momento", "participantState",
// "lastProModePresetID", "lastSimpleModePresetID", "viewMode". "presets" and
// "selectedPresetID" are required when reading; the rest default when missing or null.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Preset/PresetList.h"

namespace dovovo {

struct DOVOVO6_EXPORT QTRPresetsState {
    std::optional<std::string> momento;  // opaque bytes
    std::map<std::string, std::string> participantState;
    PresetList presets;  // copies share the presets (see PresetList)
    PresetMode viewMode = PresetMode::simple;
    std::optional<QUuid> selectedPresetID;
    std::optional<QUuid> lastSelectedProModePresetID;
    std::optional<QUuid> lastSelectedSimpleModePresetID;

    static QTRPresetsState emptyState() { return {}; }

    // Look-ups take the first match in list order.
    std::optional<Preset> selectedPreset() const;
    const Preset* findPreset(const QUuid& id) const;
    std::vector<Preset> simplePresets() const;
    std::vector<Preset> advancedPresets() const;
    std::optional<PresetLayer> layer(const QUuid& presetID, const QUuid& layerID) const;
    std::pair<std::optional<Preset>, std::optional<PresetLayer>> firstPresetAndLayer(
        const std::function<bool(const Preset&, const PresetLayer&)>& predicate) const;
    std::pair<std::optional<Preset>, std::optional<PresetLayer>> firstPresetAndLayer(const std::string& avDeviceID) const;
    std::string description() const;

    void selectPreset(const std::optional<QUuid>& id);
    void setViewMode(PresetMode mode);
    // Removes `preset` from the list of its own mode; answers the preset to select next.
    std::optional<Preset> removePreset(const Preset& preset, const std::optional<Preset>& selected);

    // Undo support: the presets state keeps no counter.
    const std::optional<std::string>& momentoBytes() const { return momento; }
    void incrementUndoNumber() {}
    // The selected preset and its selected layer, which an undo that installs this state
    // discovers again; none without either.
    std::optional<std::pair<Preset, PresetLayer>> selectedPresetAndLayer() const;

    friend DOVOVO6_EXPORT bool operator==(const QTRPresetsState& a, const QTRPresetsState& b);
    void hashInto(qtr::Hasher& hasher) const;

    Json toJSON() const;
    // Throws ModelDecodingError. The presets' capture devices are looked up in `devices` and
    // their output devices resolved with `outputs` (none: the audio device model).
    static QTRPresetsState fromJSON(const Json& value, const CaptureDeviceDirectory& devices,
                                    const OutputDeviceResolver* outputs = nullptr);
};

}  // namespace dovovo
