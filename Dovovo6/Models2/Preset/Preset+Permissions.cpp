#include "Dovovo6/Models2/Preset/Preset.h"

namespace dovovo {

void Preset::propagatePermissions(const std::vector<qtr::AskPermissionResponse>& permissions, const CaptureDeviceDirectory& devices) {
    lastSeenPermissions = sortedByTarget(permissions);
    for (auto& layer : layers) layer.propagatePermissions(permissions, devices);
}

}  // namespace dovovo
