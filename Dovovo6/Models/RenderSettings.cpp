#include "Dovovo6/Models/RenderSettings.h"

#include "QTRShared2/Geometry/Hasher.h"
#include "QTRVideo2/Writing/CommonVideoSettings.h"

namespace dovovo {

const RenderSettings& RenderSettings::defaultSettings() {
    static const RenderSettings settings{qtr::CommonVideoSettings::basic4K(), Dovovo6AudioSettings::defaultSettings(), TimerSettings{}};
    return settings;
}

bool operator==(const RenderSettings& a, const RenderSettings& b) {
    return a.videoSettings == b.videoSettings && a.audioSettings == b.audioSettings && a.timerSettings == b.timerSettings;
}

void RenderSettings::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(static_cast<std::uint64_t>(videoSettings.hashValue()));
    audioSettings.hashInto(hasher);
    timerSettings.hashInto(hasher);
}

Json RenderSettings::toJSON() const {
    Json object = Json::object();
    try {
        object["videoSettings"] = videoSettings.toJSON();
    } catch (const std::exception& error) {
        throw ModelEncodingError(std::string("videoSettings: ") + error.what());
    }
    object["audioSettings"] = audioSettings.toJSON();
    object["timerSettings"] = timerSettings.toJSON();
    return object;
}

RenderSettings RenderSettings::fromJSON(const Json& value) {
    coding::requireObject(value, "RenderSettings");
    RenderSettings s;
    s.videoSettings =
        coding::decodeRequired(value, "videoSettings", [](const Json& j) { return qtr::VideoRenderSettings::fromJSON(j); });
    s.audioSettings =
        coding::decodeRequired(value, "audioSettings", [](const Json& j) { return Dovovo6AudioSettings::fromJSON(j); });
    if (const Json* timer = coding::member(value, "timerSettings"))
        s.timerSettings = coding::at("timerSettings", [&] { return TimerSettings::fromJSON(*timer); });
    return s;
}

}  // namespace dovovo
