// The privacy permissions the recorder may need, their statuses, what a provider reports,
// and the stored form of a target with its status.
//
// Stored form of a response (key order as written): {"type":{"camera":{}},"result":3}.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRShared2/QTRShared2Export.h"

class QIcon;

namespace qtr {

enum class AskPermissionTarget { microphone = 0, camera = 1, screen = 2, accessibility = 3, applescript = 4 };

inline constexpr std::array<AskPermissionTarget, 5> kAllAskPermissionTargets = {
    AskPermissionTarget::microphone, AskPermissionTarget::camera, AskPermissionTarget::screen,
    AskPermissionTarget::accessibility, AskPermissionTarget::applescript};

QTR_SHARED2_EXPORT std::string caseName(AskPermissionTarget target);  // "microphone", … "applescript"
QTR_SHARED2_EXPORT std::optional<AskPermissionTarget> targetForCaseName(const std::string& name);
QTR_SHARED2_EXPORT std::string permissionName(AskPermissionTarget target);
std::string dialogWhat(AskPermissionTarget target);
std::string dialogPermissionDesc(AskPermissionTarget target);
std::string imageResourceName(AskPermissionTarget target);  // "Types/Microphone", …
// The icon of the target from the library's resources; the computer icon when missing.
QIcon image(AskPermissionTarget target);
// Opens the target's settings pane through Trust::workspace(); answers why nothing opened
// (empty when the page was started).
std::string openPreferences(AskPermissionTarget target);

// An authorization status: 0 not determined, 1 restricted, 2 denied, 3 authorized; other
// values are carried as they are. Only 3 counts as granted.
struct QTR_SHARED2_EXPORT AskAuthorizationStatus {
    int64_t rawValue = 0;
    friend bool operator==(const AskAuthorizationStatus&, const AskAuthorizationStatus&) = default;
    bool isAuthorized() const { return rawValue == 3; }
};

enum class AskPermissionError { noTargetNameSpecified, useAppleScriptDirectly };
QTR_SHARED2_EXPORT std::string caseName(AskPermissionError error);

struct QTR_SHARED2_EXPORT AskPermissionResult {
    AskAuthorizationStatus previous;
    AskAuthorizationStatus granted;
    std::optional<AskPermissionError> error;

    bool isGranted() const { return granted.rawValue == 3; }
    // The error does not take part.
    friend bool operator==(const AskPermissionResult& a, const AskPermissionResult& b) {
        return a.previous == b.previous && a.granted == b.granted;
    }
    static const AskPermissionResult notDetermined;
    static const AskPermissionResult denied;
    static const AskPermissionResult authorized;
};

// A decoding failure of the stored forms, with the path of the value that failed.
class QTR_SHARED2_EXPORT AskPermissionDecodingError : public std::runtime_error {
public:
    AskPermissionDecodingError(const std::string& codingPath, const std::string& description)
        : std::runtime_error(codingPath.empty() ? description : codingPath + ": " + description) {}
};

struct QTR_SHARED2_EXPORT AskPermissionResponse {
    AskPermissionTarget type = AskPermissionTarget::microphone;
    AskAuthorizationStatus result;

    AskPermissionResponse() = default;
    AskPermissionResponse(AskPermissionTarget t, AskAuthorizationStatus r) : type(t), result(r) {}
    AskPermissionResponse(AskPermissionTarget t, const AskPermissionResult& r) : type(t), result(r.granted) {}
    static AskPermissionResponse authorized(AskPermissionTarget t) { return {t, AskAuthorizationStatus{3}}; }

    bool granted() const { return result.rawValue == 3; }
    friend bool operator==(const AskPermissionResponse&, const AskPermissionResponse&) = default;
    // By target only: responses for one target are neither less nor greater than each other.
    friend bool operator<(const AskPermissionResponse& a, const AskPermissionResponse& b) { return a.type < b.type; }
    friend bool operator>(const AskPermissionResponse& a, const AskPermissionResponse& b) { return b < a; }
    friend bool operator<=(const AskPermissionResponse& a, const AskPermissionResponse& b) { return !(b < a); }
    friend bool operator>=(const AskPermissionResponse& a, const AskPermissionResponse& b) { return !(a < b); }

    nlohmann::ordered_json encode() const;
    // Throws AskPermissionDecodingError.
    static AskPermissionResponse decode(const nlohmann::json& value, const std::string& codingPath = "");
    // Reads a stored list of responses: a value that is not an array gives none, and each
    // entry that cannot be read is left out; either is reported with one error line.
    static std::vector<AskPermissionResponse> decodeStoredList(const nlohmann::json& value);
};

nlohmann::ordered_json encodeTarget(AskPermissionTarget target);
// Throws AskPermissionDecodingError ("Invalid number of keys found, expected one." when
// not exactly one key names a case).
AskPermissionTarget decodeTarget(const nlohmann::json& value, const std::string& codingPath = "");

}  // namespace qtr
