// The change detection of one preset against the detection of the previous store state:
// which layers changed which aspects, and the preset-level changes (canvas and frame rate,
// preset audio settings), merged into one summary with the implied changes.
//
//   auto first = PresetChangeDetection(preset, std::nullopt, devices);   // every filled layer changed
//   auto next = PresetChangeDetection(edited, first, devices);           // only what moved since
//   request.layers = next.changedLayerIDs;
//
// Runs on every store change (on the main thread); a plain value.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Synchronization/ChangeHashes.h"

namespace dovovo {

// A device layer one of whose devices ("avDeviceID", "secondaryAvDeviceID") offers sound.
bool hasAudioCapableDevice(const PresetLayer& layer, const CaptureDeviceDirectory& devices);

struct DOVOVO6_EXPORT PresetChangeDetection {
    // Only `changed` is filled: every layer's and the preset's changes, implications added.
    ChangeHashes changeSummary;
    std::map<QUuid, ChangeHashes> layerChanges;
    ChangeHashes presetChanges;
    std::set<QUuid> changedLayerIDs;
    std::vector<PresetLayer> asLayers;

    PresetChangeDetection() = default;
    // With no changes of the layers, the preset's audio change goes to its first layer whose
    // device in `devices` offers sound.
    PresetChangeDetection(const Preset& preset, const std::optional<PresetChangeDetection>& previous,
                          const CaptureDeviceDirectory& devices);

    // The two preset-level hashes: affectsSource (canvas size, frame rate) and
    // audioVolumeOrMix (the preset's audio settings).
    static ChangeHashMap presetHashes(const Preset& preset);

    friend bool operator==(const PresetChangeDetection&, const PresetChangeDetection&) = default;
};

}  // namespace dovovo
