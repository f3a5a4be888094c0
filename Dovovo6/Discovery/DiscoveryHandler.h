// What runs when discovery reports a layer's native size: the size is recorded, the layer's
// held-back operations run in order, its list is emptied, then the starter hears of it.
#pragma once

#include <functional>
#include <memory>

#include "Dovovo6/Discovery/LayerDiscovery.h"

namespace dovovo {

class Dovovo6Store;

// The handler discovery calls (on its own queue). The work on the store runs as one turn of
// the main queue: setDiscoveryComplete, each pending operation, clearPendingLayerActions,
// then `onSuccess` with the result as delivered. A layer or preset that is gone by then is
// logged and ignored; an error is logged and changes nothing.
DiscoveryHandler defaultDiscoveryHandler(std::weak_ptr<Dovovo6Store> store, const Preset& preset,
                                         const PresetLayer& layer,
                                         std::function<void(const DiscoveryResult&)> onSuccess);

}  // namespace dovovo
