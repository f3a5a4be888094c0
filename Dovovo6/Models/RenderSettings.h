// How a preset's recording is produced: the video render settings, the audio settings and
// the timer settings. Persisted under a preset's "renderSettings" as
// {"videoSettings": {...}, "audioSettings": {...}, "timerSettings": {...}}.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Timer/TimerSettings.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace dovovo {

struct DOVOVO6_EXPORT RenderSettings {
    qtr::VideoRenderSettings videoSettings;
    Dovovo6AudioSettings audioSettings;
    TimerSettings timerSettings;

    // The standard 4K video settings, audio at its defaults, no timer; made once.
    static const RenderSettings& defaultSettings();

    friend DOVOVO6_EXPORT bool operator==(const RenderSettings& a, const RenderSettings& b);
    void hashInto(qtr::Hasher& hasher) const;

    Json toJSON() const;
    // The largest canvas side, and recorded picture side, the compositor and the movie
    // writer take.
    static constexpr double kLargestCanvasSide = 16384;
    // A picture lasts 1 / (the whole part of the rate) seconds and the capture asks for
    // 1.05 times the rate as a 32-bit time scale: below 1 or above this (the largest whole
    // rate whose 1.05 times fits 2^31 - 1) there is no such duration or scale.
    static constexpr double kHighestFrameRate = 2045222520;

    // "videoSettings" and "audioSettings" required, "timerSettings" optional. A canvas side
    // outside 1...kLargestCanvasSide, a frame rate outside 1...kHighestFrameRate, or a scale
    // that is not above 0 or makes the recorded picture larger than kLargestCanvasSide is a
    // ModelDecodingError at "videoSettings.targetFrameSize", ".targetFrameRate" or ".scaling".
    // The output device is resolved with `outputs` (none: the audio device model).
    static RenderSettings fromJSON(const Json& value, const OutputDeviceResolver* outputs = nullptr);
};

}  // namespace dovovo
