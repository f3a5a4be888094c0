// Seams for tests of the audio device model: each replaces process-wide state that the
// application sets once (or never). The application's code does not include this header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr::platform {
class AudioHal;
}

namespace qtr::testing {

// Drops every registered device, token and listener, installs `hardware` and runs the
// device model's class initialisation again.
QTR_SHARED2_EXPORT void resetAudioDevices(std::shared_ptr<platform::AudioHal> hardware);

// The clock of channel peak times (CLOCK_MONOTONIC nanoseconds); none: the real one.
QTR_SHARED2_EXPORT void setAudioChannelClock(std::function<int64_t()> clock);

// The process list's procfs and sysfs roots, the clock of its caches, the caches emptied,
// and how many application-path lookups ran since.
QTR_SHARED2_EXPORT void setProcessListRoots(std::filesystem::path procRoot, std::filesystem::path cpuinfo,
                         std::filesystem::path dmiFolder);
QTR_SHARED2_EXPORT void setProcessListClock(std::function<int64_t()> clock);
QTR_SHARED2_EXPORT void clearProcessListCaches();
QTR_SHARED2_EXPORT int processListPathLookups();

}  // namespace qtr::testing
