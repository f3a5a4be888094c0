#include "QTRVideo2/Metal/LayerRenderer.h"
#include "QTRVideo2/Capture2/V2Logging.h"

#include <utility>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {
using V2Logging::rendering;
using V2Logging::layers;

std::string contextText(const std::optional<std::string>& context) {
    if (!context || context->empty()) return {};
    return "[context: " + *context + "]";
}
}  // namespace

LayerRenderer::~LayerRenderer() = default;

void LayerRenderer::initializeRenderer(Size size, const platform::LayerRef& rootLayer, int maxTextures) {
    // Made first: a failure leaves the size, the layer and the old renderer as they were,
    // so readiness never claims a renderer that does not exist.
    auto renderer = std::make_shared<CALayerToMetalRenderer>(size, maxTextures, compositor_);
    std::lock_guard<std::mutex> lock(mutex_);
    renderer->setEmitMetalStats(emitMetalStats_);
    renderSize_ = size;
    QTR_LOG_INFO(rendering(), "Set render size to: {})", size.asString());
    layerToRender_ = rootLayer;
    layerRenderer_ = std::move(renderer);
    loggedNoRenderer_ = loggedNoLayer_ = false;
}

void LayerRenderer::updateRenderer(Size size, int maxTextures, const std::optional<std::string>& context) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (renderSize_ && *renderSize_ == size) return;
    }
    // Committed only once the new renderer exists: a failed resize is retried next time.
    auto renderer = std::make_shared<CALayerToMetalRenderer>(size, maxTextures, compositor_);
    std::lock_guard<std::mutex> lock(mutex_);
    renderer->setEmitMetalStats(emitMetalStats_);
    renderSize_ = size;
    layerRenderer_ = std::move(renderer);
    loggedNoRenderer_ = false;
    QTR_LOG_INFO(rendering(), "Update CALayer->Metal render size to: {}, {}", size.asString(), contextText(context));
}

void LayerRenderer::cleanUp() {
    std::shared_ptr<CALayerToMetalRenderer> renderer;
    platform::LayerRef layer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        renderer = std::move(layerRenderer_);
        layer = layerToRender_.lock();
        layerToRender_.reset();
        loggedNoRenderer_ = false;
    }
    if (renderer) renderer->stop();
    if (layer) layer->removeFromSuperlayer();
}

MetalTextureRef LayerRenderer::renderLayerTreeToTexture(CALayerToMetalRendererDelegate* delegate,
                                                        std::optional<std::int64_t> frameTime) {
    std::shared_ptr<CALayerToMetalRenderer> renderer;
    platform::LayerRef layer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!layerRenderer_) {
            // Once per state: after clean-up every request would say it again.
            if (!loggedNoRenderer_) QTR_LOG_SEVERE(layers(), "No renderer; ignored");
            loggedNoRenderer_ = true;
            return nullptr;
        }
        layer = layerToRender_.lock();
        if (!layer) {
            if (!loggedNoLayer_) QTR_LOG_SEVERE(layers(), "No layer to render, ignored");
            loggedNoLayer_ = true;
            return nullptr;
        }
        ++renderCount_;
        renderer = layerRenderer_;
    }
    // The render in progress keeps the renderer it started with, whatever happens meanwhile.
    return renderer->renderLayerToMTLTexture(layer, delegate, frameTime);
}

void LayerRenderer::renderLayerTreeLate(std::optional<std::int64_t> frameTime, const LateFrameOut& out) {
    std::shared_ptr<CALayerToMetalRenderer> renderer, previous;
    platform::LayerRef layer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        renderer = layerRenderer_;
        layer = layerToRender_.lock();
        if (lateRenderer_ != renderer) previous = std::exchange(lateRenderer_, renderer);
        if (renderer && layer) ++renderCount_;
    }
    if (previous)
        if (auto last = previous->finishLateFrame()) out(last);
    if (!renderer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!loggedNoRenderer_) QTR_LOG_SEVERE(layers(), "No renderer; ignored");
        loggedNoRenderer_ = true;
        return;
    }
    if (!layer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!loggedNoLayer_) QTR_LOG_SEVERE(layers(), "No layer to render, ignored");
        loggedNoLayer_ = true;
        return;
    }
    if (auto texture = renderer->renderLayerToMTLTextureLate(layer, frameTime)) out(texture);
}

void LayerRenderer::finishLateFrames(const LateFrameOut& out) {
    std::shared_ptr<CALayerToMetalRenderer> renderer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        renderer = std::move(lateRenderer_);
    }
    if (!renderer) return;
    if (auto last = renderer->finishLateFrame()) out(last);
}

platform::PixelBufferRef LayerRenderer::convertTextureToPixelBuffer(const MetalTextureRef& texture) {
    return converter_.convertToPixelBuffer(texture);
}

platform::VideoSampleBuffer LayerRenderer::convertTextureToCMSampleBuffer(const MetalTextureRef& texture,
                                                                          platform::MediaTime frameTime,
                                                                          platform::MediaTime duration,
                                                                          std::optional<Rect> clipRect) {
    return converter_.convertToCMSampleBuffer(texture, frameTime, duration, clipRect);
}

bool LayerRenderer::readyToRender() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return renderSize_.has_value();
}

std::optional<Size> LayerRenderer::renderSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return renderSize_;
}

std::shared_ptr<CALayerToMetalRenderer> LayerRenderer::layerRenderer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return layerRenderer_;
}

bool LayerRenderer::emitMetalStats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return layerRenderer_ && emitMetalStats_;
}

// Without a renderer the switch reads false and a write is ignored; a renderer made by a
// resize keeps the switch of the one it replaces.
void LayerRenderer::setEmitMetalStats(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!layerRenderer_) return;
    emitMetalStats_ = on;
    layerRenderer_->setEmitMetalStats(on);
}

std::int64_t LayerRenderer::renderCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return renderCount_;
}

}  // namespace qtr
