#include "Dovovo6/Views/Editing/PresetDebuggingStateCache.h"

#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

PresetDebuggingStateCache& PresetDebuggingStateCache::shared() {
    static auto* cache = new PresetDebuggingStateCache;
    return *cache;
}

std::optional<PresetLayerUIState> PresetDebuggingStateCache::uiState(const QUuid& layerID) const {
    auto it = uiStates_.find(layerID);
    if (it == uiStates_.end()) return std::nullopt;
    return it->second;
}

void PresetDebuggingStateCache::setUIState(const QUuid& layerID, const std::optional<PresetLayerUIState>& state) {
    if (state)
        uiStates_.insert_or_assign(layerID, *state);
    else
        uiStates_.erase(layerID);
}

void PresetDebuggingStateCache::setTransformState(const std::optional<qtr::ResponsiveLayerLayout3Transform>& transform,
                                                  const QUuid& layerID) {
    qtr::mainQueue().post([this, transform, layerID] {
        if (transform)
            transformStates_.insert_or_assign(layerID, *transform);
        else
            transformStates_.erase(layerID);
    });
}

}  // namespace dovovo
