// The parameters of a capture-device layer: its main device, the companion device that
// supplies the sound of a camera without a microphone, and the permission marks. Devices
// are looked up in the directory the caller gives (its store's or context's) every time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"

namespace dovovo {

// "avDeviceID", "secondaryAvDeviceID", "avfMicrophonePermissionGranted",
// "avfCameraPermissionGranted", "includedInPresenterOverlay".
const std::vector<std::string>& avfPropertyKeys();

namespace device {

DOVOVO6_EXPORT std::optional<std::string> avDeviceID(const InputSpecificationState& s);
DOVOVO6_EXPORT std::optional<std::string> secondaryAvDeviceID(const InputSpecificationState& s);
bool avfMicrophonePermissionGranted(const InputSpecificationState& s);
DOVOVO6_EXPORT bool avfCameraPermissionGranted(const InputSpecificationState& s);

// The main device, then the secondary one, each when connected (found in `devices`).
DOVOVO6_EXPORT std::vector<CaptureDeviceInfo> avDevices(const InputSpecificationState& s,
                                                        const CaptureDeviceDirectory& devices);
// The device whose sound the layer records.
DOVOVO6_EXPORT std::optional<CaptureDeviceInfo> audioDevice(const InputSpecificationState& s,
                                                            const CaptureDeviceDirectory& devices);
// The main device delivers pictures.
DOVOVO6_EXPORT bool isVideoDevice(const InputSpecificationState& s, const CaptureDeviceDirectory& devices);
DOVOVO6_EXPORT bool devicesHaveAudio(const std::vector<CaptureDeviceInfo>& devices);

// A new device layer's state (name, defaults, discovery state, companion device), the
// name and the companion taken from `devices`.
DOVOVO6_EXPORT InputSpecificationState makeDeviceState(const CaptureDeviceInfo& device,
                                                       const CaptureDeviceDirectory& devices);
// Stores the first audio-only device of `devices` with exactly the main device's name.
void findSecondaryAudioDevice(InputSpecificationState& s, const CaptureDeviceDirectory& devices);

}  // namespace device
}  // namespace dovovo
