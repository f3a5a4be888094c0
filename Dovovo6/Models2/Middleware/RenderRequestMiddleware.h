// The frame requests of the application store. A PleaseRenderAFrame asks its synchroniser
// for one forced frame while it passes on to the reduction: during the dispatch, before the
// store publishes the new state, and whether or not the state changes. The reducers make no
// request of their own. Every application store keeps this link innermost (Dovovo6Store).
//
//   store.dispatch(PleaseRenderAFrame(renderer->layerSynchronizer(), context));
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6State.h"
#include "Dovovo6/Models2/store/StoreCore.h"

namespace dovovo {

DOVOVO6_EXPORT Store<Dovovo6State>::Middleware renderRequestMiddleware();

}  // namespace dovovo
