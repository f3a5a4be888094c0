#include "Dovovo6/Recording/PauseRecords.h"

#include "platform/media/MediaTime.h"

namespace dovovo {

double hostSeconds() { return static_cast<double>(qtr::platform::hostTimeNanoseconds()) / 1e9; }

void applyPause(PauseInfo& info, double now) {
    if (info.isPaused) return;
    info.isPaused = true;
    info.pausedAtTime = now;
}

void applyResume(PauseInfo& info, double now) {
    if (!info.isPaused) return;
    if (info.pausedAtTime) info.totalPauseTime += now - *info.pausedAtTime;
    info.isPaused = false;
}

}  // namespace dovovo
