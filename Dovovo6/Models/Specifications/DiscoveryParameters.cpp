#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"

namespace dovovo {

std::optional<DiscoveryState> discoveryStateFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<DiscoveryState>(raw);
}

std::string description(DiscoveryState state) {
    switch (state) {
        case DiscoveryState::incomplete: return "Discovery Incomplete";
        case DiscoveryState::started: return "Discovery Started";
        case DiscoveryState::complete: return "Discovery Complete";
    }
    return "Discovery Incomplete";
}

namespace discovery {

bool needsDiscovery(const InputSpecificationState& s) { return s.boolParameter("needsDiscovery"); }

DiscoveryState discoveryState(const InputSpecificationState& s) {
    auto raw = s.integerParameter("discoveryState");
    if (raw == 1) return DiscoveryState::started;
    if (raw == 2) return DiscoveryState::complete;
    return DiscoveryState::incomplete;
}

void setDiscoveryState(InputSpecificationState& s, DiscoveryState state) {
    s.setIntegerParameter("discoveryState", static_cast<std::int64_t>(state));
}

std::optional<qtr::Size> nativeFrameSize(const InputSpecificationState& s) {
    auto text = s.parameter("nativeFrameSize");
    if (!text) return std::nullopt;
    return coding::parseSizeText(*text).value_or(qtr::Size{0, 0});
}

void setNativeFrameSize(InputSpecificationState& s, std::optional<qtr::Size> size) {
    if (!size) {
        s.setParameter("nativeFrameSize", std::nullopt);
        return;
    }
    if (auto stored = nativeFrameSize(s); stored && stored->width == size->width && stored->height == size->height) return;
    s.setSizeParameter("nativeFrameSize", size);
}

std::vector<PendingActionOperation> pendingActions(const InputSpecificationState& s) {
    auto json = s.jsonParameter("pendingActions");
    if (!json || !json->is_array()) return {};
    try {
        std::vector<PendingActionOperation> list;
        for (const auto& item : *json) list.push_back(PendingActionOperation::fromJSON(item));
        return list;
    } catch (const std::exception&) {
        return {};
    }
}

void setPendingActions(InputSpecificationState& s, const std::vector<PendingActionOperation>& list) {
    try {
        Json array = Json::array();
        for (const auto& op : list) array.push_back(op.toJSON());
        s.setJSONParameter("pendingActions", array);
    } catch (const std::exception&) {
        s.setParameter("pendingActions", std::nullopt);
    }
}

std::optional<double> lastPendingActionRun(const InputSpecificationState& s) {
    auto text = s.parameter("lastPendingActionRun");
    if (!text) return std::nullopt;
    return coding::parseNumberText(*text).value_or(0.0);
}

void setLastPendingActionRun(InputSpecificationState& s, std::optional<double> secondsSince1970) {
    s.setDoubleParameter("lastPendingActionRun", secondsSince1970);
}

bool isConnected(const InputSpecificationState& s) {
    auto text = s.parameter("isConnected");
    return text && *text != "false";
}

}  // namespace discovery
}  // namespace dovovo
