#include "Dovovo6/Models2/Dovovo6State.h"

#include <fmt/format.h>

#include "Dovovo6/Models2/store/StoreLogging.h"

namespace dovovo {

void Dovovo6State::sealForSharing() {
    for (const auto& preset : presets.presets) preset.layers.seal();
}

void Dovovo6State::undo_afterUndoBeforeStateUpdated() {
    QTR_LOG_VERBOSE(storelog::undo(), "UNDO performed for:{}", description());
}

void Dovovo6State::acceptDiscoveryResult(const V6DiscoveryResult& result) {
    std::erase_if(discoveryResults, [&](const V6DiscoveryResult& r) { return r.avfDeviceID == result.avfDeviceID; });
    discoveryResults.push_back(result);
    QTR_LOG_DEBUG(storelog::discovery(), "V6 Discovery result: {}", result.description());
}

std::string Dovovo6State::description() const {
    return fmt::format("Dovovo6State(number: {}, #presets: {})", number, presets.presets.size());
}

Json Dovovo6State::toJSON() const {
    Json o = Json::object();
    o["number"] = number;
    o["presets"] = presets.toJSON();
    o["ui"] = ui.toJSON();
    o["momento"] = momento ? Json(coding::base64(*momento)) : Json(nullptr);
    Json list = Json::array();
    for (const auto& r : discoveryResults) list.push_back(r.toJSON());
    o["discovery"] = std::move(list);
    return o;
}

Dovovo6State Dovovo6State::fromJSON(const Json& value, const CaptureDeviceDirectory& devices,
                                    const OutputDeviceResolver* outputs) {
    coding::requireObject(value, "Dovovo6State");
    Dovovo6State s;
    s.number = coding::readInt64(value, "number");
    s.presets = coding::decodeRequired(value, "presets", [&devices, outputs](const Json& j) { return QTRPresetsState::fromJSON(j, devices, outputs); });
    s.ui = coding::decodeRequired(value, "ui", [](const Json& j) { return UIState::fromJSON(j); });
    if (const Json* m = coding::member(value, "momento")) {
        auto bytes = m->is_string() ? coding::fromBase64(m->get<std::string>()) : std::nullopt;
        if (!bytes) throw ModelDecodingError("momento", "Expected Base64 text");
        s.momento = *bytes;
    }
    if (const Json* d = coding::member(value, "discovery")) {
        if (!d->is_array()) throw ModelDecodingError("discovery", "Expected an array");
        for (std::size_t i = 0; i < d->size(); ++i)
            s.discoveryResults.push_back(
                coding::at(fmt::format("discovery[{}]", i), [&] { return V6DiscoveryResult::fromJSON((*d)[i]); }));
    }
    return s;
}

}  // namespace dovovo
