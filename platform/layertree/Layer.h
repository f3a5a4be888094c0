// Our layer model: a tree of named layers in y-up canvas space (points), drawn by the
// renderers in platform/gpu.
//
// Threads: captured frames are set from capture threads, layout runs on the main thread
// and the render thread reads the tree. Every property access takes one process-wide
// recursive tree lock briefly; a Transaction holds it from begin to commit, so several
// changes reach the renderer at once. The renderer only takes it to copy a LayerSnapshot
// and draws from that copy. The tree lock is the innermost lock: never wait for another
// thread while holding it (inside a transaction included).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/layertree/LayoutConstraint.h"
#include "platform/layertree/LayerAnimation.h"
#include "platform/layertree/LayerGeometry.h"
#include "platform/layertree/LayerTypes.h"
#include "platform/layertree/PlatformLayertreeExport.h"

namespace qtr::platform {

class Layer;
using LayerRef = std::shared_ptr<Layer>;

// Places the sublayers of the layer it is attached to.
class QTR_PLATFORM_LAYERTREE_EXPORT LayoutManager {
public:
    virtual ~LayoutManager() = default;
    virtual Size preferredSize(Layer& layer) = 0;
    virtual void layoutSublayers(Layer& layer) = 0;
};

// The process-wide tree lock (recursive).
QTR_PLATFORM_LAYERTREE_EXPORT std::recursive_mutex& layerTreeLock();
// Grows with every operation that may change any layer tree (properties, sublayers,
// masks, animations): a view that shows a tree redraws only when it moved.
QTR_PLATFORM_LAYERTREE_EXPORT std::uint64_t layerTreeRevision();

class QTR_PLATFORM_LAYERTREE_EXPORT Layer : public std::enable_shared_from_this<Layer> {
public:
    static LayerRef make(std::optional<std::string> name = std::nullopt);
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // ---- identity and tree ----
    // Absent and "" are different names.
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);
    std::vector<LayerRef> sublayers() const;  // back to front, in insertion order
    LayerRef superlayer() const;
    // Appends on top. A layer that has another superlayer moves; adding the layer itself
    // or one of its ancestors is refused (false, logged, tree unchanged).
    bool addSublayer(const LayerRef& layer);
    bool insertSublayer(const LayerRef& layer, std::size_t index);
    void setSublayers(const std::vector<LayerRef>& layers);
    virtual void removeFromSuperlayer();
    // A direct sublayer with that name.
    LayerRef sublayerNamed(std::string_view name) const;
    // This layer or a descendant with that name, depth first in list order.
    LayerRef findLayerNamed(std::string_view name);

    // ---- geometry (points, y up, in the superlayer's space) ----
    Rect bounds() const;
    void setBounds(Rect bounds);
    Point position() const;
    void setPosition(Point position);
    Point anchorPoint() const;  // unit coordinates of the bounds, (0.5, 0.5) by default
    void setAnchorPoint(Point anchor);
    // Get: the bounding box of the transformed bounds in the superlayer. Set: the position
    // and the bounds size through the anchor point (the transform is kept).
    Rect frame() const;
    void setFrame(Rect frame);
    virtual double zPosition() const;
    virtual void setZPosition(double z);
    // Applied about the anchor point (scale, rotation, flips, translation).
    AffineTransform transform() const;
    void setTransform(AffineTransform transform);
    // Maps this layer's bounds space into its superlayer's space.
    AffineTransform transformToSuperlayer() const;

    // ---- appearance ----
    float opacity() const;
    void setOpacity(float opacity);  // clamped to 0...1; NaN keeps the old value
    // A promise that the contents cover the bounds with opaque pixels (alpha 255), which
    // lets renderers skip what lies below the layer.
    bool isOpaque() const;
    void setOpaque(bool opaque);
    bool isHidden() const;
    void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color);
    double cornerRadius() const;
    void setCornerRadius(double radius);
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);
    LayerBorder border() const;
    void setBorder(LayerBorder border);
    void setBorderWidth(double width);
    void setBorderColor(Color color);
    LayerShadow shadow() const;
    void setShadow(LayerShadow shadow);

    // ---- fills drawn by the renderer (above the background, below the contents) ----
    std::optional<LayerGradient> gradient() const;
    void setGradient(std::optional<LayerGradient> gradient);
    std::optional<LayerText> text() const;
    void setText(std::optional<LayerText> text);

    // ---- contents ----
    LayerContents contents() const;
    void setContents(LayerContents contents);  // shares the pointer, never copies pixels
    void clearContents() { setContents(std::monostate{}); }
    Rect contentsRect() const;  // unit rectangle of the contents, y up (origin at the bottom left)
    void setContentsRect(Rect rect);
    ContentsGravity contentsGravity() const;
    void setContentsGravity(ContentsGravity gravity);

    // Filters applied to the contents (the blend-with-mask filter is the one kind).
    std::vector<LayerFilter> filters() const;
    void setFilters(std::vector<LayerFilter> filters);

    // ---- mask: a layer (in this layer's bounds space) whose alpha masks this layer ----
    LayerRef mask() const;
    void setMask(LayerRef mask);

    // ---- layout ----
    // Read by the superlayer's constraint layout manager; setting them marks the
    // superlayer for layout.
    std::vector<LayoutConstraint> constraints() const;
    void setConstraints(std::vector<LayoutConstraint> constraints);
    void setLayoutManager(std::shared_ptr<LayoutManager> manager);
    std::shared_ptr<LayoutManager> layoutManager() const;
    // Marks the layer; when a scheduler is installed, one coalesced layout pass is posted.
    void setNeedsLayout();
    bool needsLayout() const;
    // Runs the layout manager (or layoutSublayers()) if the layer was marked, then does the
    // same for the sublayers, depth first. A change of the bounds size marks a layer.
    void layoutIfNeeded();
    virtual void layoutSublayers() {}
    // Where layout passes run (the main executor). Without one, layout runs only on
    // layoutIfNeeded().
    static void setLayoutScheduler(std::function<void(std::function<void()>)> post);

    // ---- animations (evaluated at render time) ----
    void addAnimation(LayerAnimation animation, std::string key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    // Whether a change of `key` ("opacity", "transform", "anchorPoint", "position",
    // "bounds", "contents", ...) may animate implicitly; subclasses switch keys off.
    virtual bool allowsImplicitAnimation(std::string_view key) const;

    // Everything a renderer needs of one layer, copied under the tree lock.
    struct State {
        std::optional<std::string> name;
        Rect bounds;
        Point position;
        Point anchorPoint{0.5, 0.5};
        double zPosition = 0;
        AffineTransform transform;
        float opacity = 1;
        bool hidden = false;
        bool opaque = false;
        std::optional<Color> backgroundColor;
        double cornerRadius = 0;
        bool masksToBounds = false;
        LayerBorder border;
        LayerShadow shadow;
        std::optional<LayerGradient> gradient;
        std::optional<LayerText> text;
        LayerContents contents;
        std::vector<LayerFilter> filters;
        Rect contentsRect = Rect(0, 0, 1, 1);
        ContentsGravity contentsGravity = ContentsGravity::resize;
    };
    State state() const;

private:
    friend struct LayerSnapshot;
    bool isAncestorOrSelf(const Layer* candidate) const;
    void detachLocked();
    void noteChange(std::string_view key, const LayerAnimation::Value& from, const LayerAnimation::Value& to);

    State state_;
    std::weak_ptr<Layer> superlayer_;
    std::vector<LayerRef> sublayers_;
    LayerRef mask_;
    std::shared_ptr<LayoutManager> layoutManager_;
    std::vector<LayoutConstraint> constraints_;
    bool needsLayout_ = false;
    struct ActiveAnimation {
        std::string key;
        LayerAnimation animation;
        bool started = false;
    };
    mutable std::vector<ActiveAnimation> animations_;
};

}  // namespace qtr::platform
