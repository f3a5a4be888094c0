// Render-time facts of layers that are not preset data: whether a capture layer is zooming
// and where the mouse was when the zoom began (global bottom-left coordinates). One shared
// instance; safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/Extensions/EventTapEvent.h"

namespace dovovo {

struct DOVOVO6_EXPORT RenderState {
    bool zoomActive = false;
    qtr::Point mouseInGlobalQuad1AtStartOfZoom{0, 0};
};

class DOVOVO6_EXPORT TransientRenderState {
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

    // Records the zoom key of `event` for the layer. When the key goes down on a layer that
    // was not zooming (`wasZooming`), the current mouse location becomes the zoom's anchor;
    // otherwise the stored anchor stays (also when the key is let go).
    void updateZoomState(const QUuid& layerID, const qtr::EventTapEvent& event, bool wasZooming) {
        const bool held = event.isZoomHeldDown();
        std::optional<qtr::Point> start;
        if (held && !wasZooming) start = mouseLocation();  // outside the lock
        std::lock_guard lock(mutex_);
        auto& entry = state_[layerID];
        entry = RenderState{held, start.value_or(entry.mouseInGlobalQuad1AtStartOfZoom)};
    }

    // Where the mouse is, in global bottom-left points; tests replace it.
    using MouseLocation = std::function<qtr::Point()>;
    void setMouseLocationProvider(MouseLocation provider) {
        std::lock_guard lock(mutex_);
        mouseLocation_ = std::move(provider);
    }

private:
    qtr::Point mouseLocation() const;

    mutable std::mutex mutex_;
    std::map<QUuid, RenderState> state_;
    MouseLocation mouseLocation_;
};

}  // namespace dovovo
