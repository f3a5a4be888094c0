// Property listeners of an audio hardware backend: registration by token, and delivery of
// one change batch to every listener whose address matches, outside the registry's lock.
//
// Threads: add(), remove() and count() from any thread; deliver() on the thread the
// backend reports changes on (PulseAudioHal: its notification thread). mutex_ guards
// next_ and entries_; deliver() copies the matching listeners under it and calls them
// after releasing it, so a listener may add or remove listeners, and one removed meanwhile
// may still get the batch being delivered.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "platform/audio/AudioHal.h"

namespace qtr::platform {

class QTR_SHARED2_EXPORT HalListenerRegistry {
public:
    AudioHal::ListenerToken add(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                AudioHal::ListenerFn fn);
    bool remove(AudioHal::ListenerToken token);
    // Calls each matching listener once with the addresses it matched. A listener that
    // throws is logged and the others still run.
    void deliver(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& changed) const;
    size_t count() const;

private:
    struct Entry {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        std::shared_ptr<AudioHal::ListenerFn> fn;
    };
    mutable std::mutex mutex_;  // guards next_ and entries_
    AudioHal::ListenerToken next_ = 1;
    std::map<AudioHal::ListenerToken, Entry> entries_;
};

}  // namespace qtr::platform
