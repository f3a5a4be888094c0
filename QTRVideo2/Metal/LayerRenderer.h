// The object through which the system renders the composition's layer tree and converts
// the frames for the movie writer: it keeps the root layer (weakly), the render size, one
// layer-tree renderer for that size and one converter.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QTRVideo2/Metal/CALayerToMetalRenderer.h"
#include "QTRVideo2/Metal/MTLTextureToCMSampleBufferConverter.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// Threads: set up and cleaned up from the main thread, rendered from the render thread, read
// (readyToRender, renderSize) from either. `mutex_` guards the renderer, size, root layer and
// count; the converter keeps its own lock.
class QTR_VIDEO2_EXPORT LayerRenderer {
public:
    // Enough for the movie writer's queue of pictures (up to 16), which keeps rendered
    // targets instead of copies, and the frames in hand; the heap grows only as needed.
    static constexpr int defaultMaxTexturesToAllocate = 24;

    explicit LayerRenderer(platform::CompositorOptions compositor = {}) : compositor_(compositor) {}
    explicit LayerRenderer(platform::CompositorBackend backend)
        : LayerRenderer(CALayerToMetalRenderer::optionsFor(backend)) {}
    ~LayerRenderer();

    // Make a renderer for `size`; its errors pass on and leave the previous state as it was.
    void initializeRenderer(Size size, const platform::LayerRef& rootLayer, int maxTextures);
    // A new renderer only when the size differs; errors pass on, the previous one is kept.
    void updateRenderer(Size size, int maxTextures, const std::optional<std::string>& context);
    // Stops the renderer, detaches the root layer from its superlayer and forgets both.
    void cleanUp();

    // A texture, or nothing: no renderer ("No renderer; ignored"), no root layer any more
    // ("No layer to render, ignored"), or the renderer had none to give. `frameTime`: the
    // frame-grid slot's host time the texture carries.
    MetalTextureRef renderLayerTreeToTexture(CALayerToMetalRendererDelegate* delegate,
                                             std::optional<std::int64_t> frameTime = std::nullopt);

    // The recording's road: renders as renderLayerTreeToTexture, but hands `out` the frames
    // that completed, which with a backend that reads back late is the one begun by the
    // previous call (each texture carries its own frame time). When the renderer was
    // replaced meanwhile, the old one's last frame comes out first. Frames come out in
    // order, each once; finishLateFrames() hands out the one still on its way.
    using LateFrameOut = std::function<void(const MetalTextureRef&)>;
    void renderLayerTreeLate(std::optional<std::int64_t> frameTime, const LateFrameOut& out);
    void finishLateFrames(const LateFrameOut& out);

    platform::PixelBufferRef convertTextureToPixelBuffer(const MetalTextureRef& texture);
    platform::VideoSampleBuffer convertTextureToCMSampleBuffer(const MetalTextureRef& texture, platform::MediaTime frameTime,
                                                               platform::MediaTime duration,
                                                               std::optional<Rect> clipRect = std::nullopt);

    bool readyToRender() const;
    std::optional<Size> renderSize() const;
    std::shared_ptr<CALayerToMetalRenderer> layerRenderer() const;
    // Kept here and given to each renderer made later (a resize makes a new one).
    bool emitMetalStats() const;
    void setEmitMetalStats(bool on);
    std::int64_t renderCount() const;
    MTLTextureToCMSampleBufferConverter& sampleBufferConverter() { return converter_; }

private:
    platform::CompositorOptions compositor_;
    mutable std::mutex mutex_;  // the rendering actor's state
    std::shared_ptr<CALayerToMetalRenderer> layerRenderer_;
    std::optional<Size> renderSize_;
    std::weak_ptr<platform::Layer> layerToRender_;
    std::int64_t renderCount_ = 0;
    // The renderer of the last late render, whose last frame may still be on its way.
    std::shared_ptr<CALayerToMetalRenderer> lateRenderer_;
    bool emitMetalStats_ = false;
    bool loggedNoRenderer_ = false;
    bool loggedNoLayer_ = false;
    MTLTextureToCMSampleBufferConverter converter_;
};

}  // namespace qtr
