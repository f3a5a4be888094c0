// Hops to the main executor for the layout code: run at once when already there, else post.
#pragma once

#include <utility>

#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr::layout {

inline bool onMainExecutor() { return mainQueue().isCurrent(); }

template <class F>
void continueOnMain(F&& work) {
    if (onMainExecutor()) {
        work();
    } else {
        mainQueue().post(std::forward<F>(work));
    }
}

}  // namespace qtr::layout
