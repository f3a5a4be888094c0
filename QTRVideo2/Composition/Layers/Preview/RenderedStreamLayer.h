// The layer that shows one capture layer's frames inside the composition. It owns a back
// layer ("backOfOfContentLayer", for backgrounds, fills and masks of subclasses) and on top
// of it the content layer ("contentLayer"), whose contents are the captured surface and
// whose contents rectangle shows only the crop (or the frame's own clip), stretched over the
// layer's bounds.
//
// Threads: setCaptureFrame may be called from any thread (once per frame, no lock held
// across it); structural changes of the sublayers happen under renderSafety(), a recursive
// lock that subclasses take around their own sublayer work. renderSafety() is always taken
// outside the layer tree lock, never inside it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <QUuid>

#include "QTRShared2/Utils/InstanceCounter.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/Composition/Layers/Preview/CALayerWithActions.h"
#include "QTRVideo2/Composition/Layers/Preview/LayerClearing.h"
#include "QTRVideo2/Layout3/RectWithBacking.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/layertree/Layer.h"

namespace qtr {

class QTR_VIDEO2_EXPORT RenderedStreamLayer : public platform::Layer, public ClearableLayer, public CountableInstance {
public:
    // The error overrides of setupContentLayers may throw.
    class Error : public std::runtime_error {
    public:
        enum class Code { badRenderer };
        explicit Error(Code code) : std::runtime_error("badRenderer"), code_(code) {}
        Code code() const { return code_; }

    private:
        Code code_;
    };

    // Makes a layer of type T (this class or a subclass), runs its setupContentLayers
    // (the subclass's override included), then names it. A throwing setup is logged and the
    // layer stays usable with whatever the setup built.
    template <class T = RenderedStreamLayer, class... Args>
    static std::shared_ptr<T> make(const std::string& name, Args&&... args) {
        auto layer = std::make_shared<T>(std::forward<Args>(args)...);
        layer->finishInit(name);
        return layer;
    }

    RenderedStreamLayer();
    ~RenderedStreamLayer() override;

    QUuid id() const override;
    void setId(QUuid id);
    const std::shared_ptr<CALayerWithActions>& contentLayer() const { return contentLayer_; }
    platform::LayerRef backOfContentLayer() const;
    std::recursive_mutex& renderSafety() const { return renderSafety_; }
    bool makeWidthMultipleOf() const { return makeWidthMultipleOf_.load(); }
    void setMakeWidthMultipleOf(bool on) { makeWidthMultipleOf_.store(on); }
    float lastOpacity() const { return lastOpacity_.load(); }
    void setLastOpacity(float opacity) { lastOpacity_.store(opacity); }

    // Tears the layer down at the end of its life: both content layers and then the layer
    // itself are cleared and detached, and the retained frame is released.
    virtual void cleanupLayerAndMasking(bool makeTransaction);
    virtual void replaceBackOfContentLayer(const platform::LayerRef& with, bool makeTransaction);
    // Builds the back and content layers; overrides may throw Error.
    virtual void setupContentLayers(bool makeTransaction);

    // Shows one frame: its contents go to the content layer (or its text to setText when
    // this layer accepts text), and the content layer's contentsRect becomes the crop, or
    // the frame's own clip when the crop is empty or not finite (width floored to
    // RenderRounding's multiple when makeWidthMultipleOf is on). Keeps the frame alive.
    virtual void setCaptureFrame(const CapturedFrame& frame, const RectWithBacking& cropInfo, bool animation);
    void setCaptureFrameNoAnimation(const CapturedFrame& frame, const RectWithBacking& cropInfo);
    bool hasRetainedFrame() const;

    void clearEverything(bool makeTransaction) override;
    // Clears the contents of this layer and of both content layers, then detaches.
    void removeFromSuperlayer() override;
    // Stores the value; the back layer stays at 0 and the content layer at 1.
    void setZPosition(double z) override;
    // Both content layers cover this layer's bounds.
    void layoutSublayers() override;

protected:
    void finishInit(const std::string& name);

private:
    void replaceBackLocked(const platform::LayerRef& with);

    mutable std::mutex idMutex_;
    QUuid id_ = QUuid::createUuid();
    const std::shared_ptr<CALayerWithActions> contentLayer_ = CALayerWithActions::make();
    mutable std::mutex backMutex_;  // a leaf lock: guards the pointer only
    platform::LayerRef backOfContentLayer_ = platform::Layer::make();
    mutable std::recursive_mutex renderSafety_;
    std::atomic<bool> makeWidthMultipleOf_{false};
    std::atomic<float> lastOpacity_{1.0f};
    mutable std::mutex frameMutex_;  // a leaf lock: guards the retained frame only
    std::shared_ptr<const CapturedFrame> retainedFrame_;
};

// The text of a layer for log lines: its type and name.
QTR_VIDEO2_EXPORT std::string layerDescription(const platform::Layer& layer);

}  // namespace qtr
