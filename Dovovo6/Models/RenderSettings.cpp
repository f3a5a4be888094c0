#include "Dovovo6/Models/RenderSettings.h"

#include <cmath>

#include <fmt/format.h>

#include "QTRShared2/Geometry/Hasher.h"
#include "QTRVideo2/Writing/CanvasBounds.h"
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
    object.get_ref<Json::object_t&>().reserve(3);  // no copies of the members as it grows
    try {
        object["videoSettings"] = videoSettings.toJSON();
    } catch (const std::exception& error) {
        throw ModelEncodingError(std::string("videoSettings: ") + error.what());
    }
    object["audioSettings"] = audioSettings.toJSON();
    object["timerSettings"] = timerSettings.toJSON();
    return object;
}

namespace {

[[noreturn]] void refuse(const char* key, const std::string& description) {
    throw ModelDecodingError(std::string("videoSettings.") + key, "dataCorrupted: " + description);
}

// A stored canvas, rate or scale the recorder cannot work with is refused here, where the
// preset is read, rather than leaving a preset whose Record does nothing.
// `stored` is the canvas as the file has it: a side below one pixel is refused before
// rounding could make it one (a canvas of half a pixel would be read as 1 x 1, then fail at
// Record).
// A canvas the chosen codec's encoder does not take (a side below what the writer makes of
// it for that codec) is refused too: it would pass here and fail at Record.
void checkRecordable(const qtr::VideoRenderSettings& video, const qtr::Size& stored) {
    const auto side = RenderSettings::kLargestCanvasSide;
    const auto size = video.targetFrameSize();  // already rounded to whole pixels
    if (!(stored.width >= 1 && stored.height >= 1 && size.width <= side && size.height <= side))
        refuse("targetFrameSize", fmt::format("the canvas must be 1 to {} pixels on each side, found {} x {}", side,
                                              stored.width, stored.height));
    if (video.recordVideo() && !qtr::canvasbounds::isWritable(video.videoCodec(), size))
        refuse("targetFrameSize",
               fmt::format("the canvas must be {} to {} pixels on each side for {}, found {} x {}",
                           qtr::canvasbounds::smallestSide(video.videoCodec()), side,
                           video.videoCodec().userReadableDescription(), stored.width, stored.height));
    const double rate = video.targetFrameRate();
    if (!(rate >= 1 && rate <= RenderSettings::kHighestFrameRate))
        refuse("targetFrameRate", fmt::format("the frame rate must be 1 to {} frames per second, found {}",
                                              RenderSettings::kHighestFrameRate, rate));
    const double scaling = video.scaling();
    const auto scaled = video.scaledTargetFrameSize();
    if (!(scaling > 0 && scaled.width <= side && scaled.height <= side))
        refuse("scaling", fmt::format("the scale must be above 0 and keep the recorded picture within {} pixels on "
                                      "each side, found {} (a picture of {} x {})",
                                      side, scaling, scaled.width, scaled.height));
}

}  // namespace

RenderSettings RenderSettings::fromJSON(const Json& value, const OutputDeviceResolver* outputs) {
    coding::requireObject(value, "RenderSettings");
    RenderSettings s;
    s.videoSettings =
        coding::decodeRequired(value, "videoSettings", [](const Json& j) { return qtr::VideoRenderSettings::fromJSON(j); });
    // The stored numbers (their form was checked by the settings' own reader).
    const Json& storedSize = value.at("videoSettings").at("targetFrameSize");
    checkRecordable(s.videoSettings, {storedSize.at(0).get<double>(), storedSize.at(1).get<double>()});
    s.audioSettings =
        coding::decodeRequired(value, "audioSettings", [outputs](const Json& j) { return Dovovo6AudioSettings::fromJSON(j, outputs); });
    if (const Json* timer = coding::member(value, "timerSettings"))
        s.timerSettings = coding::at("timerSettings", [&] { return TimerSettings::fromJSON(*timer); });
    return s;
}

}  // namespace dovovo
