// The application's start of keyboard listening: one event tap for the process, handed to the
// shared keypress store, kept for the rest of the run. Main thread, once.
#pragma once

#include <memory>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace qtr {
class EventTap;
}

namespace dovovo {

DOVOVO6_EXPORT void startKeypressListeningAtLaunch();
// That event tap once listening has started; none before (and in tools that never start it).
DOVOVO6_EXPORT std::shared_ptr<qtr::EventTap> applicationEventTap();

}  // namespace dovovo
