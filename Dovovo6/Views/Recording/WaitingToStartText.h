// The line the recording views show while a recording waits for its start time: the main
// window's preset row, the simple view and the control panel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RecordingStateStore.h"

namespace dovovo {

// "mm:ss" below an hour, else "hh:mm:ss"; negative values read 00:00.
std::string hhmmssLabel(std::int64_t seconds);
// None unless waiting to start; "Starting in <time>" while time is left, else "Starting ...".
DOVOVO6_EXPORT std::optional<std::string> waitingToStartText(const V6VideoRecordingState& state,
                                                             std::optional<std::int64_t> secondsRelativeToNow);

}  // namespace dovovo
