#include "Dovovo6/Models2/Layers/PresetLayer.h"

#include <atomic>

#include <fmt/format.h>

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

namespace {
std::atomic<std::uint64_t> layerCopies{0};
}  // namespace

PresetLayer::CopyTally::CopyTally(const CopyTally&) noexcept { layerCopies.fetch_add(1, std::memory_order_relaxed); }

PresetLayer::CopyTally& PresetLayer::CopyTally::operator=(const CopyTally&) noexcept {
    layerCopies.fetch_add(1, std::memory_order_relaxed);
    return *this;
}

std::uint64_t PresetLayer::copiesMade() { return layerCopies.load(std::memory_order_relaxed); }

namespace {
const std::vector<std::string_view>& notificationTypeNames() {
    static const std::vector<std::string_view> names = {"info", "warning", "error"};
    return names;
}
}  // namespace

void LayerNotification::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(std::string_view(id));
    hasher.combine(std::string_view(message));
    hasher.combine(date);
    hasher.combine(hidden);
    hasher.combine(static_cast<std::uint64_t>(type));
}

Json LayerNotification::typeToJSON(NotificationType type) {
    return coding::oneKeyObject(std::string(notificationTypeNames()[static_cast<std::size_t>(type)]));
}

LayerNotification::NotificationType LayerNotification::typeFromJSON(const Json& value) {
    return static_cast<NotificationType>(coding::oneKeyCase(value, notificationTypeNames(), "NotificationType"));
}

Json LayerNotification::toJSON() const {
    Json object = Json::object();
    object["id"] = id;
    object["message"] = message;
    object["date"] = coding::finite(date, "date");
    object["hidden"] = hidden;
    object["type"] = typeToJSON(type);
    return object;
}

LayerNotification LayerNotification::fromJSON(const Json& value) {
    coding::requireObject(value, "LayerNotification");
    LayerNotification n;
    n.id = coding::readString(value, "id");
    n.message = coding::readString(value, "message");
    n.date = coding::readFiniteNumber(value, "date");
    n.hidden = coding::readBool(value, "hidden");
    n.type = coding::decodeRequired(value, "type", [](const Json& j) { return typeFromJSON(j); });
    return n;
}

std::string PresetLayer::newLayerName = "New Layer";

PresetLayer::PresetLayer(QUuid id, std::int64_t order, std::string name, bool userHasEditedName,
                         InputSpecification specification, qtr::ResponsiveLayerLayout3Transform transform)
    : id(id),
      order(order),
      name(std::move(name)),
      userHasEditedName(userHasEditedName),
      specification(std::move(specification)),
      transform(std::move(transform)) {}

const PresetLayer& PresetLayer::emptyLayer() {
    static const PresetLayer layer = [] {
        InputSpecificationState state;
        state.setParameter("computedLayerName", "Empty");
        return PresetLayer(QUuid::createUuid(), 0, "Empty Layer", false, InputSpecification(state),
                           qtr::ResponsiveLayerLayout3Transform::identity());
    }();
    return layer;
}


std::string PresetLayer::description() const { return "PresetLayer: " + name; }

std::string PresetLayer::debugDescription() const {
    return "PresetLayer: " + name + ", " + parametersText(specification.state().debugParameters()) +
           " id:" + coding::uuidText(id);
}

std::string PresetLayer::detailedDescription() const {
    std::string params;
    bool first = true;
    for (const auto& [key, value] : specification.state().parameters()) {
        if (!first) params += ", ";
        first = false;
        params += key + ": " + value;
    }
    return fmt::format("PresetLayer: {}, order: {}, edited: {}, {} id:{}", name, order, userHasEditedName ? "true" : "false",
                       params, coding::uuidText(id));
}

bool operator==(const PresetLayer& a, const PresetLayer& b) {
    if (a.id != b.id || a.order != b.order || a.name != b.name || a.userHasEditedName != b.userHasEditedName) return false;
    if (!(a.specification == b.specification)) return false;
    if (!a.transform.hasSameStateAs(b.transform, 0.001)) return false;
    if (a.selected != b.selected) return false;
    if (a.duplicatesExpensiveResource.has_value() != b.duplicatesExpensiveResource.has_value()) return false;
    if (a.duplicatesExpensiveResource && a.duplicatesExpensiveResource->identifier != b.duplicatesExpensiveResource->identifier)
        return false;
    return true;
}

void PresetLayer::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(std::string_view(coding::uuidText(id)));
    hasher.combine(order);
    hasher.combine(std::string_view(name));
    hasher.combine(userHasEditedName);
    specification.hashInto(hasher);
    hasher.combine(static_cast<std::uint64_t>(transform.hashValue()));
    hasher.combine(selected);
    if (duplicatesExpensiveResource) {
        hasher.combine(true);
        duplicatesExpensiveResource->hashInto(hasher);
    } else {
        hasher.combine(false);
    }
}

std::int64_t PresetLayer::hashValue() const {
    auto hasher = qtr::Hasher::processSeeded();
    hashInto(hasher);
    return hasher.finalize();
}

Json PresetLayer::toJSON() const {
    Json object = Json::object();
    object["uuid"] = coding::uuidText(id);
    object["order"] = order;
    object["name"] = name;
    object["specification"] = specification.state().toJSON();
    object["userHasEditedName"] = userHasEditedName;
    try {
        object["transform"] = transform.toJson();
    } catch (const std::exception& error) {
        throw ModelEncodingError(std::string("transform: ") + error.what());
    }
    return object;
}

PresetLayer PresetLayer::fromJSON(const Json& value) {
    coding::requireObject(value, "PresetLayer");
    const QUuid id = coding::readUUID(value, "uuid");
    const std::int64_t order = coding::readInt64(value, "order");
    std::string name = coding::readString(value, "name");
    auto state = coding::decodeRequired(value, "specification",
                                        [](const Json& j) { return InputSpecificationState::fromJSON(j); });
    std::optional<qtr::ResponsiveLayerLayout3Transform> transform;
    if (const Json* stored = coding::member(value, "transform"))
        transform = coding::at("transform", [&] { return qtr::ResponsiveLayerLayout3Transform::fromJson(*stored); });
    bool edited = false;
    if (coding::member(value, "userHasEditedName")) edited = coding::readBool(value, "userHasEditedName");
    if (!transform)
        throw PresetLayerDecodingError("transform", PresetLayerError::noTransform, "noTransform: the layer has no transform");
    return PresetLayer(id, order, std::move(name), edited, InputSpecification(std::move(state)), *transform);
}

}  // namespace dovovo
