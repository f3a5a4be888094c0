// Draws a layer tree into a texture from its own heap: one renderer per render size. Every
// frame is drawn onto opaque black with one layer point per pixel, read back complete, handed
// to the optional delegate and returned. The recording's road may take its frames one frame
// late instead (renderLayerToMTLTextureLate), which lets the OpenGL backend read each frame
// back while the next is drawn.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <QUuid>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/Metal/MetalTexture.h"
#include "QTRVideo2/Metal/MetalTextureHeap.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/gpu/Compositor.h"
#include "platform/layertree/Layer.h"
#include "platform/layertree/LayerSnapshot.h"

namespace qtr {

class CALayerToMetalRenderer;

class QTR_VIDEO2_EXPORT CALayerToMetalRendererDelegate {
public:
    virtual ~CALayerToMetalRendererDelegate() = default;
    // Called on the rendering thread before the render returns; keep it short.
    virtual void didRenderTexture(CALayerToMetalRenderer& renderer, const MetalTextureRef& texture) = 0;
};

class QTR_VIDEO2_EXPORT CALayerToMetalRenderer {
public:
    enum class Errors { cannotSetupTextures, noCompositor };
    struct Error : std::runtime_error {
        Errors code;
        std::optional<platform::CompositorError> compositorError;
        Error(Errors c, const std::string& what, std::optional<platform::CompositorError> ce = std::nullopt)
            : std::runtime_error(what), code(c), compositorError(ce) {}
    };

    // Throws the heap's errors, or Error(noCompositor) when no backend can draw at this
    // size (no EGL for a forced OpenGL backend, a size above the driver's limit).
    // `compositor` chooses the backend (its size is the render size).
    CALayerToMetalRenderer(Size renderSize, int maxTextures, platform::CompositorOptions compositor = {});
    CALayerToMetalRenderer(Size renderSize, int maxTextures, platform::CompositorBackend backend)
        : CALayerToMetalRenderer(renderSize, maxTextures, optionsFor(backend)) {}
    static platform::CompositorOptions optionsFor(platform::CompositorBackend backend) {
        platform::CompositorOptions options;
        options.backend = backend;
        return options;
    }
    ~CALayerToMetalRenderer();

    // Renders `layer` and its sublayers. Nothing when stopped (silently), when the heap has
    // no texture, or when the backend cannot draw (logged once). `frameTime` goes on the
    // texture (MetalTexture::frameTime).
    MetalTextureRef renderLayerToMTLTexture(const platform::LayerRef& layer, CALayerToMetalRendererDelegate* delegate,
                                            std::optional<std::int64_t> frameTime = std::nullopt);

    // Renders as renderLayerToMTLTexture, but returns the frame that completed: with a
    // backend that reads back late the one begun by the previous call (it carries its own
    // frame time and number), else this one; nullptr when none completed or it could not be
    // drawn. Frames come out in order, each once; finishLateFrame() returns the frame still
    // on its way (nullptr when there is none).
    MetalTextureRef renderLayerToMTLTextureLate(const platform::LayerRef& layer, std::optional<std::int64_t> frameTime);
    MetalTextureRef finishLateFrame();
    bool readsBackLate() const { return compositor_->readsBackLate(); }

    // Renders nothing from now on; never undone.
    void stop();
    bool stopped() const { return stopped_.load(); }

    const QUuid& id() const { return id_; }
    Size renderSize() const { return renderSize_; }
    MetalTextureHeap& textureHeap() { return *heap_; }
    bool emitMetalStats() const { return heap_->emitMetalStats(); }
    void setEmitMetalStats(bool on) { heap_->setEmitMetalStats(on); }
    const platform::Compositor& compositor() const { return *compositor_; }
    static platform::Color clearColor() { return platform::Color::black(); }

private:
    QUuid id_ = QUuid::createUuid();
    Size renderSize_;
    std::unique_ptr<MetalTextureHeap> heap_;
    std::unique_ptr<platform::Compositor> compositor_;
    std::atomic<bool> stopped_{false};
    MetalTextureRef textureOfLateFrame(const std::optional<platform::LateFrame>& frame);
    // The texture of frame `number` (null when it has no pixels, logged once), with the
    // compositor's change when it follows the texture made just before.
    MetalTextureRef textureOf(const platform::PixelBufferRef& pixels, const platform::PixelBufferRef& target,
                              std::uint64_t number, std::optional<std::int64_t> frameTime,
                              const platform::FrameChange& change);
    // A texture of the heap to render into; null (logged) when there is none.
    platform::PixelBufferRef newTarget();
    // What a render of `layer` draws: a target, one snapshot of the tree (a transaction in
    // progress elsewhere is seen whole or not at all) and the frame's number. None while
    // stopped, without a layer or without a target. Under the render lock.
    struct FrameToDraw {
        platform::PixelBufferRef target;
        platform::LayerSnapshot scene;
        std::uint64_t number = 0;
    };
    std::optional<FrameToDraw> beginFrame(const platform::LayerRef& layer);
    void logDrawFailure();

    std::uint64_t frames_ = 0;
    // The number and picture number of the texture made last (0: none, or a frame since
    // came out without pixels).
    std::uint64_t lastFrame_ = 0;
    std::uint64_t lastPicture_ = 0;
    bool loggedDrawFailure_ = false;
    // The frame times of the late frames on their way, by their tag (the frame number).
    std::array<std::optional<std::int64_t>, 4> lateFrameTimes_{};
};

}  // namespace qtr
