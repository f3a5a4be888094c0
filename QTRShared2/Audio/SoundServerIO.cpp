#include "QTRShared2/Audio/SoundServerIO.h"

#include <memory>
#include <mutex>

#include "platform/audio/IoStream.h"
#include "platform/pulse/PulseIoBackend.h"

namespace qtr {

void installSoundServerIO() {
    // Checked and installed under the backend's own lock, so two callers install one.
    std::lock_guard lock(platform::io::backendMutex());
    if (!platform::io::installedBackend()) platform::io::installedBackend() = std::make_shared<platform::io::PulseBackend>();
}

}  // namespace qtr
