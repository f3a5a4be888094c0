#include "Dovovo6/Recording/RecordingAnalytics.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

std::string analyticsJSON(const AnalyticsParameters& parameters) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : parameters) std::visit([&](const auto& v) { object[key] = v; }, value);
    return object.dump();
}

std::map<std::string, std::string> analyticsStrings(const AnalyticsParameters& parameters) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : parameters) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) out[key] = v;
                else if constexpr (std::is_same_v<T, bool>) out[key] = v ? "true" : "false";
                else out[key] = nlohmann::json(v).dump();
            },
            value);
    }
    return out;
}

AnalyticsParameters recordingAnalyticsParameters(const Preset& preset, const std::optional<Preset>& selected,
                                                 AnalyticsParameters extra) {
    auto& prefs = Preferences::shared();
    AnalyticsParameters p = std::move(extra);
    p["preset_name"] = selected ? selected->name : std::string("unknown");
    if (selected) {
        std::string layers;
        for (const auto& layer : selected->layers) {
            if (!layers.empty()) layers += ", ";
            layers += layer.name + ":" + (layer.state().parameter("enabled") == "true" ? "enabled" : "disabled");
        }
        p["preset_layers"] = layers;
    } else {
        p["preset_layers"] = std::string("unknown");
    }
    const auto& video = preset.renderSettings.videoSettings;
    auto size = video.targetFrameSize();
    if (prefs.makeWidthMultipleOf()) {
        const auto multiple = prefs.makeWidthMultipleOfValue();
        if (multiple > 0) size.width = std::floor(size.width / double(multiple)) * double(multiple);
    }
    p["video_size"] = size.descriptionWithAccuracy(0);
    p["video_codec"] = video.videoCodec().identifier();
    p["container"] = std::string(video.recordingUseMp4() ? "mp4" : "mov");
    return p;
}

AnalyticsParameters recordingStartedParameters(const Preset& preset, const QTRPresetsState& presets,
                                               const std::vector<PresetLayer>& screenCaptureLayers) {
    auto& prefs = Preferences::shared();
    using Type = TimerInstruction::TimeType;
    const auto& timer = preset.renderSettings.timerSettings;
    const bool countdown = prefs.showCountdownTimer();
    AnalyticsParameters extra;
    extra["audio_count"] = static_cast<std::int64_t>(screenCaptureLayers.size());
    extra["use_queue_writer"] = prefs.usesQueueBasedVideoWriter();
    if (prefs.makeWidthMultipleOf()) extra["multiple_of"] = static_cast<std::int64_t>(prefs.makeWidthMultipleOfValue());
    else extra["multiple_of"] = std::string("disabled");
    extra["countdown_timer"] = std::string(countdown ? "enabled" : "disabled");
    extra["start_timer"] = std::string(timer.start.type == Type::notSet ? "disabled" : "enabled");
    extra["end_timer"] = std::string(timer.end.type == Type::notSet ? "disabled" : "enabled");
    const bool simple = presets.viewMode == PresetMode::simple;
    extra["ui_mode"] = std::string(simple ? "simple" : "advanced");
    auto p = recordingAnalyticsParameters(preset, presets.selectedPreset(), std::move(extra));
    if (simple) p["simple_ui_stacked_enabled"] = prefs.simpleModeUIStackSelection();
    if (countdown) p["counter_timer_duration"] = prefs.countdownTimerDuration();
    auto typeName = [](Type t) { return std::string(t == Type::atTime ? "At Time" : "After Duration"); };
    if (timer.start.type != Type::notSet) p["start_timer_type"] = typeName(timer.start.type);
    if (timer.end.type != Type::notSet) p["end_timer_type"] = typeName(timer.end.type);
    std::string sources;
    for (const auto& layer : screenCaptureLayers) sources += (sources.empty() ? "" : ", ") + layer.name;
    p["audio_sources"] = sources;
    return p;
}

AnalyticsParameters recordingEndedParameters(const Preset& preset, const std::optional<Preset>& selected,
                                             double duration, const std::optional<std::string>& reason) {
    AnalyticsParameters extra;
    extra["duration"] = duration;
    extra["error"] = reason.has_value();
    extra["reason"] = reason.value_or("");
    return recordingAnalyticsParameters(preset, selected, std::move(extra));
}

}  // namespace dovovo
