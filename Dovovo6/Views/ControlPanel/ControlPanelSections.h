// What the control panel's sections show, worked out from the panel's state without any
// widget: the status line, the timer line, the information grid's values, which action
// buttons are enabled, which elements the panel arranges for a selection, and the
// identifiers the two level meters watch. ControlPanelView draws them. Main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6State.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Views/ControlPanel/ControlPanelParts.h"
#include "Dovovo6/Views/Recording/RecordingControls.h"

namespace dovovo {

struct ControlPanelStatusLook {
    std::string symbol;
    QColor colour;
    std::string text;
};
DOVOVO6_EXPORT ControlPanelStatusLook controlPanelStatusLook(RecordingStatus status);

// The elapsed recording time as hh:mm:ss text: the pause time while paused, else `hostNow`,
// less the start and the total pause time.
DOVOVO6_EXPORT std::string elapsedRecordingText(const V6VideoRecordingState& state, const MediaTime& hostNow);

// The texts of the timer line, left to right; none without a preset. `now` is the wall
// clock, `hostNow` the media clock of the recording's times.
DOVOVO6_EXPORT std::vector<std::string> timerInfoTexts(const std::optional<Preset>& preset, const V6VideoRecordingState& state,
                                        ControlPanelParts parts, Date now, const MediaTime& hostNow);

// Byte counts as a file manager writes them: decimal units, "Zero KB" for nothing.
std::string byteCountText(std::uint64_t bytes);

struct ControlPanelGridValues {
    std::string outputSize;         // "960x540"
    std::string recordingDuration;  // elapsed time, "n/a" while idle
    std::string frameRate;          // whole frames per second
    std::string recordingSize;      // "n/a" while idle
    std::string freeSpace;          // "..." until measured
};
DOVOVO6_EXPORT ControlPanelGridValues controlPanelGridValues(const Preset& preset, const V6VideoRecordingState& state,
                                              std::uint64_t sizeOfRecordingInBytes, std::int64_t freeSpaceOnDiskInBytes,
                                              const MediaTime& hostNow);

// Whether the button sending `request` is enabled in `status`.
DOVOVO6_EXPORT bool controlPanelActionEnabled(RecordingRequest request, RecordingStatus status);

// What the panel arranges for a selection, top to bottom, then the gear's place.
struct ControlPanelArrangement {
    bool emptyMessage = false;  // "Awwww shucks! No control panel parts selected."
    bool statusLine = false;
    bool timerLine = false;
    bool spacer = false;        // between the upper group and the rest
    bool grid = false;          // absent without a preset
    bool recordingInfoRows = false;
    bool audioLevelRow = false;
    bool actionsRow = false;
    bool gearInActionsRow = false;
    bool gearBeside = false;
};
DOVOVO6_EXPORT ControlPanelArrangement controlPanelArrangement(ControlPanelParts parts, bool hasPreset);

// The identifiers the application-audio meter (screen-capture layers, in layer order) and
// the microphone meter (present devices of device layers) watch, for the selected preset;
// only layers whose sound is on count.
struct DOVOVO6_EXPORT ControlPanelAudioContribution {
    std::vector<std::string> scKitAudioIDs;
    std::vector<std::string> micAudioIDs;
    friend bool operator==(const ControlPanelAudioContribution&, const ControlPanelAudioContribution&) = default;

    ControlPanelAudioContribution() = default;
    // `deviceExists` tells whether a capture device with the identifier is connected.
    ControlPanelAudioContribution(const Dovovo6State& state, const std::function<bool(const std::string&)>& deviceExists);
};

// The stored selection: the raw value of "ControlPanelViewMode"; 31 when it is not a number.
DOVOVO6_EXPORT ControlPanelParts storedControlPanelParts(const Preferences& preferences);
void storeControlPanelParts(Preferences& preferences, ControlPanelParts parts);

}  // namespace dovovo
