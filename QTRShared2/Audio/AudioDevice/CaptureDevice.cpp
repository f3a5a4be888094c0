#include "QTRShared2/Audio/AudioDevice/CaptureDevice.h"

#include <algorithm>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"

namespace qtr {

bool CaptureDevice::hasAnyOf(const std::vector<MediaType>& media) const {
    return std::any_of(media.begin(), media.end(), [&](MediaType m) { return hasMediaType(m); });
}

bool CaptureDevice::isAniOSDevice() const { return hasMediaType(MediaType::muxed) && modelID == "iOS Device"; }

bool CaptureDevice::isAudioOnlyDevice() const {
    return hasMediaType(MediaType::audio) && !hasMediaType(MediaType::video) && !hasMediaType(MediaType::muxed);
}

std::shared_ptr<AudioDevice> CaptureDevice::qtrAudioDevice() const {
    if (!hasMediaType(MediaType::audio)) return nullptr;
    return AudioDevice::deviceForCoreAudioUID(uniqueID);
}

}  // namespace qtr
