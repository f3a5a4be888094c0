// Base of the hardware helper classes: one object of the audio hardware layer by ID, with
// its name, manufacturer and property listeners. Every operation throws CAException with
// the failed call's status. The process-wide hardware backend is installed once by the
// shared library (or by a test) before the first call; without one every call fails with
// kAudioHardwareNotRunningError.
#pragma once

#include <memory>
#include <string>

#include "QTRShared2CoreAudio/CAHALTypes.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/audio/AudioHal.h"

namespace qtr {

class QTR_SHARED2_COREAUDIO_EXPORT CAHALAudioObject {
public:
    explicit CAHALAudioObject(AudioObjectID objectID) : objectID_(objectID) {}
    virtual ~CAHALAudioObject() = default;

    AudioObjectID GetObjectID() const { return objectID_; }
    void SetObjectID(AudioObjectID objectID) { objectID_ = objectID; }
    std::string CopyName() const;
    std::string CopyManufacturer() const;

    platform::AudioHal::ListenerToken AddPropertyListener(const AudioObjectPropertyAddress& address,
                                                          platform::AudioHal::ListenerFn fn) const;
    void RemovePropertyListener(platform::AudioHal::ListenerToken token) const;

    static void SetHardware(std::shared_ptr<platform::AudioHal> hardware);
    static std::shared_ptr<platform::AudioHal> GetHardware();  // may be null
    static std::shared_ptr<platform::AudioHal> Hardware();       // throws when none is installed

protected:
    AudioObjectID objectID_;
};

}  // namespace qtr
