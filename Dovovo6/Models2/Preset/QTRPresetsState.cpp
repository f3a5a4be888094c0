#include "Dovovo6/Models2/Preset/QTRPresetsState.h"

#include <algorithm>

#include <fmt/format.h>

#include "Dovovo6/Extensions/ArrayExtensions.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models2/store/StoreLogging.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

namespace {
std::vector<Preset> ofMode(const PresetList& presets, PresetMode mode) {
    std::vector<Preset> out;
    for (const auto& p : presets)
        if (p.mode == mode) out.push_back(p);
    return out;
}
// Whether a preset of that mode has the id (the lists of one mode are not copied for it).
bool containsID(const PresetList& presets, PresetMode mode, const std::optional<QUuid>& id) {
    if (!id) return false;
    for (const auto& p : presets)
        if (p.mode == mode && p.id == *id) return true;
    return false;
}
Json optionalUUID(const std::optional<QUuid>& id) { return id ? Json(coding::uuidText(*id)) : Json(nullptr); }
}  // namespace

const Preset* QTRPresetsState::findPreset(const QUuid& id) const {
    for (const auto& p : presets)
        if (p.id == id) return &p;
    return nullptr;
}

std::optional<Preset> QTRPresetsState::selectedPreset() const {
    if (!selectedPresetID) return std::nullopt;
    if (const auto* p = findPreset(*selectedPresetID)) return *p;
    return std::nullopt;
}

std::vector<Preset> QTRPresetsState::simplePresets() const { return ofMode(presets, PresetMode::simple); }
std::vector<Preset> QTRPresetsState::advancedPresets() const { return ofMode(presets, PresetMode::advanced); }

std::optional<PresetLayer> QTRPresetsState::layer(const QUuid& presetID, const QUuid& layerID) const {
    const auto* p = findPreset(presetID);
    if (!p) return std::nullopt;
    for (const auto& l : p->layers)
        if (l.id == layerID) return l;
    return std::nullopt;
}

std::pair<std::optional<Preset>, std::optional<PresetLayer>> QTRPresetsState::firstPresetAndLayer(
    const std::function<bool(const Preset&, const PresetLayer&)>& predicate) const {
    for (const auto& p : presets)
        for (const auto& l : p.layers)
            if (predicate(p, l)) return {p, l};
    return {std::nullopt, std::nullopt};
}

std::pair<std::optional<Preset>, std::optional<PresetLayer>> QTRPresetsState::firstPresetAndLayer(
    const std::string& avDeviceID) const {
    return firstPresetAndLayer([&](const Preset&, const PresetLayer& l) {
        if (auto primary = device::avDeviceID(l.state())) return *primary == avDeviceID;
        auto secondary = device::secondaryAvDeviceID(l.state());
        return secondary && *secondary == avDeviceID;
    });
}

std::string QTRPresetsState::description() const {
    std::vector<std::string> names;
    for (const auto& p : presets) names.push_back(p.name);
    return fmt::format("QTRPreset_Store: {} presets: {}", presets.size(), fmt::join(names, ", "));
}

void QTRPresetsState::selectPreset(const std::optional<QUuid>& id) {
    selectedPresetID = id;
    if (auto selected = selectedPreset()) {
        if (selected->mode == PresetMode::simple) {
            lastSelectedSimpleModePresetID = id;
            viewMode = PresetMode::simple;
        } else {
            lastSelectedProModePresetID = id;
            viewMode = PresetMode::advanced;
        }
    }
    if (!id) {
        if (!containsID(presets, PresetMode::simple, lastSelectedSimpleModePresetID)) lastSelectedSimpleModePresetID.reset();
        if (!containsID(presets, PresetMode::advanced, lastSelectedProModePresetID)) lastSelectedProModePresetID.reset();
    }
}

void QTRPresetsState::setViewMode(PresetMode mode) {
    if (viewMode == mode) return;
    QTR_LOG_INFO(storelog::app(), "{}",
                 mode == PresetMode::simple ? "Switching to last used simple preset"
                                            : "Switching to last used advanced preset");
    auto selected = selectedPreset();
    if (!(selected && selected->mode == mode)) {
        auto& remembered = mode == PresetMode::simple ? lastSelectedSimpleModePresetID : lastSelectedProModePresetID;
        // A remembered preset that is gone (or now of the other mode) would leave nothing
        // selected: the mode's first preset stands in for it.
        const bool rememberedExists =
            remembered && std::any_of(presets.begin(), presets.end(),
                                      [&](const Preset& p) { return p.mode == mode && p.id == *remembered; });
        if (!rememberedExists) {
            remembered.reset();
            for (const auto& p : presets) {
                if (p.mode == mode) {
                    remembered = p.id;
                    break;
                }
            }
        }
        selectedPresetID = remembered;
    }
    viewMode = mode;
}

std::optional<Preset> QTRPresetsState::removePreset(const Preset& preset, const std::optional<Preset>& selected) {
    auto list = preset.mode == PresetMode::simple ? simplePresets() : advancedPresets();
    auto result = removeItemAndAdjustSelection<Preset>(list, preset, selected,
                                                       [](const Preset& p) { return p.description(); });
    if (result.removedItem) {
        const QUuid gone = result.removedItem->id;
        presets.eraseIf([&](const Preset& p) { return p.id == gone; });
    }
    return result.newItem;
}

std::optional<std::pair<Preset, PresetLayer>> QTRPresetsState::selectedPresetAndLayer() const {
    auto preset = selectedPreset();
    if (!preset || !preset->selectedLayerID()) return std::nullopt;
    for (const auto& l : preset->layers)
        if (l.id == *preset->selectedLayerID()) return std::pair{*preset, l};
    return std::nullopt;
}

bool operator==(const QTRPresetsState& a, const QTRPresetsState& b) {
    return a.momento == b.momento && a.participantState == b.participantState && a.presets == b.presets &&
           a.viewMode == b.viewMode && a.selectedPresetID == b.selectedPresetID &&
           a.lastSelectedProModePresetID == b.lastSelectedProModePresetID &&
           a.lastSelectedSimpleModePresetID == b.lastSelectedSimpleModePresetID;
}

void QTRPresetsState::hashInto(qtr::Hasher& hasher) const {
    auto text = [&](const std::string& s) {
        hasher.combine(static_cast<std::uint64_t>(std::hash<std::string>{}(s)));
    };
    auto uuid = [&](const std::optional<QUuid>& id) {
        hasher.combine(id.has_value());
        if (id) text(coding::uuidText(*id));
    };
    hasher.combine(momento.has_value());
    if (momento) text(*momento);
    for (const auto& [k, v] : participantState) {
        text(k);
        text(v);
    }
    hasher.combine(static_cast<std::uint64_t>(presets.size()));
    for (const auto& p : presets) p.hashInto(hasher);
    hasher.combine(viewMode == PresetMode::advanced);
    uuid(selectedPresetID);
    uuid(lastSelectedProModePresetID);
    uuid(lastSelectedSimpleModePresetID);
}

Json QTRPresetsState::toJSON() const {
    // Room for every member first: the ordered object copies its members, subtrees
    // included, each time it grows.
    Json o = Json::object();
    o.get_ref<Json::object_t&>().reserve(7);
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(presets.size());
    for (const auto& p : presets) list.push_back(p.toJSON());
    o["presets"] = std::move(list);
    o["selectedPresetID"] = optionalUUID(selectedPresetID);
    o["momento"] = momento ? Json(coding::base64(*momento)) : Json(nullptr);
    Json participants = Json::object();
    for (const auto& [k, v] : participantState) participants[k] = v;
    o["participantState"] = std::move(participants);
    o["lastProModePresetID"] = optionalUUID(lastSelectedProModePresetID);
    o["lastSimpleModePresetID"] = optionalUUID(lastSelectedSimpleModePresetID);
    o["viewMode"] = rawValue(viewMode);
    return o;
}

QTRPresetsState QTRPresetsState::fromJSON(const Json& value, const CaptureDeviceDirectory& devices,
                                          const OutputDeviceResolver* outputs) {
    coding::requireObject(value, "QTRPresetsState");
    QTRPresetsState s;
    const Json& list = coding::required(value, "presets");
    if (!list.is_array()) throw ModelDecodingError("presets", "Expected an array of presets");
    for (std::size_t i = 0; i < list.size(); ++i) {
        s.presets.push_back(coding::at(fmt::format("presets[{}]", i), [&] { return Preset::fromJSON(list[i], devices, outputs); }));
    }
    if (!value.contains("selectedPresetID"))  // the key must be there; null means none
        throw ModelDecodingError("selectedPresetID", "keyNotFound: required member is missing");
    s.selectedPresetID = coding::readOptionalUUID(value, "selectedPresetID");
    s.lastSelectedProModePresetID = coding::readOptionalUUID(value, "lastProModePresetID");
    s.lastSelectedSimpleModePresetID = coding::readOptionalUUID(value, "lastSimpleModePresetID");
    if (const Json* m = coding::member(value, "momento")) {
        if (!m->is_string()) throw ModelDecodingError("momento", "Expected Base64 text");
        auto bytes = coding::fromBase64(m->get<std::string>());
        if (!bytes) throw ModelDecodingError("momento", "Invalid Base64 text");
        s.momento = *bytes;
    }
    if (const Json* v = coding::member(value, "viewMode")) {
        if (!v->is_string()) throw ModelDecodingError("viewMode", "Expected a string");
        auto mode = presetModeFromRawValue(v->get<std::string>());
        if (!mode) throw ModelDecodingError("viewMode", "Cannot initialize PresetMode from invalid String value " +
                                                            v->get<std::string>());
        s.viewMode = *mode;
    }
    if (const Json* p = coding::member(value, "participantState")) {
        if (!p->is_object()) throw ModelDecodingError("participantState", "Expected an object of strings");
        for (auto it = p->begin(); it != p->end(); ++it) {
            if (!it->is_string()) throw ModelDecodingError("participantState." + it.key(), "Expected a string");
            s.participantState[it.key()] = it->get<std::string>();
        }
    }
    return s;
}

}  // namespace dovovo
