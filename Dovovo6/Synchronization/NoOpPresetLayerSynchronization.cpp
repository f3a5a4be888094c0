#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"

namespace dovovo {

qtr::Task<bool> NoOpPresetLayerSynchronization::sourcesEnabled() { co_return sourcesEnabled_.load(); }

qtr::Task<void> NoOpPresetLayerSynchronization::setSourcesEnabled(bool enabled) {
    sourcesEnabled_.store(enabled);
    co_return;
}

}  // namespace dovovo
