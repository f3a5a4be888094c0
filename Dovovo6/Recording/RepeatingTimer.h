// A repeating tick on a scheduler (real time, or virtual time in tests): the first tick one
// period after the start (or after `firstDelay`). Cancelling (or destroying the Cancellable) ends it; a tick that
// is already running finishes.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace dovovo {

qtr::rx::Cancellable repeatEvery(const std::shared_ptr<qtr::rx::Scheduler>& scheduler, qtr::Nanoseconds period,
                                 std::function<void()> tick, std::optional<qtr::Nanoseconds> firstDelay = std::nullopt);

// Ticks on a fixed grid: the k-th tick is due `k` periods after the start, so a late tick
// does not delay the ones after it (a tick that is overdue fires at once).
qtr::rx::Cancellable repeatAtFixedRate(const std::shared_ptr<qtr::rx::Scheduler>& scheduler, qtr::Nanoseconds period,
                                       std::function<void()> tick);

}  // namespace dovovo
