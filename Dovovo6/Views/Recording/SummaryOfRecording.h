// What the selected preset will record if the record button is pressed now, in words: the
// frame size and rate, the expected data rate, the audio sources, the movie file the next
// recording gets, the displays captured, whether any picture is recorded and whether the
// preset is an audio-only one. A plain value; equal when the summary line and the captured
// area are. Main thread (reads the preferences, capture devices, displays and the folder).
#pragma once

#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace dovovo {

class Preferences;

struct DOVOVO6_EXPORT SummaryOfRecording {
    std::string summary;
    std::optional<qtr::Rect> areaBeingCaptured;
    std::optional<qtr::VideoRenderSettings> videoSettings;
    bool hasVideo = false;
    std::string frameSizePart;
    std::string bitRatePart;
    std::string audioPart;
    std::string outputPart;
    bool isAudioOnly = false;

    // Without preferences the output part stays empty.
    // A device layer's devices are found in `devices` (the preset's store's directory).
    static SummaryOfRecording make(const std::optional<Preset>& preset, const CaptureDeviceDirectory& devices,
                                   const Preferences* preferences);
    // "2ch audio: X, Y" for the preset's active audio layers (by layer name), or none.
    static std::optional<std::string> audioSummary(const Preset& preset, const CaptureDeviceDirectory& devices);
    // The union of the displays the preset's video layers capture; the zero rectangle when
    // none resolves; none without a layer that yields video.
    static std::optional<qtr::Rect> captureArea(const Preset& preset, const CaptureDeviceDirectory& devices);

    friend bool operator==(const SummaryOfRecording& a, const SummaryOfRecording& b) {
        return a.summary == b.summary && a.areaBeingCaptured == b.areaBeingCaptured;
    }
};

}  // namespace dovovo
