// Which layers of a preset contribute screen-capture sound and how that sound is to be
// captured. Made afresh by the synchroniser for every synchronisation and handed to frame
// sources when they are made or updated; a plain value, usable on any thread.
#pragma once

#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"

namespace dovovo {

struct DOVOVO6_EXPORT SCKitAudioSyncInfo {
    // In preset order.
    std::vector<PresetLayer> audioContributors;
    AudioReconfigurationResponse resolution;

    // The names of the contributors that own the captured sound, joined by ", ".
    std::string audioOwnerNames() const {
        std::string names;
        for (const auto& layer : audioContributors) {
            if (!layer.isSCKitAudioOwner(audioContributors, resolution.recordAllAudio)) continue;
            if (!names.empty()) names += ", ";
            names += layer.name;
        }
        return names;
    }
    // "SCKitAudioSyncInfo(audioContributors: A,B, resolution: <resolution>)"
    std::string debugDescription() const {
        std::string names;
        for (const auto& layer : audioContributors) names += (names.empty() ? "" : ",") + layer.name;
        return "SCKitAudioSyncInfo(audioContributors: " + names + ", resolution: " + resolution.description() + ")";
    }
};

}  // namespace dovovo
