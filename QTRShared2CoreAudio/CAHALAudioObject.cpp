#include "QTRShared2CoreAudio/CAHALAudioObject.h"

#include <mutex>

namespace qtr {

namespace {
// Never destroyed: device objects held by other statics release their listeners through
// them while the process exits, after function-local statics made later are gone.
std::mutex& hardwareMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<platform::AudioHal>& hardwareSlot() {
    static auto* slot = new std::shared_ptr<platform::AudioHal>;
    return *slot;
}
}  // namespace

void CAHALAudioObject::SetHardware(std::shared_ptr<platform::AudioHal> hardware) {
    std::lock_guard lock(hardwareMutex());
    hardwareSlot() = std::move(hardware);
}

std::shared_ptr<platform::AudioHal> CAHALAudioObject::GetHardware() {
    std::lock_guard lock(hardwareMutex());
    return hardwareSlot();
}

std::shared_ptr<platform::AudioHal> CAHALAudioObject::Hardware() {
    std::lock_guard lock(hardwareMutex());
    if (!hardwareSlot()) throw CAException(kAudioHardwareNotRunningError);
    return hardwareSlot();
}

std::string CAHALAudioObject::CopyName() const {
    std::string name;
    ThrowIfError(Hardware()->getName(objectID_, name));
    return name;
}

std::string CAHALAudioObject::CopyManufacturer() const {
    std::string manufacturer;
    ThrowIfError(Hardware()->getManufacturer(objectID_, manufacturer));
    return manufacturer;
}

platform::AudioHal::ListenerToken CAHALAudioObject::AddPropertyListener(const AudioObjectPropertyAddress& address,
                                                                        platform::AudioHal::ListenerFn fn) const {
    platform::AudioHal::ListenerToken token = 0;
    ThrowIfError(Hardware()->addPropertyListener(objectID_, address, std::move(fn), token));
    return token;
}

void CAHALAudioObject::RemovePropertyListener(platform::AudioHal::ListenerToken token) const {
    ThrowIfError(Hardware()->removePropertyListener(token));
}

}  // namespace qtr
