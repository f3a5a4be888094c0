// The layout manager of a composition's root layer. It keeps the canvas size and, on each
// layout pass, gives every direct sublayer of the root its frame from the transform stored
// under the sublayer's name. On a canvas change it can rescale every stored transform by one
// factor so the arrangement keeps fitting (the responsive resize). After each pass it reports
// the placed layers to its delegate and posts notifications.
//
// Threads: the state is guarded by a small lock, so canvasSize() and the other readers work
// from any thread. A layout pass must run on the main executor; elsewhere it is refused with
// an error line. Store calls of a canvas change run on the main executor.
#pragma once

#include "QTRShared2/Runtime/NotificationCenter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <QUuid>

#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Utils/InstanceCounter.h"

#include "QTRVideo2/Layout3/LayoutTransformsStore.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3Transform.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/layertree/Layer.h"

namespace qtr {

class ResponsiveLayerLayout3;

class QTR_VIDEO2_EXPORT ResponsiveLayerLayout3Delegate {
public:
    virtual ~ResponsiveLayerLayout3Delegate() = default;
    // On the main executor, once per placed named layer after a pass that placed them all;
    // the calls of one pass are awaited one after the other.
    virtual Task<void> layoutPerformed(ResponsiveLayerLayout3& manager, std::string layerName, layout::Rect frame) = 0;
};

class QTR_VIDEO2_EXPORT ResponsiveLayerLayout3 : public platform::LayoutManager,
                               public CountableInstance,
                               public std::enable_shared_from_this<ResponsiveLayerLayout3> {
public:
    class TransformError : public std::runtime_error {
    public:
        enum class Code { noOutputSize, scaleWasNaN, noTransformFound, layerHasNoName };
        explicit TransformError(Code code) : std::runtime_error(describe(code)), code_(code) {}
        Code code() const { return code_; }
        static const char* describe(Code code);

    private:
        Code code_;
    };

    class LayoutError : public std::runtime_error {
    public:
        enum class Code { sizeCantBeEmpty };
        explicit LayoutError(Code code) : std::runtime_error("sizeCantBeEmpty"), code_(code) {}
        Code code() const { return code_; }

    private:
        Code code_;
    };

    struct LayoutDoneInfo {
        std::string name;
        layout::Rect frame;
        friend bool operator==(const LayoutDoneInfo&, const LayoutDoneInfo&) = default;
    };

    static constexpr const char* rootLayerName = "Root Layer For Composition";
    static constexpr const char* layoutModified = "ResponsiveLayerLayout3.layoutModified";
    static constexpr const char* layoutPerformed = "ResponsiveLayerLayout3.layoutPerformed";
    static constexpr const char* layerFrameUpdated = "com.qtr.orxv6.layerFrameUpdated";

    // Registers with the instance counter; removed again when destroyed.
    static std::shared_ptr<ResponsiveLayerLayout3> make();
    ResponsiveLayerLayout3() = default;
    ~ResponsiveLayerLayout3() override;

    QUuid id() const override { return id_; }

    layout::Size canvasSize() const;
    std::optional<ResponsiveLayerLayout3Transform> scaleTrackingTransform() const;
    std::int64_t numTimesLayoutCalled() const;

    void updateScaleTrackingTransform(const ResponsiveLayerLayout3Transform& transform);
    void setDelegate(const std::shared_ptr<ResponsiveLayerLayout3Delegate>& delegate);
    void setTransformStore(const std::shared_ptr<LayoutTransformsStore>& store);
    std::shared_ptr<LayoutTransformsStore> transformStore() const;

    // Throws LayoutError for exactly (0, 0) and changes nothing; otherwise changes the canvas,
    // rescaling the stored transforms when asked (the store is used on the main executor),
    // and posts layoutModified. Lays nothing out.
    Task<void> setCanvasSize(layout::Size size, bool adjustTransforms);

    // The rectangle the whole composition covers on the current canvas.
    layout::Rect originalCompositionRect() const;
    double linearScaleNeededToFitComposition(layout::Size to) const;

    layout::Size preferredSize(platform::Layer& layer) override;
    // One layout pass; see the class comment.
    void layoutSublayers(platform::Layer& layer) override;

    layout::Rect computeLayerRectForTransform(const ResponsiveLayerLayout3Transform& transform) const;
    // The same, with the layer's centre in the rectangle's origin.
    layout::Rect computeLayerPositionAndSize(const ResponsiveLayerLayout3Transform& transform) const;
    // Removes the layer's transform from a mutable store.
    Task<void> removing(platform::LayerRef layer);

    static double linearScaleNeededToFitSource(layout::Size from, layout::Size to);
    static layout::Point offsetToCenter(layout::Size from, layout::Size to);
    static layout::Point centerPositionInCanvasFor(const ResponsiveLayerLayout3Transform& source,
                                                   layout::Size inTargetOfSize);
    static layout::Point offsetFromCenterOfCanvasFor(const ResponsiveLayerLayout3Transform& source);

private:
    struct State {
        layout::Size canvasSize{0, 0};
        std::int64_t numTimesLayoutCalled = 0;
        std::optional<ResponsiveLayerLayout3Transform> scaleTrackingTransform;
    };
    State snapshot() const;
    State modifyState(const std::function<void(State&)>& change);
    Task<void> changeCanvas(layout::Size size, bool adjustTransforms);
    static Task<void> tellDelegate(std::weak_ptr<ResponsiveLayerLayout3> manager, std::vector<LayoutDoneInfo> placed);
    void place(const std::vector<platform::LayerRef>& sublayers, LayoutTransformsStore& store);

    const QUuid id_ = QUuid::createUuid();
    mutable std::mutex stateMutex_;  // held only to copy or change State
    State state_;
    mutable std::mutex linksMutex_;
    std::weak_ptr<ResponsiveLayerLayout3Delegate> delegate_;
    std::weak_ptr<LayoutTransformsStore> transformStore_;
};

}  // namespace qtr
