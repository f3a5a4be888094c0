// Whether the calling thread runs a job of the main executor (layout passes and store changes
// belong there).
#pragma once

#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr::layout {

inline bool onMainExecutor() { return mainQueue().isCurrent(); }

}  // namespace qtr::layout
