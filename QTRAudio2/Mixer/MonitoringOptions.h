// How an audio source is heard: not at all, in the monitor only, in the recording only, or
// both. Stored as its integer raw value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qtr {

enum class MonitoringOptions : int { notHeard = 0, monitoredOnly = 1, outputOnly = 2, outputAndMonitored = 3 };

inline std::optional<MonitoringOptions> monitoringOptionsFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<MonitoringOptions>(raw);
}

// "Not Monitored or Output", "Monitored Only", "Output Only", "Monitor & Output".
inline std::string description(MonitoringOptions option) {
    switch (option) {
        case MonitoringOptions::notHeard: return "Not Monitored or Output";
        case MonitoringOptions::monitoredOnly: return "Monitored Only";
        case MonitoringOptions::outputOnly: return "Output Only";
        case MonitoringOptions::outputAndMonitored: return "Monitor & Output";
    }
    return "Output Only";
}

}  // namespace qtr
