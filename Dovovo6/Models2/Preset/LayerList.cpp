#include "Dovovo6/Models2/Preset/LayerList.h"

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

std::int64_t LayerList::hashValue() const {
    // A sealed storage is never written again, so its hash stays what it was.
    if (isSealed() && storage_ && storage_->hashKnown.load(std::memory_order_acquire))
        return storage_->hash.load(std::memory_order_relaxed);
    qtr::Hasher hasher;
    hasher.combine(static_cast<std::uint64_t>(size()));
    for (const auto& layer : vector()) layer.hashInto(hasher);
    const std::int64_t value = hasher.finalize();
    if (isSealed() && storage_) {
        storage_->hash.store(value, std::memory_order_relaxed);
        storage_->hashKnown.store(true, std::memory_order_release);
    }
    return value;
}

}  // namespace dovovo
