// What the window and application picker hands to its caller: the kind picked and the
// chosen windows or applications. Its JSON form is stored inside presets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRVideo2/Capture2/ScreenCaptureKind.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

struct QTR_VIDEO2_EXPORT PickerResult {
    ScreenCaptureKind kind = ScreenCaptureKind::singleWindow;
    std::vector<std::uint32_t> windowIds;
    std::vector<std::string> windowTitles;   // in the order of windowIds; "" for no title
    std::vector<std::string> applicationIds;

    friend bool operator==(const PickerResult&, const PickerResult&) = default;
    std::size_t hashValue() const;

    // {"kind", "windowIds", "windowTitles", "applicationIds"}, in that order.
    nlohmann::ordered_json toJson() const;
    // All four keys required, other keys ignored. Throws PickerResultDecodingError for a
    // missing key, a wrong type, a window id that is negative or wider than 32 bits, or an
    // unknown kind.
    static PickerResult fromJson(const nlohmann::ordered_json& json);
    static PickerResult fromJson(const nlohmann::json& json);
};

class QTR_VIDEO2_EXPORT PickerResultDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void to_json(nlohmann::ordered_json& j, const PickerResult& r);
void from_json(const nlohmann::ordered_json& j, PickerResult& r);
void to_json(nlohmann::json& j, const PickerResult& r);
void from_json(const nlohmann::json& j, PickerResult& r);

// The picker's error: no picker view exists for this kind (entireScreen, cropRectOnScreen).
// The picker controller (WindowPicking/SCKitPickerController.h) names it
// SCKitPickerController::PickerError.
class QTR_VIDEO2_EXPORT PickerError : public std::runtime_error {
public:
    explicit PickerError(ScreenCaptureKind kind)
        : std::runtime_error("cantMakePickerFor(" + description(kind) + ")"), kind(kind) {}
    ScreenCaptureKind kind;
};

}  // namespace qtr

template <>
struct std::hash<qtr::PickerResult> {
    std::size_t operator()(const qtr::PickerResult& r) const { return r.hashValue(); }
};
