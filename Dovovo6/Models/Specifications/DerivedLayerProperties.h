// Facts that follow from a layer's type and a few parameters: its automatic name and
// whether it yields a picture or sound, is drawn, or has a source at all. The type
// application itself is InputSpecificationState::applyLayerType.
#pragma once

#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"

namespace dovovo {

// "computedLayerName" as stored.
std::optional<std::string> computedLayerName(const InputSpecificationState& s);

// Every capture layer, a device layer whose main device delivers pictures, every image
// layer, a keypress layer drawn onto the canvas.
// (A device is found in `devices`, the directory of the caller's store or context.)
DOVOVO6_EXPORT bool hasVideo(const InputSpecificationState& s, const CaptureDeviceDirectory& devices);
// Every capture layer; a device layer when one of its devices in `devices` offers sound.
DOVOVO6_EXPORT bool hasAudio(const InputSpecificationState& s, const CaptureDeviceDirectory& devices);
// Entire-screen captures and images at once; other captures and devices once a non-zero
// native size is known; keypress layers drawn onto the canvas.
DOVOVO6_EXPORT bool isShownOnCanvas(const InputSpecificationState& s);
// Capture and device layers; image layers whose file resolves.
DOVOVO6_EXPORT bool hasCaptureOrImageSource(const InputSpecificationState& s);

// The automatic name the layer-name reset uses (capture layers are named elsewhere, by
// the capture-name query): "Video", "Audio", "Video&Audio" for devices, the image file's
// name without extension or "Empty", "Keypress Animation"; none for separators and empty.
// A device layer's devices are found in `devices`.
DOVOVO6_EXPORT std::optional<std::string> computeNonCaptureLayerName(const InputSpecificationState& s,
                                                                     const CaptureDeviceDirectory& devices);

}  // namespace dovovo
