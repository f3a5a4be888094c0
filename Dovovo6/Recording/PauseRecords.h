// The pause bookkeeping of a recording. The movie writer and the keypress store each keep a
// PauseInfo; the renderer's pause and resume apply the two rules below to both. Times are host-clock seconds.
//
//   Pause:  not paused -> paused at `now` (a second pause keeps the first moment).
//   Resume: paused -> the pause's length is added to the total; pausedAtTime is kept.
#pragma once

#include <mutex>

#include "Dovovo6/Dovovo6Export.h"
#include "Dovovo6/Models/PauseInfo.h"

namespace dovovo {

// The host clock (CLOCK_MONOTONIC) in seconds.
double hostSeconds();

DOVOVO6_EXPORT void applyPause(PauseInfo& info, double now);
DOVOVO6_EXPORT void applyResume(PauseInfo& info, double now);

// A pause record read and changed from several threads: every reader gets one consistent
// copy (the paused flag and the total together).
class DOVOVO6_EXPORT GuardedPauseInfo {
public:
    PauseInfo get() const {
        std::lock_guard lock(mutex_);
        return info_;
    }
    PauseInfo pause(double now) {
        std::lock_guard lock(mutex_);
        applyPause(info_, now);
        return info_;
    }
    PauseInfo resume(double now) {
        std::lock_guard lock(mutex_);
        applyResume(info_, now);
        return info_;
    }

private:
    mutable std::mutex mutex_;
    PauseInfo info_;
};

}  // namespace dovovo
