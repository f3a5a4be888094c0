#include "Dovovo6/Models/Specifications/SCKitParameters.h"

#include <limits>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/Stack.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

const std::vector<std::string>& scKitPropertyKeys() {
    static const std::vector<std::string> keys = {
        "showCursor", "clickAnimations", "leftClickAnimationSettings", "rightClickAnimationSettings", "useSelected",
        "appIDs",     "windowIDs",       "partialMatching",            "captureKind",                 "singleWindowInfo",
        "screen",     "displayStack",    "nativeFrameSize",            "scKitPermissionGranted"};
    return keys;
}

std::string key(SCKitProperties property) { return scKitPropertyKeys()[static_cast<std::size_t>(property)]; }

std::optional<SCKitProperties> scKitPropertyFromKey(const std::string& text) {
    const auto& keys = scKitPropertyKeys();
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == text) return static_cast<SCKitProperties>(i);
    return std::nullopt;
}

namespace sckit {

bool showCursor(const InputSpecificationState& s) { return s.boolParameter("showCursor"); }
void setShowCursor(InputSpecificationState& s, bool value) { s.setBoolParameter("showCursor", value); }
bool clickAnimations(const InputSpecificationState& s) { return s.boolParameter("clickAnimations"); }
void setClickAnimations(InputSpecificationState& s, bool value) { s.setBoolParameter("clickAnimations", value); }
bool partialMatching(const InputSpecificationState& s) { return s.boolParameter("partialMatching"); }
void setPartialMatching(InputSpecificationState& s, bool value) { s.setBoolParameter("partialMatching", value); }
bool scKitPermissionGranted(const InputSpecificationState& s) { return s.boolParameter("scKitPermissionGranted"); }
void setSCKitPermissionGranted(InputSpecificationState& s, bool value) {
    s.setBoolParameter("scKitPermissionGranted", value);
}
bool useSelected(const InputSpecificationState& s) { return s.boolParameter("useSelected"); }

std::vector<std::string> appIDs(const InputSpecificationState& s) {
    return coding::splitList(s.parameter("appIDs").value_or(""));
}

void addAppID(InputSpecificationState& s, const std::string& appID) {
    auto ids = appIDs(s);
    ids.push_back(appID);
    s.setParameter("appIDs", coding::joinList(ids));
}

void removeAppID(InputSpecificationState& s, const std::string& appID) {
    auto ids = appIDs(s);
    std::erase(ids, appID);
    s.setParameter("appIDs", coding::joinList(ids));
}

void setAppIDs(InputSpecification& spec, const std::vector<std::string>& newIDs, bool merging) {
    auto& s = spec.mutableState();
    s.setBoolParameter("useSelected", true);
    std::set<std::string> ids;
    if (merging)
        for (auto& id : appIDs(s)) ids.insert(id);
    for (auto& id : newIDs) ids.insert(id);
    s.setParameter("appIDs", coding::joinList(std::vector<std::string>(ids.begin(), ids.end())));
    setWindowIDs(s, {});
    spec.recordChange();
}

std::vector<std::uint32_t> windowIDs(const InputSpecificationState& s) {
    std::vector<std::uint32_t> ids;
    for (const auto& piece : coding::splitList(s.parameter("windowIDs").value_or(""))) {
        if (piece.empty() || piece.front() == '-') continue;
        auto value = coding::parseIntegerText(piece);
        if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) continue;
        ids.push_back(static_cast<std::uint32_t>(*value));
    }
    return ids;
}

void setWindowIDs(InputSpecificationState& s, const std::vector<std::uint32_t>& ids) {
    std::vector<std::string> texts;
    for (auto id : ids) texts.push_back(std::to_string(id));
    s.setParameter("windowIDs", coding::joinList(texts));
}

qtr::ScreenCaptureKind captureKind(const InputSpecificationState& s) {
    auto raw = s.integerParameter("captureKind");
    if (!raw) return qtr::ScreenCaptureKind::singleWindow;
    return qtr::screenCaptureKindFromRaw(*raw).value_or(qtr::ScreenCaptureKind::singleWindow);
}

void setCaptureKind(InputSpecificationState& s, qtr::ScreenCaptureKind kind) {
    QTR_LOG_INFO(loggers::layers(), "Set capture kind to {}", qtr::description(kind));
    s.setIntegerParameter("captureKind", qtr::rawValue(kind));
    adjustParametersToSuitCurrentKind(s);
}

void adjustParametersToSuitCurrentKind(InputSpecificationState& s) {
    if (captureKind(s) != qtr::ScreenCaptureKind::singleWindow) {
        auto screen = decodeScreen(s);
        QTR_LOG_INFO(loggers::layers(), "Capturing apps or whole screen from: {}",
                     screen ? screen->displayName() : std::string("<no display has been set>"));
        s.setBoolParameter("useSelected", true);
    } else {
        s.setBoolParameter("useSelected", false);
        auto info = singleWindowInfo(s);
        QTR_LOG_INFO(loggers::layers(), "Capturing single window, ID: [{}]",
                     info ? fmt::format("{}", fmt::join(info->windowIds, ", ")) : std::string());
    }
}

std::optional<qtr::PickerResult> singleWindowInfo(const InputSpecificationState& s) {
    auto json = s.jsonParameter("singleWindowInfo");
    if (!json) return std::nullopt;
    try {
        return qtr::PickerResult::fromJson(*json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void setSingleWindowInfo(InputSpecificationState& s, const qtr::PickerResult& info) {
    try {
        s.setJSONParameter("singleWindowInfo", info.toJson());
    } catch (const std::exception&) {
        // The old entry stays: a picked window is never lost to an encoding failure.
    }
}

std::optional<qtr::ScreenInfo> decodeScreenInfo(const InputSpecificationState& s) {
    auto text = s.parameter("screen");
    if (!text) return std::nullopt;
    auto bytes = coding::fromBase64(*text);
    if (!bytes) return std::nullopt;
    try {
        return qtr::ScreenInfo::fromJSON(nlohmann::json::parse(*bytes));
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::layers(), "Failed to decode screen info: {}", error.what());
        return std::nullopt;
    }
}

std::optional<qtr::Screen> decodeScreen(const InputSpecificationState& s) {
    auto info = decodeScreenInfo(s);
    if (!info) return std::nullopt;
    return qtr::Screen::findScreenMatchingInfo(*info);
}

std::optional<qtr::Screen> decodeScreen(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens) {
    auto info = decodeScreenInfo(s);
    if (!info) return std::nullopt;
    return qtr::Screen::findScreenMatchingInfo(screens, *info);
}

bool storeScreenInfo(InputSpecificationState& s, const qtr::ScreenInfo& info) {
    try {
        s.setParameter("screen", coding::base64(info.toJSON().dump()));
        return true;
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::layers(), "Failed to encode screen info: {}", error.what());
        return false;
    }
}

void setDisplay(InputSpecificationState& s, const qtr::Screen& display, bool updateStack) {
    if (!storeScreenInfo(s, display.screenInfo())) return;
    if (updateStack) updateDisplayStack(s, display);
}

void updateDisplayStack(InputSpecificationState& s, const qtr::Screen& display) {
    auto stack = displayStack(s);
    const auto info = display.screenInfo();
    std::erase_if(stack, [&](const qtr::ScreenInfo& entry) { return entry.screenNumber == info.screenNumber; });
    stack.push_back(info);
    setDisplayStack(s, stack);
}

std::int64_t filterInputsHashValue(const InputSpecificationState& s, const std::function<void(qtr::Hasher&)>& extra) {
    auto hasher = qtr::Hasher::processSeeded();
    hasher.combine(static_cast<std::int64_t>(qtr::rawValue(captureKind(s))));
    const bool selected = useSelected(s);
    hasher.combine(selected);
    if (auto pick = singleWindowInfo(s)) {
        hasher.combine(true);
        hasher.combine(static_cast<std::uint64_t>(pick->hashValue()));
    } else {
        hasher.combine(false);
    }
    s.layerType().hashInto(hasher);
    if (extra) extra(hasher);
    if (selected) {
        if (auto screen = decodeScreen(s)) {
            hasher.combine(true);
            hasher.combine(static_cast<std::uint64_t>(screen->displayID()));
            hasher.combine(std::string_view(screen->displayName()));
        } else {
            hasher.combine(false);
        }
    }
    return hasher.finalize();
}

std::vector<qtr::ScreenInfo> displayStack(const InputSpecificationState& s) {
    auto text = s.parameter("displayStack");
    if (!text) return {};
    auto bytes = coding::fromBase64(*text);
    if (!bytes) {
        QTR_LOG_ERROR(loggers::layers(), "The display stack is not Base64 text; reading it as empty");
        return {};
    }
    try {
        auto json = nlohmann::json::parse(*bytes);
        // Presets written by earlier builds hold the bare list, bottom first.
        if (json.is_array()) {
            std::vector<qtr::ScreenInfo> result;
            for (const auto& item : json) result.push_back(qtr::ScreenInfo::fromJSON(item));
            return result;
        }
        return Stack<qtr::ScreenInfo>::fromJSON(json).array;
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::layers(), "Failed to decode the display stack, reading it as empty: {}", error.what());
        return {};
    }
}

void setDisplayStack(InputSpecificationState& s, const std::vector<qtr::ScreenInfo>& stack) {
    try {
        s.setParameter("displayStack", coding::base64(Stack<qtr::ScreenInfo>{stack}.toJSON<nlohmann::json>().dump()));
    } catch (const std::exception&) {
        s.setParameter("displayStack", std::nullopt);
    }
}

std::optional<qtr::Size> nativeFrameSize(const InputSpecificationState& s) { return discovery::nativeFrameSize(s); }
void setNativeFrameSize(InputSpecificationState& s, std::optional<qtr::Size> size) {
    discovery::setNativeFrameSize(s, size);
}

namespace {
void storeDisplay(InputSpecificationState& s, const qtr::Screen& screen) {
    const auto pixels = screen.convertRectToBackingUsingCurrentScreenScalingFactor(screen.frame());
    setNativeFrameSize(s, pixels.size);
    try {
        s.setParameter("screen", coding::base64(screen.screenInfo().toJSON().dump()));
    } catch (const std::exception& error) {
        throw ModelEncodingError(std::string("Failed to encode screen info: ") + error.what());
    }
}
}  // namespace

InputSpecificationState makeCaptureState(const qtr::Screen& screen, qtr::ScreenCaptureKind kind) {
    InputSpecificationState s(LayerType::scKit(kind));
    s.setBoolParameter("useSelected", true);
    s.applyDefaultCaptureParameters();
    storeDisplay(s, screen);
    return s;
}

InputSpecificationState makeCaptureState(qtr::ScreenCaptureKind kind) {
    return makeCaptureState(kind, qtr::Screen::screens());
}

InputSpecificationState makeCaptureState(qtr::ScreenCaptureKind kind, const std::vector<qtr::Screen>& screens) {
    InputSpecificationState s(LayerType::scKit(kind), [&screens] { return screens; });
    s.setBoolParameter("useSelected", kind != qtr::ScreenCaptureKind::singleWindow);
    if (!screens.empty()) storeDisplay(s, screens.front());
    s.applyDefaultCaptureParameters();
    // With no screen at all the type application already marked the layer disconnected;
    // the defaults above must not claim otherwise.
    if (screens.empty()) s.setBoolParameter("isConnected", false);
    return s;
}

}  // namespace sckit
}  // namespace dovovo
