#include "QTRVideo2/Metal/CALayerToMetalRenderer.h"
#include "QTRVideo2/Capture2/V2Logging.h"

#include <utility>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {
using V2Logging::rendering;

// Every render of every renderer runs one at a time, as on one actor.
std::mutex& renderActor() {
    static std::mutex m;
    return m;
}
}  // namespace

CALayerToMetalRenderer::CALayerToMetalRenderer(Size renderSize, int maxTextures, platform::CompositorOptions options)
    : renderSize_(renderSize) {
    heap_ = std::make_unique<MetalTextureHeap>(renderSize, maxTextures);
    options.width = heap_->width();
    options.height = heap_->height();
    auto created = platform::makeCompositor(options);
    if (!created.compositor)
        throw Error(Errors::noCompositor,
                    std::string(platform::compositorErrorText(*created.error)) + " (" + created.detail + ")", created.error);
    compositor_ = std::move(created.compositor);
}

CALayerToMetalRenderer::~CALayerToMetalRenderer() = default;

void CALayerToMetalRenderer::stop() { stopped_.store(true); }

MetalTextureRef CALayerToMetalRenderer::renderLayerToMTLTexture(const platform::LayerRef& layer,
                                                                CALayerToMetalRendererDelegate* delegate,
                                                                std::optional<std::int64_t> frameTime) {
    MetalTextureRef texture;
    {
        std::lock_guard<std::mutex> lock(renderActor());
        auto draw = beginFrame(layer);
        if (!draw) return nullptr;
        auto frame = compositor_->renderFrame(draw->scene, draw->target);
        texture = textureOf(frame.pixels, draw->target, draw->number, frameTime, frame.change);
        if (!texture) return nullptr;
    }
    if (delegate) delegate->didRenderTexture(*this, texture);
    return texture;
}

}  // namespace qtr

namespace qtr {

platform::PixelBufferRef CALayerToMetalRenderer::newTarget() {
    platform::PixelBufferRef target;
    try {
        target = heap_->newTexture();
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(rendering(), "Could not create/get texture: {}", std::string(e.what()));
        return nullptr;
    }
    if (!target) QTR_LOG_WARNING(rendering(), "No target texture, skipping this render");
    return target;
}

std::optional<CALayerToMetalRenderer::FrameToDraw> CALayerToMetalRenderer::beginFrame(const platform::LayerRef& layer) {
    if (stopped_.load() || !layer) return std::nullopt;
    platform::PixelBufferRef target = newTarget();
    if (!target) return std::nullopt;
    auto scene = platform::LayerSnapshot::capture(*layer);
    return FrameToDraw{std::move(target), std::move(scene), ++frames_};
}

void CALayerToMetalRenderer::logDrawFailure() {
    if (loggedDrawFailure_) return;
    QTR_LOG_ERROR(rendering(), "The {} compositor could not draw; renders return no texture", compositor_->description());
    loggedDrawFailure_ = true;
}

MetalTextureRef CALayerToMetalRenderer::textureOf(const platform::PixelBufferRef& pixels,
                                                  const platform::PixelBufferRef& target, std::uint64_t number,
                                                  std::optional<std::int64_t> frameTime,
                                                  const platform::FrameChange& change) {
    if (!pixels) {
        logDrawFailure();
        lastFrame_ = 0;
        return nullptr;
    }
    // The compositor's change is since the frame it drew just before: it describes this
    // texture only when that frame's texture is the one made just before this one.
    std::optional<TextureChange> textureChange;
    if (change && lastFrame_ != 0 && lastFrame_ + 1 == number) {
        TextureChange known{lastPicture_, {}};
        known.rects.reserve(change->size());
        for (const auto& r : *change)
            known.rects.push_back({static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                                   static_cast<double>(r.height)});
        textureChange = std::move(known);
    }
    auto texture = std::make_shared<const MetalTexture>(pixels, number, frameTime, pixels == target, std::move(textureChange));
    lastFrame_ = number;
    lastPicture_ = texture->pictureNumber();
    return texture;
}

MetalTextureRef CALayerToMetalRenderer::textureOfLateFrame(const std::optional<platform::LateFrame>& frame) {
    if (!frame) return nullptr;
    const auto frameTime = std::exchange(lateFrameTimes_[frame->tag % lateFrameTimes_.size()], std::nullopt);
    return textureOf(frame->pixels, frame->target, frame->tag, frameTime, frame->change);
}

MetalTextureRef CALayerToMetalRenderer::renderLayerToMTLTextureLate(const platform::LayerRef& layer,
                                                                    std::optional<std::int64_t> frameTime) {
    std::lock_guard<std::mutex> lock(renderActor());
    auto draw = beginFrame(layer);
    if (!draw) return nullptr;
    lateFrameTimes_[draw->number % lateFrameTimes_.size()] = frameTime;
    return textureOfLateFrame(compositor_->renderLate(draw->scene, draw->target, draw->number));
}

MetalTextureRef CALayerToMetalRenderer::finishLateFrame() {
    std::lock_guard<std::mutex> lock(renderActor());
    return textureOfLateFrame(compositor_->finishLate());
}

}  // namespace qtr
