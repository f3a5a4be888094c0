// A capture device (a camera or a microphone) as a value both media libraries pass
// around. A microphone's unique ID is its audio device's UID (a sound-server source name),
// so the audio device behind it is found by that UID.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class AudioDevice;

enum class MediaType { video, audio, muxed };
enum class CaptureDeviceType { builtInMicrophone, builtInWideAngleCamera, externalUnknown, external, deskViewCamera };

struct QTR_SHARED2_EXPORT CaptureDevice {
    std::string uniqueID;
    std::string localizedName;
    std::string modelID;
    std::set<MediaType> mediaTypes;
    CaptureDeviceType deviceType = CaptureDeviceType::externalUnknown;
    std::string devicePath;  // cameras: the V4L2 node
    bool isContinuityCamera = false;

    bool hasMediaType(MediaType type) const { return mediaTypes.count(type) != 0; }
    // At least one of them; false for an empty list.
    bool hasAnyOf(const std::vector<MediaType>& media) const;
    bool isAniOSDevice() const;      // muxed and model "iOS Device"
    bool isAudioOnlyDevice() const;  // audio, neither video nor muxed
    // The audio device whose UID is this device's unique ID, or null.
    std::shared_ptr<AudioDevice> qtrAudioDevice() const;
    std::string description() const { return localizedName + " (" + uniqueID + ")"; }
    friend bool operator==(const CaptureDevice& a, const CaptureDevice& b) { return a.uniqueID == b.uniqueID; }
};

}  // namespace qtr
