// What a screen capture layer takes its picture from. The raw value is stored in presets
// and never changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

enum class ScreenCaptureKind : int {
    singleWindow = 0,
    entireScreen = 1,
    applications = 2,
    cropRectOnScreen = 3,
};

// The kind of a stored raw value; nothing outside 0 to 3.
QTR_VIDEO2_EXPORT std::optional<ScreenCaptureKind> screenCaptureKindFromRaw(std::int64_t raw);
inline int rawValue(ScreenCaptureKind kind) { return static_cast<int>(kind); }
// "Single Window", "Entire Screen", "Applications", "Selected Area".
QTR_VIDEO2_EXPORT std::string description(ScreenCaptureKind kind);
QTR_VIDEO2_EXPORT bool requiresDiscovery(ScreenCaptureKind kind);
// Read anew on every call: the display-based kinds answer the current default text.
QTR_VIDEO2_EXPORT std::string isNotConnectedText(ScreenCaptureKind kind);
// The order in which kinds are offered: entire screen, applications, single window, area.
QTR_VIDEO2_EXPORT const std::array<ScreenCaptureKind, 4>& allCasesSortedBySanity();

class QTR_VIDEO2_EXPORT ScreenCaptureKindDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stored as its raw integer; anything else is a ScreenCaptureKindDecodingError.
void to_json(nlohmann::json& j, ScreenCaptureKind kind);
void from_json(const nlohmann::json& j, ScreenCaptureKind& kind);
void to_json(nlohmann::ordered_json& j, ScreenCaptureKind kind);
void from_json(const nlohmann::ordered_json& j, ScreenCaptureKind& kind);

// The process-wide not-connected text of the display-based kinds; "Starting..." at first.
// Safe to read and write from any thread.
struct QTR_VIDEO2_EXPORT DefaultStrings {
    static std::string defaultIsNotConnectedText();
    static void setDefaultIsNotConnectedText(std::string text);
};

}  // namespace qtr
