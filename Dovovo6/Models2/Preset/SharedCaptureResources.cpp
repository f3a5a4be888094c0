#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/Preset.h"

namespace dovovo {

namespace {
// The exclusive resource a layer uses: a connected video device, or the connected display
// of an entire-screen capture.
std::optional<ExpensiveResource> exclusiveResource(const PresetLayer& layer, const CaptureDeviceDirectory& devices) {
    const auto& state = layer.state();
    const auto& type = state.layerType();
    if (type.isAVFDevice()) {
        auto device = devices.deviceFor(state.parameter("avDeviceID"));
        if (!device || !(device->hasVideo || device->hasMuxed)) return std::nullopt;
        return ExpensiveResource{device->uniqueID, layer.id, layer.name, device->localizedName};
    }
    if (type.isSCKit() && sckit::captureKind(state) == qtr::ScreenCaptureKind::entireScreen) {
        auto screen = sckit::decodeScreen(state);
        if (!screen) return std::nullopt;
        return ExpensiveResource{screen->displayName(), layer.id, layer.name, screen->displayName()};
    }
    return std::nullopt;
}
}  // namespace

void Preset::computeExpensiveResourceDescriptions(const CaptureDeviceDirectory& devices) {
    if (layers.empty()) {
        QTR_LOG_DEBUG(loggers::preset(), "Preset: {}. Not computing expensive resource descriptions. Layers are empty", name);
        return;
    }
    QTR_LOG_DEBUG(loggers::preset(), "Computing expensive resource descriptions: {}. {}", name, hashValue());
    std::vector<ExpensiveResource> registered;
    for (std::size_t n = layers.size(); n-- > 0;) {
        auto& layer = layers[n];
        auto resource = exclusiveResource(layer, devices);
        if (!resource) {
            // A layer that lost its resource must not keep naming another layer.
            layer.duplicatesExpensiveResource.reset();
            continue;
        }
        auto existing = std::find(registered.begin(), registered.end(), *resource);
        if (existing == registered.end()) {
            QTR_LOG_DEBUG(loggers::preset(), "- layer at index: {}, name: {}. Has expensive resource: {}", n, layer.name,
                          resource->description());
            layer.duplicatesExpensiveResource.reset();
            registered.push_back(*resource);
        } else {
            QTR_LOG_DEBUG(loggers::preset(), "- layer at index: {}, name: {}. Duplicates existing expensive of: {}", n,
                          layer.name, existing->description());
            if (!layer.duplicatesExpensiveResource || layer.duplicatesExpensiveResource->identifier != existing->identifier)
                layer.duplicatesExpensiveResource = *existing;
        }
    }
}

}  // namespace dovovo
