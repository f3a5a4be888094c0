// The stress test's sound check of one screen-capture layer: whether the layer owns the
// applications' sound, and whether its stream, once configured, captures accordingly.
#pragma once

#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

struct DOVOVO6_EXPORT StressAudioFacts {
    std::string layerName;
    bool outputs = false;     // the layer owns the captured sound (false with per-layer sound off)
    bool configured = false;  // its stream has a configuration
    bool capturing = false;   // its stream's sound capture runs
};

// The report for a layer that should (or should not) output sound; none when it agrees.
inline std::optional<std::string> stressAudioProblem(const StressAudioFacts& facts, bool shouldOutput) {
    auto text = [](bool b) { return std::string(b ? "true" : "false"); };
    if (facts.outputs != shouldOutput)
        return "The layer: " + facts.layerName + " has an audio mismatch. Should output: " + text(shouldOutput) +
               ", but is: " + text(facts.outputs);
    if (!facts.configured) return "The layer: " + facts.layerName + " has no last SCConfiguration";
    if (facts.capturing != shouldOutput)
        return "The layer: " + facts.layerName + " has an SCConfiguration audio mismatch. Should output: " +
               text(shouldOutput) + ", but is: " + text(facts.capturing);
    return std::nullopt;
}

}  // namespace dovovo
