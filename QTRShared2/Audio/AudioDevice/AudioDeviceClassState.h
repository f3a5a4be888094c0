// Class-wide state of AudioDevice (internal): the registry, the possibly-dead table, the
// global token list and the system listeners, made once per installed hardware backend.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// Threads: read and changed from the main thread, the sound server's notification thread and
// any caller of the device model. `registryLock` (recursive: lookups register devices) guards
// `registry`; `possiblyDeadLock` guards `possiblyDead`; listenerLock() guards `globalTokens`.
// `systemListeners` and `hardware` are written once inside initialise() (under `initialised`)
// and by the test reset, which runs while no other thread uses the model.
struct QTR_SHARED2_EXPORT AudioDeviceClassState {
    std::recursive_mutex registryLock;
    std::map<std::string, AudioDevicePtr> registry;
    std::mutex possiblyDeadLock;
    std::map<std::string, AudioDevicePtr> possiblyDead;
    std::vector<AudioPropertyListenerTokenPtr> globalTokens;  // guarded by listenerLock()
    std::vector<platform::AudioHal::ListenerToken> systemListeners;
    std::shared_ptr<platform::AudioHal> hardware;
    std::once_flag initialised;

    // The current state, made (and initialised) on first use.
    static std::shared_ptr<AudioDeviceClassState> current();
    // The process-wide listener lock.
    static std::mutex& listenerLock();
    void initialise();
    // The registered default-output proxy, made and registered when there is none.
    AudioDevicePtr registerProxy();
};

namespace audiolog {
inline LoggerPtr standard() { return Shared2::app(); }
inline LoggerPtr audio() { return Shared2::audio(); }
inline LoggerPtr properties() { return Shared2::audioProperties(); }
inline LoggerPtr debug() {
    static LoggerPtr logger = Logging::loggerWithID("debug");
    return logger;
}
}  // namespace audiolog

}  // namespace qtr
