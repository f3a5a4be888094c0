#include "Dovovo6/Models2/Preset/Preset.h"

#include <algorithm>

#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

std::string rawValue(PresetMode mode) { return mode == PresetMode::simple ? "simple" : "advanced"; }

std::optional<PresetMode> presetModeFromRawValue(const std::string& text) {
    if (text == "simple") return PresetMode::simple;
    if (text == "advanced") return PresetMode::advanced;
    return std::nullopt;
}

std::vector<qtr::AskPermissionResponse> sortedByTarget(std::vector<qtr::AskPermissionResponse> permissions) {
    std::stable_sort(permissions.begin(), permissions.end(),
                     [](const auto& a, const auto& b) { return static_cast<int>(a.type) < static_cast<int>(b.type); });
    return permissions;
}

Preset::Preset(std::string name)
    : id(QUuid::createUuid()), name(std::move(name)), renderSettings(RenderSettings::defaultSettings()) {}

void Preset::setSelectedLayerID(const std::optional<QUuid>& newID) {
    if (newID == selectedLayerID_) return;
    selectedLayerID_ = newID;
    syncLayerSelectionFlags();
}

void Preset::syncLayerSelectionFlags() {
    for (auto& layer : layers) layer.selected = selectedLayerID_ && layer.id == *selectedLayerID_;
}

void Preset::selectLayer(const PresetLayer* layer) {
    if (!layer) {
        setSelectedLayerID(std::nullopt);
        return;
    }
    if (selectedLayerID_ && *selectedLayerID_ == layer->id) return;
    setSelectedLayerID(layer->id);
}

std::optional<PresetLayer> Preset::selectedLayer() const {
    if (!selectedLayerID_) return std::nullopt;
    for (const auto& layer : layers)
        if (layer.id == *selectedLayerID_) return layer;
    return std::nullopt;
}

Preset Preset::duplicate() const {
    Preset copy(name + " copy");
    copy.renderSettings = renderSettings;
    copy.mode = mode;
    copy.lastSeenPermissions = lastSeenPermissions;
    for (const auto& layer : layers) {
        PresetLayer l = layer;
        // New ids: several store look-ups find a layer by id across all presets and would
        // otherwise always land in the original.
        l.id = QUuid::createUuid();
        copy.layers.push_back(std::move(l));
    }
    // The copy starts with no layer selected: the layers' flags (which the canvas outlines
    // by) follow its empty selection, not the original's.
    copy.syncLayerSelectionFlags();
    QTR_LOG_DEBUG(loggers::preset(), "Duplicating preset {} to {}", name, copy.name);
    return copy;
}

std::string Preset::description() const {
    auto selected = selectedLayer();
    return fmt::format("Preset: {}, id: {}, layers: {}, selected: {}", name, coding::uuidText(id), layers.size(),
                       selected ? selected->name : std::string("nil"));
}

std::string Preset::detailedDescription() const {
    std::string text = description() + "\n";
    for (const auto& layer : layers) text += "  - " + layer.detailedDescription() + "\n";
    return text;
}

bool operator==(const Preset& a, const Preset& b) {
    return a.id == b.id && a.name == b.name && a.renderSettings == b.renderSettings && a.layers == b.layers &&
           a.mode == b.mode && a.isDovovoDefault == b.isDovovoDefault && a.simpleModeState == b.simpleModeState &&
           a.selectedLayerID_ == b.selectedLayerID_ && a.lastSeenPermissions == b.lastSeenPermissions;
}

void Preset::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(std::string_view(coding::uuidText(id)));
    hasher.combine(std::string_view(name));
    renderSettings.hashInto(hasher);
    hasher.combine(static_cast<std::uint64_t>(layers.size()));
    for (const auto& layer : layers) layer.hashInto(hasher);
    hasher.combine(std::string_view(rawValue(mode)));
    hasher.combine(isDovovoDefault);
    simpleModeState.hashInto(hasher);
    hasher.combine(selectedLayerID_.has_value());
    if (selectedLayerID_) hasher.combine(std::string_view(coding::uuidText(*selectedLayerID_)));
    hasher.combine(static_cast<std::uint64_t>(lastSeenPermissions.size()));
    for (const auto& p : lastSeenPermissions) {
        hasher.combine(static_cast<std::uint64_t>(p.type));
        hasher.combine(static_cast<std::uint64_t>(p.result.rawValue));
    }
}

std::int64_t Preset::hashValue() const {
    auto hasher = qtr::Hasher::processSeeded();
    hashInto(hasher);
    return hasher.finalize();
}

Json Preset::toJSON() const {
    // Room for every member first: the ordered object copies its members, subtrees
    // included, each time it grows.
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(8);
    object["renderSettings"] = renderSettings.toJSON();
    object["name"] = name;
    object["id"] = coding::uuidText(id);
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        try {
            list.push_back(layers[i].toJSON());
        } catch (const std::exception& error) {
            throw ModelEncodingError(fmt::format("layers[{}]: {}", i, error.what()));
        }
    }
    object["layers"] = std::move(list);
    object["selectedLayerID"] = selectedLayerID_ ? Json(coding::uuidText(*selectedLayerID_)) : Json(nullptr);
    object["mode"] = rawValue(mode);
    object["simpleModeState"] = simpleModeState.toJSON();
    Json permissions = Json::array();
    for (const auto& p : lastSeenPermissions) permissions.push_back(p.encode());
    object["lastPermissions"] = std::move(permissions);
    return object;
}

Preset Preset::fromJSON(const Json& value, const CaptureDeviceDirectory& devices, const OutputDeviceResolver* outputs) {
    coding::requireObject(value, "Preset");
    Preset preset(coding::readString(value, "name"));
    preset.renderSettings =
        coding::decodeRequired(value, "renderSettings", [outputs](const Json& j) { return RenderSettings::fromJSON(j, outputs); });
    preset.id = coding::readUUID(value, "id");
    const Json& layers = coding::required(value, "layers");
    if (!layers.is_array())
        throw ModelDecodingError("layers", std::string("typeMismatch: expected an array, found ") + layers.type_name());
    for (std::size_t i = 0; i < layers.size(); ++i)
        preset.layers.push_back(coding::at(fmt::format("layers[{}]", i), [&] { return PresetLayer::fromJSON(layers[i]); }));
    preset.setSelectedLayerID(coding::readOptionalUUID(value, "selectedLayerID"));
    if (coding::member(value, "mode")) {
        const std::string text = coding::readString(value, "mode");
        auto mode = presetModeFromRawValue(text);
        if (!mode)
            throw ModelDecodingError("mode", "dataCorrupted: cannot initialize PresetMode from invalid String value " + text);
        preset.mode = *mode;
    }
    if (const Json* state = coding::member(value, "simpleModeState"))
        preset.simpleModeState = coding::at("simpleModeState", [&] { return PresetSimpleModeState::fromJSON(*state); });
    std::vector<qtr::AskPermissionResponse> permissions;
    if (const Json* list = coding::member(value, "lastPermissions")) {
        if (!list->is_array())
            throw ModelDecodingError("lastPermissions", std::string("typeMismatch: expected an array, found ") + list->type_name());
        for (std::size_t i = 0; i < list->size(); ++i)
            permissions.push_back(coding::at(fmt::format("lastPermissions[{}]", i), [&] {
                return qtr::AskPermissionResponse::decode(nlohmann::json((*list)[i]));
            }));
    }
    preset.lastSeenPermissions = sortedByTarget(std::move(permissions));
    preset.computeExpensiveResourceDescriptions(devices);
    preset.syncLayerSelectionFlags();
    return preset;
}

}  // namespace dovovo
