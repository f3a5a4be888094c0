#include "Dovovo6/Synchronization/PresetChangeDetection.h"

#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models2/store/StoreLogging.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

namespace {
using ID = ChangeDetectionIdentifiers;
}  // namespace

bool hasAudioCapableDevice(const PresetLayer& layer, const CaptureDeviceDirectory& devices) {
    if (!layer.layerType().isAVFDevice()) return false;
    for (const char* key : {"avDeviceID", "secondaryAvDeviceID"}) {
        auto device = devices.deviceFor(layer.state().parameter(key));
        if (device && device->hasAudio) return true;
    }
    return false;
}

ChangeHashMap PresetChangeDetection::presetHashes(const Preset& preset) {
    return {{ID::affectsSource, preset.canvasHash()}, {ID::audioVolumeOrMix, preset.audioSettingsHash()}};
}

PresetChangeDetection::PresetChangeDetection(const Preset& preset, const std::optional<PresetChangeDetection>& previous,
                                             const CaptureDeviceDirectory& devices) {
    for (const auto& layer : preset.layers) {
        ChangeHashes comparison;
        const ChangeHashes* before = nullptr;
        if (previous && !previous->layerChanges.empty()) {
            auto it = previous->layerChanges.find(layer.id);
            if (it != previous->layerChanges.end()) before = &it->second;
        }
        if (before) {
            comparison = ChangeHashes(before->current, layer.hashes);
        } else {
            QTR_LOG_DEBUG(storelog::state(), "WARNING: No previous changes! Start with empty change hashes");
            comparison = ChangeHashes({}, layer.hashes);
            comparison.addImpliedChanges();
        }
        changeSummary.markChanged(comparison.changedIdentifiers());
        if (!comparison.changed.empty()) {
            QTR_LOG_DEBUG(storelog::state(), "Layer: {} changed: {}", layer.name,
                          identifiersText(comparison.changedIdentifiers()));
            changedLayerIDs.insert(layer.id);
            asLayers.push_back(layer);
        }
        layerChanges.emplace(layer.id, std::move(comparison));
    }
    presetChanges = ChangeHashes(previous ? previous->presetChanges.current : ChangeHashMap{}, presetHashes(preset));
    changeSummary.markChanged(presetChanges.changedIdentifiers());
    if (changeSummary.hasChanged(ID::audioVolumeOrMix) && changedLayerIDs.empty()) {
        for (const auto& layer : preset.layers) {
            if (!hasAudioCapableDevice(layer, devices)) continue;
            changedLayerIDs.insert(layer.id);
            asLayers.push_back(layer);
            break;
        }
    }
}

}  // namespace dovovo
