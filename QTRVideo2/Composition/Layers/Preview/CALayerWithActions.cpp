#include "QTRVideo2/Composition/Layers/Preview/CALayerWithActions.h"

#include <mutex>

namespace qtr {

void CALayerWithActions::setActionEnabled(const std::string& action, bool enabled) {
    std::lock_guard lock(platform::layerTreeLock());
    actionMapping_[action] = enabled;
}

bool CALayerWithActions::allowsImplicitAnimation(std::string_view key) const {
    {
        std::lock_guard lock(platform::layerTreeLock());
        auto it = actionMapping_.find(key);
        if (it != actionMapping_.end() && !it->second) return false;
    }
    return platform::Layer::allowsImplicitAnimation(key);
}

}  // namespace qtr
