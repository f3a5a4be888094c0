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

// A resolved display: 0 when none, else 1 and the screen's identity (id, name, frame), so a
// display that comes back under another id or frame counts as a change.
void feedScreen(qtr::Hasher& hasher, const std::optional<qtr::Screen>& screen);

}  // namespace dovovo::change_hashes
