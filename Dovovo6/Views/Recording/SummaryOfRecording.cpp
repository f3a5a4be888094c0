#include "Dovovo6/Views/Recording/SummaryOfRecording.h"

#include <algorithm>

#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Recording/V6Filenaming.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

std::optional<std::string> SummaryOfRecording::audioSummary(const Preset& preset, const CaptureDeviceDirectory& devices) {
    std::vector<const PresetLayer*> audio;
    for (const auto& layer : preset.layers) {
        const auto& type = layer.layerType();
        bool kind = type.isSCKit();
        if (type.isAVFDevice()) {
            for (const auto& d : device::avDevices(layer.state(), devices))
                if (d.hasAudio) kind = true;
        }
        if (kind && audio::hasActiveAudio(layer.state())) audio.push_back(&layer);
    }
    std::stable_sort(audio.begin(), audio.end(), [](const PresetLayer* a, const PresetLayer* b) { return a->name < b->name; });
    std::vector<std::string> names;
    for (const auto* layer : audio) {
        const auto found = device::audioDevice(layer->state(), devices);
        std::string name = found ? found->localizedName : layer->name;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    if (!preset.renderSettings.audioSettings.recordAudio || names.empty()) return std::nullopt;
    std::string text = "2ch audio: ";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

std::optional<qtr::Rect> SummaryOfRecording::captureArea(const Preset& preset, const CaptureDeviceDirectory& devices) {
    bool any = false;
    std::optional<qtr::Rect> area;
    for (const auto& layer : preset.layers) {
        if (!dovovo::hasVideo(layer.state(), devices)) continue;
        any = true;
        if (auto screen = sckit::decodeScreen(layer.state())) area = area ? area->unionWith(screen->frame()) : screen->frame();
    }
    if (!any) return std::nullopt;
    return area.value_or(qtr::Rect());
}

SummaryOfRecording SummaryOfRecording::make(const std::optional<Preset>& preset, const CaptureDeviceDirectory& devices,
                                            const Preferences* preferences) {
    SummaryOfRecording s;
    if (!preset) {
        s.summary = "No preset selected";
        return s;
    }
    s.summary = preset->name;
    s.isAudioOnly = preset->isAudioOnly(devices);
    if (preset->mode == PresetMode::simple) {
        const auto& p = preset->simpleModeState.parameters;
        auto type = p.find("type");
        s.hasVideo = !(type != p.end() && type->second == "audioOnly");
    } else {
        s.hasVideo = std::any_of(preset->layers.begin(), preset->layers.end(),
                                 [&](const PresetLayer& l) { return l.hasVideo(devices); });
    }
    const auto& video = preset->renderSettings.videoSettings;
    s.frameSizePart = video.frameSizeAndRate();
    s.summary += " " + s.frameSizePart;
    s.bitRatePart = video.ratePerSecondString() + ", ~" + video.estimatedRatePerMinuteString();
    s.summary += " " + s.bitRatePart;
    if (auto audio = audioSummary(*preset, devices)) {
        s.audioPart = *audio;
        s.summary += " " + s.audioPart;
    }
    s.areaBeingCaptured = captureArea(*preset, devices);
    s.videoSettings = video;
    if (preferences) {
        std::string base = preferences->recordingBaseFilename();
        if (base.empty()) base = "Recording";
        s.outputPart = V6Filenaming::uniqueRecordingPath(preferences->recordingOutputFolderPath(), base,
                                                         video.fileExtensionForType());
    }
    return s;
}

}  // namespace dovovo
