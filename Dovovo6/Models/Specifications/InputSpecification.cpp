#include "Dovovo6/Models/Specifications/InputSpecification.h"

#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

namespace {
// Swift-style quoting of a text inside descriptions: double quotes, with escapes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string parametersText(const Parameters& parameters) {
    if (parameters.empty()) return "[:]";
    std::string text = "[";
    bool first = true;
    for (const auto& [key, value] : parameters) {
        if (!first) text += ", ";
        first = false;
        text += quoted(key) + ": " + quoted(value);
    }
    return text + "]";
}

namespace {
template <class T>
std::string optionalText(const std::optional<T>& value, std::string (*show)(const T&)) {
    return value ? "Optional(" + show(*value) + ")" : "nil";
}
std::string showString(const std::string& s) { return quoted(s); }
std::string showUUID(const QUuid& u) { return coding::uuidText(u); }
std::string showInt(const std::int64_t& i) { return std::to_string(i); }
}  // namespace

const std::vector<std::string>& debugParameterKeys() {
    static const std::vector<std::string> keys = {"captureKind",   "showCursor",     "enabled",       "audioEnabled",
                                                  "nativeFrameSize", "discoveryState", "needsDiscovery"};
    return keys;
}

InputSpecificationState::InputSpecificationState() : uuid_(QUuid::createUuid()), layerType_(LayerType::empty()) {}

InputSpecificationState::InputSpecificationState(LayerType layerType)
    : InputSpecificationState(std::move(layerType), [] { return qtr::Screen::screens(); }) {}

InputSpecificationState::InputSpecificationState(LayerType layerType, const ScreensQuery& screens)
    : InputSpecificationState(std::move(layerType), screens, FixedCaptureDeviceDirectory()) {}

InputSpecificationState::InputSpecificationState(LayerType layerType, const ScreensQuery& screens,
                                                 const CaptureDeviceDirectory& devices)
    : uuid_(QUuid::createUuid()), layerType_(std::move(layerType)) {
    applyLayerType(layerType_, screens, devices);
}

void InputSpecificationState::setLayerType(LayerType type, const ScreensQuery& screens, const CaptureDeviceDirectory& devices) {
    layerType_ = std::move(type);
    applyLayerType(layerType_, screens, devices);
}

std::optional<std::string> InputSpecificationState::parameter(const std::string& key) const {
    auto it = parameters_.find(key);
    if (it == parameters_.end()) return std::nullopt;
    return it->second;
}

void InputSpecificationState::setParameter(const std::string& key, std::optional<std::string> value) {
    if (value)
        parameters_[key] = std::move(*value);
    else
        parameters_.erase(key);
}

bool InputSpecificationState::boolParameter(const std::string& key) const {
    auto it = parameters_.find(key);
    return it != parameters_.end() && it->second == "true";
}

void InputSpecificationState::setBoolParameter(const std::string& key, bool value) {
    parameters_[key] = value ? "true" : "false";
}

std::optional<double> InputSpecificationState::doubleParameter(const std::string& key) const {
    // Read in place: the change hashes read many parameters of every layer per action.
    auto it = parameters_.find(key);
    return it != parameters_.end() ? coding::parseNumberText(it->second) : std::nullopt;
}

void InputSpecificationState::setDoubleParameter(const std::string& key, std::optional<double> value) {
    // A non-finite number has no stored form: the entry is removed rather than written.
    if (value && !std::isfinite(*value)) {
        QTR_LOG_WARNING(loggers::layers(), "Refusing to store a non-finite number under {}", key);
        value.reset();
    }
    setParameter(key, value ? std::optional<std::string>(coding::numberText(*value)) : std::nullopt);
}

std::optional<std::int64_t> InputSpecificationState::integerParameter(const std::string& key) const {
    auto it = parameters_.find(key);
    return it != parameters_.end() ? coding::parseIntegerText(it->second) : std::nullopt;
}

void InputSpecificationState::setIntegerParameter(const std::string& key, std::optional<std::int64_t> value) {
    setParameter(key, value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt);
}

std::optional<qtr::Size> InputSpecificationState::sizeParameter(const std::string& key) const {
    auto text = parameter(key);
    return text ? coding::parseSizeText(*text) : std::nullopt;
}

void InputSpecificationState::setSizeParameter(const std::string& key, std::optional<qtr::Size> value) {
    if (value && !(std::isfinite(value->width) && std::isfinite(value->height))) value.reset();
    setParameter(key, value ? std::optional<std::string>(coding::sizeText(*value)) : std::nullopt);
}

std::optional<qtr::Point> InputSpecificationState::pointParameter(const std::string& key) const {
    auto text = parameter(key);
    return text ? coding::parsePointText(*text) : std::nullopt;
}

void InputSpecificationState::setPointParameter(const std::string& key, std::optional<qtr::Point> value) {
    if (value && !(std::isfinite(value->x) && std::isfinite(value->y))) value.reset();
    setParameter(key, value ? std::optional<std::string>(coding::pointText(*value)) : std::nullopt);
}

std::optional<Json> InputSpecificationState::jsonParameter(const std::string& key) const {
    auto text = parameter(key);
    return text ? coding::jsonFromBase64(*text) : std::nullopt;
}

void InputSpecificationState::setJSONParameter(const std::string& key, const std::optional<Json>& value) {
    setParameter(key, value ? std::optional<std::string>(coding::base64OfJSON(*value)) : std::nullopt);
}

void InputSpecificationState::applyDefaultCaptureParameters() {
    parameters_["showCursor"] = "true";
    parameters_["enabled"] = "true";
    parameters_["opacity"] = coding::numberText(1.0);
    parameters_["audioEnabled"] = "true";
    parameters_["audioVolume"] = coding::numberText(1.0);
    parameters_["partialMatching"] = "true";
    parameters_["subjectLiftQuality"] = "0";
    parameters_["doSubjectLifting"] = "false";
    parameters_["audioMonitoringOption"] = "2";
    parameters_["isConnected"] = "true";
}

Parameters InputSpecificationState::debugParameters() const {
    Parameters result;
    if (!layerType_.isSCKit()) return result;
    for (const auto& key : debugParameterKeys())
        if (auto it = parameters_.find(key); it != parameters_.end()) result.insert(*it);
    return result;
}

std::string InputSpecificationState::description() const {
    return "InputSpecification: " + layerType_.descriptionByIdentifier() + ", parameters: " + parametersText(parameters_);
}

void InputSpecificationState::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(std::string_view(coding::uuidText(uuid_)));
    // The dictionary is ordered by key, so equal dictionaries feed the same sequence.
    hasher.combine(static_cast<std::uint64_t>(parameters_.size()));
    for (const auto& [key, value] : parameters_) {
        hasher.combine(std::string_view(key));
        hasher.combine(std::string_view(value));
    }
    layerType_.hashInto(hasher);
}

std::int64_t InputSpecificationState::hashValue() const {
    auto hasher = qtr::Hasher::processSeeded();
    hashInto(hasher);
    return hasher.finalize();
}

std::int64_t InputSpecificationState::enabledAwareHashValue() const {
    auto hasher = qtr::Hasher::processSeeded();
    hasher.combine(std::string_view(coding::uuidText(uuid_)));
    hasher.combine(boolParameter("enabled"));
    layerType_.hashInto(hasher);
    hasher.combine(static_cast<std::uint64_t>(parameters_.size()));
    for (const auto& [key, value] : parameters_) {
        hasher.combine(std::string_view(key));
        hasher.combine(std::string_view(value));
    }
    return hasher.finalize();
}

bool operator==(const InputSpecificationState& a, const InputSpecificationState& b) {
    return a.uuid_ == b.uuid_ && a.parameters_ == b.parameters_ && a.layerType_ == b.layerType_;
}

Json InputSpecificationState::toJSON() const {
    Json object = Json::object();
    object["uuid"] = coding::uuidText(uuid_);
    object["layerType"] = layerType_.toJSON();
    Json parameters = Json::object();
    for (const auto& [key, value] : parameters_) parameters[key] = value;
    object["parameters"] = std::move(parameters);
    return object;
}

InputSpecificationState InputSpecificationState::fromJSON(const Json& value) {
    coding::requireObject(value, "InputSpecificationState");
    auto type = coding::decodeRequired(value, "layerType", [](const Json& j) { return LayerType::fromJSON(j); });
    const QUuid uuid = coding::readUUID(value, "uuid");
    const Json& stored = coding::required(value, "parameters");
    Parameters parameters;
    coding::at("parameters", [&] {
        if (!stored.is_object())
            throw ModelDecodingError("", std::string("typeMismatch: expected an object, found ") + stored.type_name());
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            if (!it.value().is_string())
                throw ModelDecodingError(it.key(),
                                         std::string("typeMismatch: expected a string, found ") + it.value().type_name());
            parameters[it.key()] = it.value().get<std::string>();
        }
    });
    // The type is applied to a new state first (its look-ups and log lines happen for every
    // stored state), then the stored identity and parameters replace what it wrote.
    InputSpecificationState state(std::move(type));
    state.uuid_ = uuid;
    state.parameters_ = std::move(parameters);
    return state;
}

InputSpecification InputSpecificationState::specification() const { return InputSpecification(*this); }

InputSpecification::InputSpecification(InputSpecificationState state) : state_(std::move(state)) { recordChange(); }

void InputSpecification::recordChange() {
    stateUUID_ = state_.uuid();
    lastStateHashValue_ = state_.hashValue();
}

void InputSpecification::setLayerType(LayerType type, const ScreensQuery& screens, const CaptureDeviceDirectory& devices) {
    modifyState([&](InputSpecificationState& s) { s.setLayerType(std::move(type), screens, devices); });
}

std::string InputSpecification::differences(const InputSpecification& other) const {
    std::vector<std::string> lines;
    if (stateUUID_ != other.stateUUID_)
        lines.push_back("stateUUID: " + optionalText(stateUUID_, showUUID) + " != " + optionalText(other.stateUUID_, showUUID));
    if (lastStateHashValue_ != other.lastStateHashValue_)
        lines.push_back("lastStateHashValue: " + optionalText(lastStateHashValue_, showInt) + " != " +
                        optionalText(other.lastStateHashValue_, showInt));
    for (const auto& [key, value] : state_.parameters()) {
        auto theirs = other.state_.parameter(key);
        if (theirs && *theirs == value) continue;
        lines.push_back(key + ": " + optionalText(std::optional<std::string>(value), showString) + " != " +
                        optionalText(theirs, showString));
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

void InputSpecification::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(stateUUID_.has_value());
    if (stateUUID_) hasher.combine(std::string_view(coding::uuidText(*stateUUID_)));
    state_.hashInto(hasher);
}

}  // namespace dovovo
