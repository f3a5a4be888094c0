#include "Dovovo6/Views/Recording/WaitingToStartText.h"

#include <fmt/format.h>

namespace dovovo {

std::string hhmmssLabel(std::int64_t s) {
    if (s < 0) s = 0;
    const auto h = s / 3600, m = (s % 3600) / 60, c = s % 60;
    if (h < 1) return fmt::format("{:02d}:{:02d}", m, c);
    return fmt::format("{:02d}:{:02d}:{:02d}", h, m, c);
}

std::optional<std::string> waitingToStartText(const V6VideoRecordingState& state, std::optional<std::int64_t> seconds) {
    if (state.recordingState != RecordingStatus::waitingToStart) return std::nullopt;
    if (seconds && *seconds > 0) return "Starting in " + hhmmssLabel(*seconds);
    return std::string("Starting ...");
}

}  // namespace dovovo
