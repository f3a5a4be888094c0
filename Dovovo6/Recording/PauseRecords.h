// The pause bookkeeping of a recording. The movie writer and the keypress store each keep a
// PauseInfo; the renderer's pause and resume apply the two rules below to both. Times are host-clock seconds.
//
//   Pause:  not paused -> paused at `now` (a second pause keeps the first moment).
//   Resume: paused -> the pause's length is added to the total; pausedAtTime is kept.
#pragma once

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/PauseInfo.h"

namespace dovovo {

// The host clock (CLOCK_MONOTONIC) in seconds.
double hostSeconds();

DOVOVO6_EXPORT void applyPause(PauseInfo& info, double now);
DOVOVO6_EXPORT void applyResume(PauseInfo& info, double now);

// A pause record read and changed from several threads: every reader gets one consistent
// copy (the paused flag and the total together). It also keeps the moments of every pause,
// so that a buffer is judged by the time it was captured, not by when it reaches the
// writer: on a busy machine a picture or a sound captured before a pause may arrive while
// it lasts, and one captured during it may arrive after the resume.
class DOVOVO6_EXPORT GuardedPauseInfo {
public:
    // Where a buffer captured at host time `time` belongs in a recording whose time zero lies
    // at host time `origin`.
    struct Placement {
        bool paused = false;  // captured while the recording was paused: not written
        double cut = 0;       // seconds of pause between the origin and `time`, to take off
    };
    Placement place(double time, double origin) const {
        std::lock_guard lock(mutex_);
        Placement out;
        if (info_.isPaused && info_.pausedAtTime && time >= *info_.pausedAtTime) out.paused = true;
        for (const auto& [from, to] : pauses_) {
            if (time >= from && time < to) out.paused = true;
            const double overlap = std::min(to, time) - std::max(from, origin);
            if (overlap > 0) out.cut += overlap;
        }
        return out;
    }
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
        if (info_.isPaused && info_.pausedAtTime && now > *info_.pausedAtTime)
            pauses_.emplace_back(*info_.pausedAtTime, now);
        applyResume(info_, now);
        return info_;
    }

private:
    mutable std::mutex mutex_;
    PauseInfo info_;
    std::vector<std::pair<double, double>> pauses_;  // completed pauses: [from, to) host seconds
};

}  // namespace dovovo
