#include "QTRVideo2/Capture2/ScreenCaptureKind.h"

#include <mutex>

namespace qtr {
namespace {

std::mutex gTextMutex;
std::string& defaultText() {
    static std::string text = "Starting...";
    return text;
}

template <class J>
ScreenCaptureKind decodeKind(const J& j) {
    if (!j.is_number_integer()) throw ScreenCaptureKindDecodingError("ScreenCaptureKind: not an integer");
    auto kind = screenCaptureKindFromRaw(j.template get<std::int64_t>());
    if (!kind) throw ScreenCaptureKindDecodingError("ScreenCaptureKind: unknown raw value " + j.dump());
    return *kind;
}

}  // namespace

std::optional<ScreenCaptureKind> screenCaptureKindFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<ScreenCaptureKind>(raw);
}

std::string description(ScreenCaptureKind kind) {
    switch (kind) {
        case ScreenCaptureKind::singleWindow: return "Single Window";
        case ScreenCaptureKind::entireScreen: return "Entire Screen";
        case ScreenCaptureKind::applications: return "Applications";
        case ScreenCaptureKind::cropRectOnScreen: return "Selected Area";
    }
    return "";
}

bool requiresDiscovery(ScreenCaptureKind kind) { return kind == ScreenCaptureKind::singleWindow; }

std::string isNotConnectedText(ScreenCaptureKind kind) {
    if (kind == ScreenCaptureKind::singleWindow) return "Please select a window to capture";
    return DefaultStrings::defaultIsNotConnectedText();
}

const std::array<ScreenCaptureKind, 4>& allCasesSortedBySanity() {
    static const std::array<ScreenCaptureKind, 4> order = {ScreenCaptureKind::entireScreen, ScreenCaptureKind::applications,
                                                           ScreenCaptureKind::singleWindow,
                                                           ScreenCaptureKind::cropRectOnScreen};
    return order;
}

void to_json(nlohmann::json& j, ScreenCaptureKind kind) { j = rawValue(kind); }
void from_json(const nlohmann::json& j, ScreenCaptureKind& kind) { kind = decodeKind(j); }
void to_json(nlohmann::ordered_json& j, ScreenCaptureKind kind) { j = rawValue(kind); }
void from_json(const nlohmann::ordered_json& j, ScreenCaptureKind& kind) { kind = decodeKind(j); }

std::string DefaultStrings::defaultIsNotConnectedText() {
    std::lock_guard lock(gTextMutex);
    return defaultText();
}

void DefaultStrings::setDefaultIsNotConnectedText(std::string text) {
    std::lock_guard lock(gTextMutex);
    defaultText() = std::move(text);
}

}  // namespace qtr
