// The pause record of one recording: held by the movie writer and by the keypress store.
// Times are host-clock seconds.
#pragma once

#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

struct DOVOVO6_EXPORT PauseInfo {
    bool isPaused = false;
    std::optional<double> pausedAtTime;  // none: invalid
    double totalPauseTime = 0;
};

}  // namespace dovovo
