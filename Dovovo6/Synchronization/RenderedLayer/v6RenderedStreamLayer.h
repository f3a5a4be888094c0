// The rendered layer of one preset layer in the composition: the captured frames (through
// the base RenderedStreamLayer), the background and mask fills, mirroring and content zoom,
// click animations, the immediate mouse marker and, for keypress layers, a centred line of
// text. The synchroniser makes one per synchronised layer and hands it the frames; the
// preset renderer applies the layer's appearance to it on each visual-properties pass.
//
//   auto layer = v6RenderedStreamLayer::make(uuidText(presetLayer.id), "#1:Preset/Screen");
//   co_await layer->applyLayerProperties(presetLayer, presenterMode, store.captureDeviceDirectory());
//   layer->applyTextAttributes(presetLayer);
//   layer->takeFillsAndFlips(presetLayer);  layer->applyFlipAndScale();  layer->updateFillTransforms();
//   layer->setCaptureFrameNoAnimation(frame, crop);                      // each frame, any thread
//   layer->addClickAnimation(point, settings);                           // pointer path
//   co_await layer->animateContentZoom(true, 2.0, point);                // main queue
//   layer->cleanupLayerAndMasking(true);                                 // end of life
//
// Sublayers (z positions): back layer 0 and content layer 1 (base), the diagnostic shape 1000
// (detached until shown), the immediate mouse marker and click animations 1002, the text 1005
// (attached by the synchroniser). The background fill is drawn by the back layer (with
// `backOfContentMaskLayer` as the stencil of a symbol); the mask fill by `fullMask`, which
// then masks the whole layer.
//
// Threads: frames, text and click animations arrive on any thread; the fills run on the main
// queue; the zoom on the main queue. Sublayer-tree changes and the fills' draw records are
// made inside renderSafety() (always taken outside the layer tree lock). Layout runs inside
// the tree's transaction, so it places the fill layers without renderSafety; the fill values,
// flips and scale it reads sit behind a small leaf lock that is never held while a layer is
// touched.
#pragma once

#include <QColor>
#include <QImage>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/ColourURLGradientOrSymbol.h"
#include "Dovovo6/Models/Specifications/ClickAnimationSettings.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/Layers/TextAttributes.h"
#include "Dovovo6/Synchronization/RenderedLayer/CenterTextLayer.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayerAcceptingText.h"

namespace dovovo {

// A layer that draws a colour or a two-colour gradient fill. The colour and gradient fills are
// only drawn into layers of this kind.
class DOVOVO6_EXPORT GradientLayer : public qtr::platform::Layer {
public:
    static std::shared_ptr<GradientLayer> make() { return std::make_shared<GradientLayer>(); }
};

class DOVOVO6_EXPORT v6RenderedStreamLayer : public qtr::RenderedStreamLayer,
                              public qtr::RenderedStreamLayerAcceptingText,
                              public qtr::CountableContext {
public:
    // Per-frame work plugged into the layer from outside (person masking): it sees each frame
    // shown without animation and is told first when the layer is cleaned up.
    class FrameHook {
    public:
        virtual ~FrameHook() = default;
        // Inside renderSafety, on the thread that hands the frame over: hand the frame on,
        // never wait here.
        virtual void frameShown(const qtr::CapturedFrame& frame) = 0;
        // The first step of cleanupLayerAndMasking, before the fills are cleared.
        virtual void layerCleanup() = 0;
    };

    // Host seconds; click animations and the zoom begin at its time. Tests use a manual clock.
    using Clock = std::function<double()>;

    // The layer named `named` (the preset layer's id text); its context text is
    // `additionalContext` + " for " + `named`. Follows the "makeWidthMultipleOf" preference.
    static std::shared_ptr<v6RenderedStreamLayer> make(const std::string& named, const std::string& additionalContext);
    explicit v6RenderedStreamLayer(std::string contextText);  // use make()
    ~v6RenderedStreamLayer() override;

    std::string countableContext() const override { return contextText_; }
    void setClock(Clock clock);

    // ---- sublayers ----
    qtr::platform::LayerRef backOfContentMaskLayer() const { return backOfContentMaskLayer_; }
    qtr::platform::LayerRef fullMask() const;
    qtr::platform::LayerRef backgroundShapeRect() const { return backgroundShapeRect_; }
    qtr::platform::LayerRef backgroundShapePosition() const { return backgroundShapePosition_; }
    qtr::platform::LayerRef immediateMouseLayer() const { return immediateMouseLayer_; }
    const std::shared_ptr<CenterTextLayer>& textLayer() const { return textLayer_; }

    // ---- frames ----
    void setupContentLayers(bool makeTransaction) override;
    void layoutSublayers() override;
    // Shows the frame, then hands it to the frame hook (if any) inside renderSafety.
    void setCaptureFrame(const qtr::CapturedFrame& frame, const qtr::RectWithBacking& cropInfo, bool animation) override;
    void setFrameHook(std::shared_ptr<FrameHook> hook);
    std::shared_ptr<FrameHook> frameHook() const;
    // Clears the hook's work, the fill layers and the diagnostic shape, forgets the fills and
    // the draw records, then tears the base down. The layer can be set up again afterwards.
    void cleanupLayerAndMasking(bool makeTransaction) override;

    // ---- diagnostic shape (the people found in the picture) ----
    // Attaches or detaches the shape, only when that changes its presence.
    void showBackgroundShape(bool show);

    // ---- flips, scale and fill placement ----
    // Records the background and mask fills and the two flips ("flipHorizontal",
    // "flipVertical" exactly "true") of the layer.
    void takeFillsAndFlips(const PresetLayer& layer);
    // The content layer's transform: the content scale, each axis negated when flipped.
    void applyFlipAndScale();
    // Places the back layer, its stencil and the full mask at the centre with the fill's
    // scale (URL, symbol and radial gradients only) followed by its offset.
    void updateFillTransforms();
    std::optional<ColourURLGradientOrSymbol> lastBackground() const;
    std::optional<ColourURLGradientOrSymbol> lastFullMask() const;
    bool flipHorizontal() const;
    bool flipVertical() const;
    double currentContentScale() const;
    void setFlips(bool horizontal, bool vertical);

    // ---- the layer's appearance (fills: main queue) ----
    // Background, then mask, then corners, order, shadow, opacity (0 for a keypress layer),
    // visibility, border and content gravity; on the main queue. Whether a device layer
    // shows in presenter mode follows its device in `devices` (the renderer's store's).
    qtr::Task<void> applyLayerProperties(PresetLayer layer, bool presenterModeIsActive,
                                         std::shared_ptr<const CaptureDeviceDirectory> devices);
    // The same for a caller already on the main thread.
    void applyLayerPropertiesOnMain(const PresetLayer& layer, bool presenterModeIsActive,
                                    const CaptureDeviceDirectory& devices);
    void applyBackgroundToLayers(const ColourURLGradientOrSymbol& fill, bool doingResize,
                                 std::optional<qtr::Size> lastFrameSize, qtr::Size sizeBasedOnScale);
    void applyMaskToLayers(const std::optional<ColourURLGradientOrSymbol>& fill, bool doingResize,
                           std::optional<qtr::Size> lastFrameSize, qtr::Size sizeBasedOnScale);
    void applyGradient(const ColourURLGradientOrSymbol& fill, const qtr::platform::LayerRef& toLayer,
                       qtr::Size sizeBasedOnScale);
    void applyURL(const ColourURLGradientOrSymbol& fill, const qtr::platform::LayerRef& toLayer);
    void applySFSymbol(const ColourURLGradientOrSymbol& fill, bool doingResize, std::optional<qtr::Size> lastFrameSize,
                       const qtr::platform::LayerRef& toLayer, const qtr::platform::LayerRef& withMaskLayer);
    void resetBackgroundLayer(const ColourURLGradientOrSymbol& fill, const qtr::platform::LayerRef& maskLayer);
    void resetFullMaskLayer(const ColourURLGradientOrSymbol& fill);
    // The draw records of the fills (image paths, symbol names and sizes) by key.
    std::map<std::string, std::string> transientState() const;
    // How many images the fills have read from disk (each read is one record change).
    int imageLoadCount() const { return imageLoads_.load(); }
    // How many times the fills have drawn a symbol.
    int symbolDrawCount() const { return symbolDraws_.load(); }

    // ---- text (keypress layers) ----
    // Empty text: the whole layer turns transparent and the next change may animate;
    // otherwise the configured opacity comes back and the text is replaced at once.
    void setText(const std::string& text) override;
    // For a keypress layer: its font and colours for the current text, cut at the start
    // when too long. Other layers: nothing.
    void applyTextAttributes(const PresetLayer& layer);
    // Whether the text sublayer is attached (read inside renderSafety).
    bool isShowingTextLayer() const;
    // Attaches the text sublayer, or empties its text and detaches it, when that changes.
    void setShowingTextLayer(bool show);
    std::string textLayerString() const;

    // ---- pointer (click animations, zoom, mouse marker) ----
    // One animation of `settings` at `position` (layer points), inside renderSafety.
    void addClickAnimation(qtr::Point position, const AnimationSettings& settings);
    // Main queue: zoom in by `scale` towards `anchor` (layer points), or back out; both
    // animate for 0.5 s, easing in and out. The fills are placed again.
    qtr::Task<void> animateContentZoom(bool on, double scale, qtr::Point anchor);
    // Shows or hides the mouse marker at `point`; the caller holds renderSafety.
    void showMouseImmediately(bool shown, qtr::Point point);

    // The opacity animation of a click for a timing-function name.
    struct ClickOpacity {
        double from = 1, to = 1;
        bool autoreverses = false;
        double duration = 0;
        std::optional<qtr::platform::TimingFunction> timing;
    };
    static ClickOpacity clickOpacity(const std::string& timingFunctionName, double duration);
    // A click's symbol drawn in `tint` on a clear square of `pixels`. With `hierarchical` a
    // lighter second tone (35 % of the tint's alpha) fills the square and the symbol sits
    // inside it, kClickHaloMargin of the symbol's side in from each edge; the settings'
    // preview draws that square so far beyond its symbol box, a recorded click inside its
    // mark. Null for a name that cannot be drawn.
    static constexpr double kClickHaloMargin = 0.06;
    static QImage clickSymbolImage(const std::string& symbolName, int pixels, const QColor& tint, bool hierarchical);

private:
    void addAnimationAtPosition(qtr::Point positionInLayer, const AnimationSettings& settings);
    void animationDidStop(const std::weak_ptr<qtr::platform::Layer>& animationLayer, bool finished);
    void placeFills(qtr::Size size);
    void forgetDrawRecords(const std::string& layerName);
    void showText(const std::string& text, const std::optional<TextAttributes>& attributes);
    double now() const;

    const std::string contextText_;
    const qtr::platform::LayerRef backOfContentMaskLayer_ = qtr::platform::Layer::make();
    const qtr::platform::LayerRef backgroundShapeRect_ = qtr::platform::Layer::make();
    const qtr::platform::LayerRef backgroundShapePosition_ = qtr::platform::Layer::make();
    const qtr::platform::LayerRef immediateMouseLayer_ = qtr::platform::Layer::make();
    const std::shared_ptr<CenterTextLayer> textLayer_ = CenterTextLayer::make();

    // A leaf lock: never held while a layer is touched.
    mutable std::mutex stateMutex_;
    qtr::platform::LayerRef fullMask_ = qtr::platform::Layer::make();
    std::optional<ColourURLGradientOrSymbol> lastBackground_;
    std::optional<ColourURLGradientOrSymbol> lastFullMask_;
    bool flipHorizontal_ = false;
    bool flipVertical_ = false;
    double currentContentScale_ = 1.0;
    std::string textLayerString_;
    std::optional<TextAttributes> textLayerAttributes_;
    std::shared_ptr<FrameHook> frameHook_;
    Clock clock_;

    std::map<std::string, std::string> transientState_;  // inside renderSafety
    std::atomic<int> imageLoads_{0};
    std::atomic<int> symbolDraws_{0};
    qtr::rx::CancellableSet subscriptions_;
};

// A fill colour for the layer tree (the components taken as generic RGB, clamped to 0...1).
qtr::platform::Color layerColor(const CodableColor& colour);

}  // namespace dovovo
