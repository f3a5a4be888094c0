// The analytics events of a recording's life: "recording_started", "recording_aborted" and
// "recording_completed", each a flat dictionary built from the recording's preset, the
// store's selected preset and a few settings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6State.h"

namespace dovovo {

using AnalyticsValue = std::variant<std::string, std::int64_t, double, bool>;
using AnalyticsParameters = std::map<std::string, AnalyticsValue>;
using AnalyticsEventSink = std::function<void(const std::string& name, const AnalyticsParameters& parameters)>;

// The parameters as one JSON object (strings, numbers and Booleans as such).
DOVOVO6_EXPORT std::string analyticsJSON(const AnalyticsParameters& parameters);
// The values as text, for back ends that take text only.
std::map<std::string, std::string> analyticsStrings(const AnalyticsParameters& parameters);

// "preset_name", "preset_layers" (of the selected preset), "video_size", "video_codec" and
// "container" (of `preset`), merged with `extra`.
AnalyticsParameters recordingAnalyticsParameters(const Preset& preset, const std::optional<Preset>& selected,
                                                 AnalyticsParameters extra);
// The "recording_started" parameters; `screenCaptureLayers` are the preset's.
DOVOVO6_EXPORT AnalyticsParameters recordingStartedParameters(const Preset& preset, const QTRPresetsState& presets,
                                               const std::vector<PresetLayer>& screenCaptureLayers);
// The "recording_aborted" / "recording_completed" parameters.
DOVOVO6_EXPORT AnalyticsParameters recordingEndedParameters(const Preset& preset, const std::optional<Preset>& selected,
                                             double duration, const std::optional<std::string>& reason);

}  // namespace dovovo
