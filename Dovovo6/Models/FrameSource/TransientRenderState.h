// Render-time facts of layers that are not preset data: whether a capture layer is zooming
// and where the mouse was when the zoom began (global bottom-left coordinates). One shared
// instance; safe from any thread.
#pragma once

#include <map>
#include <mutex>

#include <QUuid>

#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

struct RenderState {
    bool zoomActive = false;
    qtr::Point mouseInGlobalQuad1AtStartOfZoom{0, 0};
};

class TransientRenderState {
public:
    static TransientRenderState& shared() {
        static auto* state = new TransientRenderState();
        return *state;
    }
    // The layer's entry; a layer without one is not zooming, at (0, 0).
    RenderState value(const QUuid& layerID) const {
        std::lock_guard lock(mutex_);
        auto it = state_.find(layerID);
        return it == state_.end() ? RenderState{} : it->second;
    }
    void setValue(const QUuid& layerID, RenderState value) {
        std::lock_guard lock(mutex_);
        state_[layerID] = value;
    }
    void remove(const QUuid& layerID) {
        std::lock_guard lock(mutex_);
        state_.erase(layerID);
    }

private:
    mutable std::mutex mutex_;
    std::map<QUuid, RenderState> state_;
};

}  // namespace dovovo
