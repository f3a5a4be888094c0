// Look-ups of a layer's devices and display that several preset and layer queries share.
#pragma once

#include <optional>

#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"

namespace dovovo {

inline std::optional<qtr::CropAreaState> layerCropArea(const PresetLayer& layer) { return appearance::cropArea(layer.state()); }

// The device of `devices` named by a parameter ("avDeviceID", "secondaryAvDeviceID").
inline std::optional<CaptureDeviceInfo> layerDevice(const InputSpecificationState& state, const char* key,
                                                    const CaptureDeviceDirectory& devices) {
    return devices.deviceFor(state.parameter(key));
}

}  // namespace dovovo
