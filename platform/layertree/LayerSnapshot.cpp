#include "platform/layertree/LayerSnapshot.h"

#include <algorithm>

namespace qtr::platform {

namespace {
using Callbacks = std::vector<std::function<void()>>;

void applyValue(Layer::State& s, const std::string& keyPath, const LayerAnimation::Value& v) {
    if (keyPath == "opacity") {
        if (const auto* d = std::get_if<double>(&v)) s.opacity = static_cast<float>(std::clamp(*d, 0.0, 1.0));
    } else if (keyPath == "transform") {
        if (const auto* t = std::get_if<AffineTransform>(&v)) s.transform = *t;
    } else if (keyPath == "anchorPoint") {
        if (const auto* p = std::get_if<Point>(&v)) s.anchorPoint = *p;
    } else if (keyPath == "position") {
        if (const auto* p = std::get_if<Point>(&v)) s.position = *p;
    }
}
}  // namespace


LayerSnapshot LayerSnapshot::capture(const Layer& root, double atTime) {
    Callbacks due;
    LayerSnapshot result;
    {
        std::lock_guard<std::recursive_mutex> lock(layerTreeLock());
        struct Walk {
            double time;
            Callbacks& due;
            LayerSnapshot operator()(const Layer& layer) {
                LayerSnapshot snap;
                snap.state = layer.state_;
                auto& animations = layer.animations_;
                for (auto it = animations.begin(); it != animations.end();) {
                    auto& a = it->animation;
                    auto value = a.valueAt(time);
                    if (!value) { ++it; continue; }
                    if (!it->started) {
                        it->started = true;
                        if (a.didStart) due.push_back(a.didStart);
                    }
                    const bool finished = a.isFinishedAt(time);
                    if (finished && a.removedOnCompletion) {
                        // The model value shows from now on, as after removal.
                        if (a.didStop) due.push_back([cb = a.didStop] { cb(true); });
                        it = animations.erase(it);
                        continue;
                    }
                    applyValue(snap.state, a.keyPath, *value);
                    ++it;
                }
                snap.sublayers.reserve(layer.sublayers_.size());
                for (const auto& s : layer.sublayers_) snap.sublayers.push_back((*this)(*s));
                std::stable_sort(snap.sublayers.begin(), snap.sublayers.end(),
                                 [](const LayerSnapshot& a, const LayerSnapshot& b) {
                                     return a.state.zPosition < b.state.zPosition;
                                 });
                if (layer.mask_) snap.mask = std::make_shared<const LayerSnapshot>((*this)(*layer.mask_));
                return snap;
            }
        };
        result = Walk{atTime, due}(root);
    }
    for (auto& cb : due) cb();
    return result;
}

std::size_t LayerSnapshot::layerCount() const {
    std::size_t n = 1 + (mask ? mask->layerCount() : 0);
    for (const auto& s : sublayers) n += s.layerCount();
    return n;
}

}  // namespace qtr::platform
