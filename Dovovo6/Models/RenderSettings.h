// How a preset's recording is produced: the video render settings, the audio settings and
// the timer settings. Persisted under a preset's "renderSettings" as
// {"videoSettings": {...}, "audioSettings": {...}, "timerSettings": {...}}.
#pragma once

#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Timer/TimerSettings.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace dovovo {

struct RenderSettings {
    qtr::VideoRenderSettings videoSettings;
    Dovovo6AudioSettings audioSettings;
    TimerSettings timerSettings;

    // The standard 4K video settings, audio at its defaults, no timer; made once.
    static const RenderSettings& defaultSettings();

    friend bool operator==(const RenderSettings& a, const RenderSettings& b);
    void hashInto(qtr::Hasher& hasher) const;

    Json toJSON() const;
    // "videoSettings" and "audioSettings" required, "timerSettings" optional.
    static RenderSettings fromJSON(const Json& value);
};

}  // namespace dovovo
