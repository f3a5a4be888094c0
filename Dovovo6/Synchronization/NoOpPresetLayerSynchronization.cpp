#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"

#include "Dovovo6/Synchronization/PLSActor.h"

namespace dovovo {

qtr::Task<bool> NoOpPresetLayerSynchronization::sourcesEnabled() {
    co_await qtr::on(PLSActor::shared());
    co_return sourcesEnabled_;
}

qtr::Task<void> NoOpPresetLayerSynchronization::setSourcesEnabled(bool enabled) {
    co_await qtr::on(PLSActor::shared());
    sourcesEnabled_ = enabled;
}

}  // namespace dovovo
