// The root of one composited picture: a root layer onto which the rendered layer of every
// preset layer is added as a direct sublayer, the layout manager that places those sublayers
// from their transforms on a canvas, and the transform store that holds one transform per
// layer name. It forwards layout requests to the manager and the manager's per-layer results
// to its own delegate, and tells which named layers lie under a point of a view showing the
// canvas scaled to fit.
//
// Threads: resizeTo, addLayer, addTransform(For), removeLayer, cleanUp and the layout calls
// belong on the main executor (a layout pass elsewhere is refused with an error line);
// canvasSize() may be read from any thread.
#pragma once

#include "QTRVideo2/Layout3/ResponsiveLayerLayout3.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2/Utils/InstanceCounter.h"
#include "QTRVideo2/Layout3/LayoutTransformsStore.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/layertree/Layer.h"

namespace qtr {

class LayerBasedComposition3;

class QTR_VIDEO2_EXPORT LayerBasedComposition3Delegate {
public:
    virtual ~LayerBasedComposition3Delegate() = default;
    // On the main executor, once per placed named layer, in root-layer points.
    virtual Task<void> layoutPerformed(LayerBasedComposition3& composition, std::string layerName,
                                       layout::Rect frame) = 0;
};

class QTR_VIDEO2_EXPORT LayerBasedComposition3 : public ResponsiveLayerLayout3Delegate,
                               public CountableInstance,
                               public std::enable_shared_from_this<LayerBasedComposition3> {
public:
    using TransformError = ResponsiveLayerLayout3::TransformError;
    using LayoutError = ResponsiveLayerLayout3::LayoutError;

    static std::shared_ptr<LayerBasedComposition3> make(const std::string& id,
                                                        std::shared_ptr<LayoutTransformsStore> transformStore);
    ~LayerBasedComposition3() override;

    QUuid id() const override { return id_; }
    const std::string& name() const { return name_; }
    const platform::LayerRef& rootLayer() const { return rootLayer_; }
    const std::shared_ptr<LayoutTransformsStore>& transformStore() const { return transformStore_; }
    layout::Size canvasSize() const { return layoutManager_->canvasSize(); }
    // For developer views only.
    const std::shared_ptr<ResponsiveLayerLayout3>& layoutForDebuggingOnly() const { return layoutManager_; }

    void setDelegate(const std::shared_ptr<LayerBasedComposition3Delegate>& delegate);
    // Detaches: clears the delegate, removes every sublayer of the root layer and takes the
    // root layer's layout manager away (it is not laid out again).
    void cleanUp(const std::shared_ptr<LayerBasedComposition3Delegate>& ifDelegate);

    Task<void> layoutPerformed(ResponsiveLayerLayout3& manager, std::string layerName, layout::Rect frame) override;

    // Nothing happens when the size is the current one and adjustTransforms is false.
    // Otherwise throws LayoutError for (0, 0); else changes the canvas (rescaling stored
    // transforms when asked), then, back on the main executor, marks the root layer for
    // layout when doLayoutAsyncOnMain (without waiting for that layout).
    Task<void> resizeTo(layout::Size size, bool adjustTransforms, bool doLayoutAsyncOnMain);
    // One layout pass at once (main executor).
    void doLayoutSublayersOfRootLayer();

    // Adds a named layer with a stored transform as the topmost sublayer and marks the root
    // for layout (it has nothing to wait for, so it is not a task). Throws TransformError
    // layerHasNoName (no name or "") or noTransformFound (unknown name, or the store is
    // gone); the tree is unchanged then.
    ResponsiveLayerLayout3Transform addLayer(const platform::LayerRef& layer);
    // Stores the transform under the layer's name; a layer without a name (or "") is
    // refused with TransformError layerHasNoName and nothing is stored.
    Task<void> addTransformFor(platform::LayerRef layer, ResponsiveLayerLayout3Transform transform);
    // Into a mutable store; skipped for an allowed read-only store; any other read-only
    // store is a programming error (logged, std::logic_error).
    Task<void> addTransform(std::string named, ResponsiveLayerLayout3Transform transform);
    // Detaches the layer at once; with removeTransform, its transform is removed from a
    // mutable store in a later turn of the main executor. No layout is requested.
    void removeLayer(const platform::LayerRef& layer, bool removeTransform);

    // A layout pass at once, then `then`.
    void layoutImmediatelyThen(const std::function<void()>& then);
    // The layout passes made at once so far (doLayoutSublayersOfRootLayer and
    // layoutImmediatelyThen), whoever asked; not those of a root layer marked for layout.
    int immediateLayouts() const { return immediateLayouts_.load(); }

    std::string stateMomento() const { return {}; }
    void restoreFromMomento(const std::string&) {}

    // Names of the layers under a point of a view (origin top left) that shows the canvas
    // scaled uniformly to fit and centred; a pre-order walk of the tree, bottom-most first,
    // "" for a layer without a name.
    std::vector<std::string> findNamesOfLayersUnderMouse(layout::Point viewPoint, layout::Size viewSize) const;

    LayerBasedComposition3(const std::string& id, std::shared_ptr<LayoutTransformsStore> transformStore);

private:
    const QUuid id_ = QUuid::createUuid();
    const std::string name_;
    const std::shared_ptr<LayoutTransformsStore> transformStore_;
    const std::shared_ptr<ResponsiveLayerLayout3> layoutManager_ = ResponsiveLayerLayout3::make();
    const platform::LayerRef rootLayer_ = platform::Layer::make();
    mutable std::mutex delegateMutex_;
    std::weak_ptr<LayerBasedComposition3Delegate> delegate_;
    std::atomic<int> immediateLayouts_{0};
};

}  // namespace qtr
