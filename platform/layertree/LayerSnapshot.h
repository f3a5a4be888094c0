// A value copy of a layer tree, made under the tree lock in one go, that a render
// thread draws from without racing the threads that change the tree.
#pragma once

#include <memory>
#include <vector>

#include "platform/layertree/Layer.h"
#include "platform/layertree/PlatformLayertreeExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_LAYERTREE_EXPORT LayerSnapshot {
    Layer::State state;                          // animations applied at the snapshot time
    std::vector<LayerSnapshot> sublayers;        // drawing order: by zPosition, then list order
    std::shared_ptr<const LayerSnapshot> mask;   // in this layer's bounds space

    // Copies `root` and everything below it at `atTime` (host seconds). Animation
    // callbacks that became due run after the lock is released, on the calling thread.
    static LayerSnapshot capture(const Layer& root, double atTime = hostTimeSeconds());

    // Total layers in this snapshot (masks included).
    std::size_t layerCount() const;
};

}  // namespace qtr::platform
