// The sections of the floating control panel the user can switch on and off, as a set of
// bits: every raw value is kept, also bits that name no section (they select nothing).
// Stored under "ControlPanelViewMode"; a panel that never stored one shows all five (31).
#pragma once

#include <cstdint>
#include <optional>

namespace dovovo {

struct ControlPanelParts {
    std::int64_t rawValue = 0;

    static constexpr std::int64_t kStatus = 1;
    static constexpr std::int64_t kTimerInfo = 2;
    static constexpr std::int64_t kAudioLevels = 4;
    static constexpr std::int64_t kRecordingInfo = 8;
    static constexpr std::int64_t kRecordingActions = 16;
    static constexpr std::int64_t kAll = 31;

    static constexpr ControlPanelParts status() { return {kStatus}; }
    static constexpr ControlPanelParts timerInfo() { return {kTimerInfo}; }
    static constexpr ControlPanelParts audioLevels() { return {kAudioLevels}; }
    static constexpr ControlPanelParts recordingInfo() { return {kRecordingInfo}; }
    static constexpr ControlPanelParts recordingActions() { return {kRecordingActions}; }
    static constexpr ControlPanelParts all() { return {kAll}; }

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Every bit of `other` set.
    constexpr bool contains(ControlPanelParts other) const { return (rawValue & other.rawValue) == other.rawValue; }
    // Whether it was new; the value is unchanged when it was not.
    constexpr bool insert(ControlPanelParts member) {
        const bool fresh = !contains(member);
        rawValue |= member.rawValue;
        return fresh;
    }
    // The removed bits, or none when none of them was set.
    constexpr std::optional<ControlPanelParts> remove(ControlPanelParts member) {
        const std::int64_t removed = rawValue & member.rawValue;
        rawValue &= ~member.rawValue;
        if (removed == 0) return std::nullopt;
        return ControlPanelParts{removed};
    }
    constexpr ControlPanelParts operator|(ControlPanelParts o) const { return {rawValue | o.rawValue}; }
    constexpr ControlPanelParts operator&(ControlPanelParts o) const { return {rawValue & o.rawValue}; }
    constexpr ControlPanelParts operator^(ControlPanelParts o) const { return {rawValue ^ o.rawValue}; }
    constexpr ControlPanelParts subtracting(ControlPanelParts o) const { return {rawValue & ~o.rawValue}; }
    friend constexpr bool operator==(ControlPanelParts, ControlPanelParts) = default;
};

}  // namespace dovovo
