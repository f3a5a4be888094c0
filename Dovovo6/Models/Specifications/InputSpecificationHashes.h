// Per-run digests of groups of a layer's parameters. The layer's change detection combines
// them into its six change hashes; a digest moves when a parameter of its group changes
// (parameter text included) or when the display or device it names comes or goes. The
// display is looked up among the `screens` the caller gives (its store's connected screens),
// a device in the `devices` it gives (its store's directory).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRShared2/Extensions/Screen.h"

namespace dovovo::change_hashes {

DOVOVO6_EXPORT std::int64_t sourceHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens);
DOVOVO6_EXPORT std::int64_t scKitAudioHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens,
                                           const CaptureDeviceDirectory& devices);
DOVOVO6_EXPORT std::int64_t audioVolumeOrMixHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens,
                                                 const CaptureDeviceDirectory& devices);
// The earlier name of audioVolumeOrMixHash.
inline std::int64_t audioMixHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens,
                                 const CaptureDeviceDirectory& devices) {
    return audioVolumeOrMixHash(s, screens, devices);
}
DOVOVO6_EXPORT std::int64_t layoutHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens);
DOVOVO6_EXPORT std::int64_t propertiesHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens);
DOVOVO6_EXPORT std::int64_t connectionHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens);

// The six digests of one layer at once, its display resolved already (`display`: what
// sckit::decodeScreen gives for the layer among the caller's screens); each is the value
// the function of its name gives.
struct Digests {
    std::int64_t source = 0, scKitAudio = 0, audioVolumeOrMix = 0, layout = 0, properties = 0, connection = 0;
};
DOVOVO6_EXPORT Digests digests(const InputSpecificationState& s, const std::optional<qtr::Screen>& display,
                               const CaptureDeviceDirectory& devices);
// What the sound digests read of the devices: a screen-capture layer brings sound, a device
// layer when one of its devices in `devices` has sound.
DOVOVO6_EXPORT bool producesAudio(const InputSpecificationState& s, const CaptureDeviceDirectory& devices);
// The digest of a resolved display as the digests feed it (feedScreen).
DOVOVO6_EXPORT std::int64_t displayDigest(const std::optional<qtr::Screen>& display);

// A resolved display: 0 when none, else 1 and the screen's identity (id, name, frame), so a
// display that comes back under another id or frame counts as a change.
void feedScreen(qtr::Hasher& hasher, const std::optional<qtr::Screen>& screen);

}  // namespace dovovo::change_hashes
