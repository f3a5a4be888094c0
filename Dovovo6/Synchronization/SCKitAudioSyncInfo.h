// Which layers of a preset contribute screen-capture sound and how that sound is to be
// captured. Made afresh by the synchroniser for every synchronisation and handed to frame
// sources when they are made or updated; a plain value, usable on any thread.
#pragma once

#include <vector>

#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"

namespace dovovo {

struct SCKitAudioSyncInfo {
    // In preset order.
    std::vector<PresetLayer> audioContributors;
    AudioReconfigurationResponse resolution;
};

}  // namespace dovovo
