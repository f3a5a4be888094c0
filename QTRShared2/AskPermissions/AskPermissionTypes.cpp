#include "QTRShared2/AskPermissions/AskPermissionTypes.h"

#include <QFile>
#include <QIcon>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {
struct Texts {
    const char* caseName;
    const char* permissionName;
    const char* dialogWhat;
    const char* dialogPermissionDesc;
    const char* image;
};
const Texts& texts(AskPermissionTarget t) {
    static const Texts table[] = {
        {"microphone", "Microphone", "audio", "microphone", "Types/Microphone"},
        {"camera", "Camera", "the camera", "the camera", "Types/Device"},
        {"screen", "Screen Recording", "the screen", "the screen", "Types/Screen"},
        {"accessibility", "Accessibility", "accessibility", "accessibility (see mouse + keyboard actions)",
         "Types/Accessibility"},
        {"applescript", "AppleScript", "scripting", "scripting to apps", "Types/Scripting"},
    };
    return table[static_cast<int>(t)];
}
}  // namespace

const AskPermissionResult AskPermissionResult::notDetermined{{0}, {0}, std::nullopt};
const AskPermissionResult AskPermissionResult::denied{{0}, {2}, std::nullopt};
const AskPermissionResult AskPermissionResult::authorized{{0}, {3}, std::nullopt};

std::string caseName(AskPermissionTarget target) { return texts(target).caseName; }
std::string permissionName(AskPermissionTarget target) { return texts(target).permissionName; }
// Exported where it is defined (its tests call it).
QTR_SHARED2_EXPORT std::string dialogWhat(AskPermissionTarget target) { return texts(target).dialogWhat; }
QTR_SHARED2_EXPORT std::string dialogPermissionDesc(AskPermissionTarget target) { return texts(target).dialogPermissionDesc; }
QTR_SHARED2_EXPORT std::string imageResourceName(AskPermissionTarget target) { return texts(target).image; }

std::string caseName(AskPermissionError error) {
    return error == AskPermissionError::noTargetNameSpecified ? "noTargetNameSpecified" : "useAppleScriptDirectly";
}

std::optional<AskPermissionTarget> targetForCaseName(const std::string& name) {
    for (auto t : kAllAskPermissionTargets) {
        if (caseName(t) == name) return t;
    }
    return std::nullopt;
}

QTR_SHARED2_EXPORT QIcon image(AskPermissionTarget target) {
    for (const char* ext : {".svg", ".png"}) {
        QString path = QStringLiteral(":/QTRShared2/") + QString::fromStdString(imageResourceName(target)) + ext;
        if (QFile::exists(path)) return QIcon(path);
    }
    // The icon theme's computer icon stands in when the artwork is missing.
    return QIcon::fromTheme(QStringLiteral("computer"));
}

nlohmann::ordered_json encodeTarget(AskPermissionTarget target) {
    nlohmann::ordered_json j;
    j[caseName(target)] = nlohmann::ordered_json::object();
    return j;
}

QTR_SHARED2_EXPORT AskPermissionTarget decodeTarget(const nlohmann::json& value, const std::string& codingPath) {
    if (!value.is_object()) throw AskPermissionDecodingError(codingPath, "Expected to decode a keyed object.");
    std::optional<AskPermissionTarget> found;
    std::string foundKey;
    int count = 0;
    for (auto& [key, inner] : value.items()) {
        if (auto t = targetForCaseName(key)) {
            ++count;
            found = t;
            foundKey = key;
        }
    }
    if (count != 1) throw AskPermissionDecodingError(codingPath, "Invalid number of keys found, expected one.");
    if (!value.at(foundKey).is_object())
        throw AskPermissionDecodingError(codingPath.empty() ? foundKey : codingPath + "." + foundKey,
                                         "Expected to decode a keyed object.");
    return *found;
}

nlohmann::ordered_json AskPermissionResponse::encode() const {
    nlohmann::ordered_json j;
    j["type"] = encodeTarget(type);
    j["result"] = result.rawValue;
    return j;
}

AskPermissionResponse AskPermissionResponse::decode(const nlohmann::json& value, const std::string& codingPath) {
    if (!value.is_object()) throw AskPermissionDecodingError(codingPath, "Expected to decode a keyed object.");
    auto type = value.find("type");
    if (type == value.end()) throw AskPermissionDecodingError(codingPath, "No value associated with key \"type\".");
    auto target = decodeTarget(*type, codingPath.empty() ? "type" : codingPath + ".type");
    auto result = value.find("result");
    if (result == value.end()) throw AskPermissionDecodingError(codingPath, "No value associated with key \"result\".");
    if (!result->is_number_integer())
        throw AskPermissionDecodingError(codingPath.empty() ? "result" : codingPath + ".result",
                                         "Expected to decode an integer.");
    return {target, AskAuthorizationStatus{result->get<int64_t>()}};
}

std::vector<AskPermissionResponse> AskPermissionResponse::decodeStoredList(const nlohmann::json& value) {
    std::vector<AskPermissionResponse> out;
    if (!value.is_array()) {
        QTR_LOG_ERROR(Shared2::permissions(), "Stored permissions ignored: expected a list, found {}", value.type_name());
        return out;
    }
    size_t skipped = 0;
    std::string first;
    for (size_t i = 0; i < value.size(); ++i) {
        try {
            out.push_back(decode(value[i], "[" + std::to_string(i) + "]"));
        } catch (const AskPermissionDecodingError& e) {
            if (skipped++ == 0) first = e.what();
        }
    }
    if (skipped > 0) {
        QTR_LOG_ERROR(Shared2::permissions(), "Ignored {} unreadable stored permission(s) of {}; first: {}", skipped,
                      value.size(), first);
    }
    return out;
}

}  // namespace qtr
