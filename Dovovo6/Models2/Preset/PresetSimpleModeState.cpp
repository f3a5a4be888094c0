#include "Dovovo6/Models2/Preset/PresetSimpleModeState.h"

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

void PresetSimpleModeState::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(std::string_view(coding::uuidText(uuid)));
    hasher.combine(static_cast<std::uint64_t>(parameters.size()));
    for (const auto& [k, v] : parameters) {
        hasher.combine(std::string_view(k));
        hasher.combine(std::string_view(v));
    }
}

Json PresetSimpleModeState::toJSON() const {
    Json object = Json::object();
    object["uuid"] = coding::uuidText(uuid);
    Json params = Json::object();
    for (const auto& [k, v] : parameters) params[k] = v;
    object["parameters"] = std::move(params);
    return object;
}

PresetSimpleModeState PresetSimpleModeState::fromJSON(const Json& value) {
    coding::requireObject(value, "PresetSimpleModeState");
    PresetSimpleModeState state;
    state.uuid = coding::readUUID(value, "uuid");
    const Json& params = coding::required(value, "parameters");
    if (!params.is_object()) throw ModelDecodingError("parameters", "typeMismatch: expected an object");
    state.parameters.clear();
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (!it.value().is_string())
            throw ModelDecodingError("parameters." + it.key(), "typeMismatch: expected a string");
        state.parameters[it.key()] = it.value().get<std::string>();
    }
    return state;
}

}  // namespace dovovo
