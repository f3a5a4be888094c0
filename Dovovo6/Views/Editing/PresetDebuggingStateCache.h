// Where the editing canvas publishes, per layer, the live interface state and transform of a
// drag or resize in progress (the store sees them only when the gesture ends), for the
// developer views. Nothing here is saved, restored or dispatched. Main thread.
//
//   PresetDebuggingStateCache::shared().setUIState(layerID, uiState);      // none removes
//   PresetDebuggingStateCache::shared().setTransformState(transform, layerID);
#pragma once

#include <map>
#include <optional>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Layers/PresetLayerUIState.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3Transform.h"

namespace dovovo {

class DOVOVO6_EXPORT PresetDebuggingStateCache {
public:
    static PresetDebuggingStateCache& shared();

    const std::map<QUuid, PresetLayerUIState>& uiStates() const { return uiStates_; }
    const std::map<QUuid, qtr::ResponsiveLayerLayout3Transform>& transformStates() const { return transformStates_; }
    std::optional<PresetLayerUIState> uiState(const QUuid& layerID) const;

    // A value replaces or adds the layer's entry; none removes it.
    void setUIState(const QUuid& layerID, const std::optional<PresetLayerUIState>& state);
    // The same for the transform, from any thread: stored on a later turn of the main queue.
    void setTransformState(const std::optional<qtr::ResponsiveLayerLayout3Transform>& transform, const QUuid& layerID);

private:
    std::map<QUuid, PresetLayerUIState> uiStates_;
    std::map<QUuid, qtr::ResponsiveLayerLayout3Transform> transformStates_;
};

}  // namespace dovovo
