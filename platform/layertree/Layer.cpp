#include "platform/layertree/Layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/layertree/Transaction.h"

namespace qtr::platform {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

std::atomic<std::uint64_t>& revision() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}
// The lock of every operation that may change a tree: counts the change for views that
// redraw only when something changed.
struct WriteLock {
    explicit WriteLock(std::recursive_mutex& m) : lock(m) { revision().fetch_add(1, std::memory_order_relaxed); }
    std::lock_guard<std::recursive_mutex> lock;
};

LoggerPtr logger() { return Logging::loggerWithID("layertree"); }

std::function<void(std::function<void()>)>& layoutScheduler() {
    static std::function<void(std::function<void()>)> post;
    return post;
}

bool finite(double v) { return std::isfinite(v); }
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
}  // namespace

std::uint64_t layerTreeRevision() { return revision().load(std::memory_order_relaxed); }

std::recursive_mutex& layerTreeLock() {
    static std::recursive_mutex lock;
    return lock;
}

LayerRef Layer::make(std::optional<std::string> name) {
    auto layer = std::make_shared<Layer>();
    layer->state_.name = std::move(name);
    return layer;
}

Layer::~Layer() = default;

// ---- identity and tree ----

std::optional<std::string> Layer::name() const {
    Lock l(layerTreeLock());
    return state_.name;
}
void Layer::setName(std::optional<std::string> name) {
    WriteLock l(layerTreeLock());
    state_.name = std::move(name);
}

std::vector<LayerRef> Layer::sublayers() const {
    Lock l(layerTreeLock());
    return sublayers_;
}

LayerRef Layer::superlayer() const {
    Lock l(layerTreeLock());
    return superlayer_.lock();
}

bool Layer::isAncestorOrSelf(const Layer* candidate) const {
    for (const Layer* p = this; p; p = p->superlayer_.lock().get())
        if (p == candidate) return true;
    return false;
}

void Layer::detachLocked() {
    if (auto parent = superlayer_.lock()) {
        auto& list = parent->sublayers_;
        list.erase(std::remove_if(list.begin(), list.end(), [this](const LayerRef& l) { return l.get() == this; }),
                   list.end());
    }
    superlayer_.reset();
}

bool Layer::insertSublayer(const LayerRef& layer, std::size_t index) {
    WriteLock l(layerTreeLock());
    if (!layer || isAncestorOrSelf(layer.get())) {
        QTR_LOG_ERROR(logger(), "Refused to add layer {} below {}: it would make a cycle",
                      layer ? layer->state_.name.value_or("(unnamed)") : "(none)", state_.name.value_or("(unnamed)"));
        return false;
    }
    layer->detachLocked();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = weak_from_this();
    return true;
}

bool Layer::addSublayer(const LayerRef& layer) {
    WriteLock l(layerTreeLock());
    return insertSublayer(layer, sublayers_.size());
}

void Layer::setSublayers(const std::vector<LayerRef>& layers) {
    WriteLock l(layerTreeLock());
    for (auto& old : std::vector<LayerRef>(sublayers_)) old->detachLocked();
    for (const auto& layer : layers) addSublayer(layer);
}

void Layer::removeFromSuperlayer() {
    WriteLock l(layerTreeLock());
    detachLocked();
}

LayerRef Layer::sublayerNamed(std::string_view name) const {
    Lock l(layerTreeLock());
    for (const auto& s : sublayers_)
        if (s->state_.name && *s->state_.name == name) return s;
    return nullptr;
}

LayerRef Layer::findLayerNamed(std::string_view name) {
    Lock l(layerTreeLock());
    if (state_.name && *state_.name == name) return shared_from_this();
    for (const auto& s : sublayers_)
        if (auto found = s->findLayerNamed(name)) return found;
    return nullptr;
}

// ---- geometry ----

Rect Layer::bounds() const {
    Lock l(layerTreeLock());
    return state_.bounds;
}
void Layer::setBounds(Rect bounds) {
    if (bounds.isNaNOrInfinite()) return;
    bool resized = false;
    {
        WriteLock l(layerTreeLock());
        resized = !(state_.bounds.size == bounds.size);
        state_.bounds = bounds;
    }
    if (resized) setNeedsLayout();
}

Point Layer::position() const {
    Lock l(layerTreeLock());
    return state_.position;
}
void Layer::setPosition(Point position) {
    if (!finite(position)) return;
    WriteLock l(layerTreeLock());
    noteChange("position", state_.position, position);
    state_.position = position;
}

Point Layer::anchorPoint() const {
    Lock l(layerTreeLock());
    return state_.anchorPoint;
}
void Layer::setAnchorPoint(Point anchor) {
    if (!finite(anchor)) return;
    WriteLock l(layerTreeLock());
    noteChange("anchorPoint", state_.anchorPoint, anchor);
    state_.anchorPoint = anchor;
}

namespace {
AffineTransform toSuperlayer(const Layer::State& s) {
    const Point anchorInBounds{s.bounds.origin.x + s.anchorPoint.x * s.bounds.size.width,
                               s.bounds.origin.y + s.anchorPoint.y * s.bounds.size.height};
    return AffineTransform::translation(s.position.x, s.position.y)
        .after(s.transform)
        .after(AffineTransform::translation(-anchorInBounds.x, -anchorInBounds.y));
}
}  // namespace

AffineTransform Layer::transformToSuperlayer() const {
    Lock l(layerTreeLock());
    return toSuperlayer(state_);
}

Rect Layer::frame() const {
    Lock l(layerTreeLock());
    return toSuperlayer(state_).applyToRect(state_.bounds);
}

void Layer::setFrame(Rect frame) {
    if (frame.isNaNOrInfinite()) return;
    WriteLock l(layerTreeLock());
    const Rect f = Rect(frame.minX(), frame.minY(), frame.width(), frame.height());
    const Point position{f.origin.x + state_.anchorPoint.x * f.size.width,
                         f.origin.y + state_.anchorPoint.y * f.size.height};
    noteChange("position", state_.position, position);
    state_.position = position;
    const bool resized = !(state_.bounds.size == f.size);
    state_.bounds.size = f.size;
    if (resized) setNeedsLayout();
}

double Layer::zPosition() const {
    Lock l(layerTreeLock());
    return state_.zPosition;
}
void Layer::setZPosition(double z) {
    if (!finite(z)) return;
    WriteLock l(layerTreeLock());
    state_.zPosition = z;
}

AffineTransform Layer::transform() const {
    Lock l(layerTreeLock());
    return state_.transform;
}
void Layer::setTransform(AffineTransform transform) {
    if (!transform.isFinite()) return;
    WriteLock l(layerTreeLock());
    noteChange("transform", state_.transform, transform);
    state_.transform = transform;
}

// ---- appearance ----

float Layer::opacity() const {
    Lock l(layerTreeLock());
    return state_.opacity;
}
void Layer::setOpacity(float opacity) {
    if (!std::isfinite(opacity)) return;
    WriteLock l(layerTreeLock());
    const float clamped = std::clamp(opacity, 0.0f, 1.0f);
    noteChange("opacity", static_cast<double>(state_.opacity), static_cast<double>(clamped));
    state_.opacity = clamped;
}

bool Layer::isOpaque() const {
    Lock l(layerTreeLock());
    return state_.opaque;
}
void Layer::setOpaque(bool opaque) {
    WriteLock l(layerTreeLock());
    state_.opaque = opaque;
}

bool Layer::isHidden() const {
    Lock l(layerTreeLock());
    return state_.hidden;
}
void Layer::setHidden(bool hidden) {
    WriteLock l(layerTreeLock());
    state_.hidden = hidden;
}

std::optional<Color> Layer::backgroundColor() const {
    Lock l(layerTreeLock());
    return state_.backgroundColor;
}
void Layer::setBackgroundColor(std::optional<Color> color) {
    WriteLock l(layerTreeLock());
    state_.backgroundColor = color;
}

double Layer::cornerRadius() const {
    Lock l(layerTreeLock());
    return state_.cornerRadius;
}
void Layer::setCornerRadius(double radius) {
    if (!finite(radius)) return;
    WriteLock l(layerTreeLock());
    state_.cornerRadius = std::max(0.0, radius);
}

bool Layer::masksToBounds() const {
    Lock l(layerTreeLock());
    return state_.masksToBounds;
}
void Layer::setMasksToBounds(bool masks) {
    WriteLock l(layerTreeLock());
    state_.masksToBounds = masks;
}

LayerBorder Layer::border() const {
    Lock l(layerTreeLock());
    return state_.border;
}
void Layer::setBorder(LayerBorder border) {
    if (!finite(border.width)) return;
    WriteLock l(layerTreeLock());
    border.width = std::max(0.0, border.width);
    state_.border = border;
}
void Layer::setBorderWidth(double width) {
    WriteLock l(layerTreeLock());
    auto b = state_.border;
    b.width = width;
    setBorder(b);
}
void Layer::setBorderColor(Color color) {
    WriteLock l(layerTreeLock());
    state_.border.color = color;
}

LayerShadow Layer::shadow() const {
    Lock l(layerTreeLock());
    return state_.shadow;
}
void Layer::setShadow(LayerShadow shadow) {
    if (!finite(shadow.radius) || !finite(shadow.offset) || !std::isfinite(shadow.opacity)) return;
    WriteLock l(layerTreeLock());
    shadow.radius = std::max(0.0, shadow.radius);
    shadow.opacity = std::clamp(shadow.opacity, 0.0f, 1.0f);
    state_.shadow = shadow;
}

// ---- fills ----

std::optional<LayerGradient> Layer::gradient() const {
    Lock l(layerTreeLock());
    return state_.gradient;
}
void Layer::setGradient(std::optional<LayerGradient> gradient) {
    WriteLock l(layerTreeLock());
    state_.gradient = std::move(gradient);
}

std::optional<LayerText> Layer::text() const {
    Lock l(layerTreeLock());
    return state_.text;
}
void Layer::setText(std::optional<LayerText> text) {
    WriteLock l(layerTreeLock());
    state_.text = std::move(text);
}

// ---- contents ----

LayerContents Layer::contents() const {
    Lock l(layerTreeLock());
    return state_.contents;
}
void Layer::setContents(LayerContents contents) {
    WriteLock l(layerTreeLock());
    state_.contents = std::move(contents);
}

Rect Layer::contentsRect() const {
    Lock l(layerTreeLock());
    return state_.contentsRect;
}
void Layer::setContentsRect(Rect rect) {
    if (rect.isNaNOrInfinite()) return;
    WriteLock l(layerTreeLock());
    state_.contentsRect = rect;
}

ContentsGravity Layer::contentsGravity() const {
    Lock l(layerTreeLock());
    return state_.contentsGravity;
}
void Layer::setContentsGravity(ContentsGravity gravity) {
    WriteLock l(layerTreeLock());
    state_.contentsGravity = gravity;
}

std::vector<LayerFilter> Layer::filters() const {
    Lock l(layerTreeLock());
    return state_.filters;
}
void Layer::setFilters(std::vector<LayerFilter> filters) {
    WriteLock l(layerTreeLock());
    state_.filters = std::move(filters);
}

LayerRef Layer::mask() const {
    Lock l(layerTreeLock());
    return mask_;
}
void Layer::setMask(LayerRef mask) {
    WriteLock l(layerTreeLock());
    if (mask && mask->isAncestorOrSelf(this)) {
        QTR_LOG_ERROR(logger(), "Refused a mask that contains the masked layer");
        return;
    }
    if (mask && isAncestorOrSelf(mask.get())) {
        QTR_LOG_ERROR(logger(), "Refused an ancestor as a mask");
        return;
    }
    mask_ = std::move(mask);
}

// ---- layout ----

std::vector<LayoutConstraint> Layer::constraints() const {
    Lock l(layerTreeLock());
    return constraints_;
}

void Layer::setConstraints(std::vector<LayoutConstraint> constraints) {
    LayerRef parent;
    {
        WriteLock l(layerTreeLock());
        constraints_ = std::move(constraints);
        parent = superlayer_.lock();
    }
    if (parent) parent->setNeedsLayout();
}

void Layer::setLayoutManager(std::shared_ptr<LayoutManager> manager) {
    WriteLock l(layerTreeLock());
    layoutManager_ = std::move(manager);
}
std::shared_ptr<LayoutManager> Layer::layoutManager() const {
    Lock l(layerTreeLock());
    return layoutManager_;
}

void Layer::setLayoutScheduler(std::function<void(std::function<void()>)> post) {
    WriteLock l(layerTreeLock());
    layoutScheduler() = std::move(post);
}

void Layer::setNeedsLayout() {
    std::function<void(std::function<void()>)> post;
    {
        WriteLock l(layerTreeLock());
        if (needsLayout_) return;  // one pass is already pending
        needsLayout_ = true;
        post = layoutScheduler();
    }
    if (post) {
        std::weak_ptr<Layer> weak = weak_from_this();
        post([weak] {
            if (auto layer = weak.lock()) layer->layoutIfNeeded();
        });
    }
}

bool Layer::needsLayout() const {
    Lock l(layerTreeLock());
    return needsLayout_;
}

void Layer::layoutIfNeeded() {
    std::shared_ptr<LayoutManager> manager;
    bool run = false;
    {
        WriteLock l(layerTreeLock());
        run = needsLayout_;
        needsLayout_ = false;
        manager = layoutManager_;
    }
    if (!run) {
        for (const auto& sub : sublayers()) sub->layoutIfNeeded();
        return;
    }
    // Outside the tree lock: layout managers take their own locks first.
    if (manager) manager->layoutSublayers(*this); else layoutSublayers();
    // Then the sublayers this pass (or anything before it) marked, depth first.
    for (const auto& sub : sublayers()) sub->layoutIfNeeded();
}

// ---- animations ----

bool Layer::allowsImplicitAnimation(std::string_view) const { return true; }

void Layer::noteChange(std::string_view key, const LayerAnimation::Value& from, const LayerAnimation::Value& to) {
    const double duration = Transaction::animationDuration();
    if (duration <= 0 || Transaction::disableActions() || !allowsImplicitAnimation(key)) return;
    if (from == to) return;
    LayerAnimation animation;
    animation.keyPath = std::string(key);
    animation.from = from;
    animation.to = to;
    animation.duration = duration;
    animation.timing = Transaction::timingFunction();
    addAnimation(std::move(animation), std::string(key));
}

void Layer::addAnimation(LayerAnimation animation, std::string key) {
    WriteLock l(layerTreeLock());
    if (animation.beginTime <= 0) animation.beginTime = hostTimeSeconds();
    removeAnimation(key);
    animations_.push_back(ActiveAnimation{std::move(key), std::move(animation), false});
}

void Layer::removeAnimation(const std::string& key) {
    WriteLock l(layerTreeLock());
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const auto& entry) { return entry.key == key; }),
                      animations_.end());
}

void Layer::removeAllAnimations() {
    WriteLock l(layerTreeLock());
    animations_.clear();
}

std::vector<std::string> Layer::animationKeys() const {
    Lock l(layerTreeLock());
    std::vector<std::string> keys;
    for (const auto& entry : animations_) keys.push_back(entry.key);
    return keys;
}

Layer::State Layer::state() const {
    Lock l(layerTreeLock());
    return state_;
}

}  // namespace qtr::platform
