#include "QTRVideo2/Metal/MTLTextureToCMSampleBufferConverter.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {
namespace {

// The attachments of a buffer the converter hands out: each kind replaced whole, so a
// pooled buffer keeps nothing of its last use.
void attach(platform::PixelBuffer& buffer, platform::AttachmentDictionary propagated,
            platform::AttachmentDictionary nonPropagated) {
    buffer.attachments().set(platform::AttachmentMode::shouldPropagate, std::move(propagated));
    buffer.attachments().set(platform::AttachmentMode::shouldNotPropagate, std::move(nonPropagated));
}

}  // namespace

void PixelBufferPool::updatePoolAttributesIfNeeded(Size size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pool_ && poolSize_ == size) return;
    pool_.reset();  // buffers taken from it stay valid while held
    if (std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 && size.height >= 1)
        pool_ = platform::PixelBufferPool::create(static_cast<int>(size.width), static_cast<int>(size.height),
                                                  platform::PixelFormat::bgra8, kMaxBuffers);
    poolSize_ = size;
}

platform::PixelBufferRef PixelBufferPool::getBuffer() {
    std::shared_ptr<platform::PixelBufferPool> pool;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pool = pool_;
    }
    if (!pool) throw ConversionError(PixelBufferPoolErrors::poolNotSetup, "no pixel buffer pool");
    auto buffer = pool->acquire();
    if (!buffer) throw ConversionError(PixelBufferPoolErrors::couldNotCreateBuffer, "every pooled pixel buffer is in use");
    return buffer;
}

bool PixelBufferPool::isSetup(Size size) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pool_ && poolSize_ == size;
}

Rect MTLTextureToCMSampleBufferConverter::clippedSize(const MetalTexture& texture, std::optional<Rect> clipRect) {
    const Rect whole(0, 0, texture.width(), texture.height());
    if (!clipRect) return whole;
    const Rect inside = clipRect->clippedToOurBounds(whole);
    // Whole pixels: the clip's edges rounded outwards, still inside the texture.
    if (inside.isNull() || inside.isEmpty())
        throw ConversionError(MetalTextureConverterError::clipOutsideTexture,
                              "clip " + clipRect->asString() + " lies outside the " + std::to_string(texture.width()) + "x" +
                                  std::to_string(texture.height()) + " texture");
    const double x0 = std::floor(inside.minX()), y0 = std::floor(inside.minY());
    const double x1 = std::ceil(inside.maxX()), y1 = std::ceil(inside.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

platform::PixelBufferRef MTLTextureToCMSampleBufferConverter::pooledBuffer(Size size,
                                                                          platform::AttachmentDictionary propagated,
                                                                          platform::AttachmentDictionary nonPropagated) {
    pool_.updatePoolAttributesIfNeeded(size);
    auto buffer = pool_.getBuffer();
    buffer->setColorSpace(platform::ColorSpace::bt709);
    attach(*buffer, std::move(propagated), std::move(nonPropagated));
    return buffer;
}

platform::PixelBufferRef MTLTextureToCMSampleBufferConverter::viewOfLayerBuffer(const platform::PixelBufferRef& pixels) {
    if (!pixels || pixels->format() != platform::PixelFormat::bgra8) return nullptr;
    // A producer's buffer held here is one its pool cannot fill again: only a few at a time,
    // the rest are copied as before, so a writer that falls behind never starves a capture.
    auto held = layerBuffersHeld_;
    if (held->fetch_add(1, std::memory_order_acq_rel) >= static_cast<int>(kLayerBuffersKept)) {
        held->fetch_sub(1, std::memory_order_acq_rel);
        return nullptr;
    }
    // Writers never change a buffer's pixels after handing it on, so reading them later is
    // reading this frame.
    auto view = platform::PixelBuffer::wrap(pixels->width(), pixels->height(), platform::PixelFormat::bgra8,
                                            const_cast<std::uint8_t*>(std::as_const(*pixels).data()), pixels->stride(),
                                            [source = pixels, held] { held->fetch_sub(1, std::memory_order_acq_rel); });
    if (!view) held->fetch_sub(1, std::memory_order_acq_rel);
    return view;
}

platform::PixelBufferRef MTLTextureToCMSampleBufferConverter::createPixelBufferWithAttachments(Size size) {
    return pooledBuffer(size, propagatedAttachments(), nonPropagatedAttachments());
}

platform::PixelBufferRef MTLTextureToCMSampleBufferConverter::createPixelBufferWith(Size size) {
    auto buffer = createPixelBufferWithAttachments(size);
    MediaBuffer::applyPropagatedREC709ColorAttachments(*buffer);
    return buffer;
}

void MTLTextureToCMSampleBufferConverter::renderTextureToPixelBuffer(const MetalTexture& texture,
                                                                     platform::PixelBuffer& buffer,
                                                                     std::optional<Rect> clipRect) {
    const Rect area = clippedSize(texture, clipRect);
    const auto& source = texture.pixels();
    if (!source || source->format() != platform::PixelFormat::bgra8 || buffer.format() != platform::PixelFormat::bgra8 ||
        buffer.width() != static_cast<int>(area.width()) || buffer.height() != static_cast<int>(area.height()))
        throw ConversionError(MetalTextureConverterError::pixelBufferIncorrectType, "the pixel buffer does not fit the texture");
    const int x0 = static_cast<int>(area.minX()), y0 = static_cast<int>(area.minY());
    const std::size_t rowBytes = static_cast<std::size_t>(buffer.width()) * 4;
    for (int y = 0; y < buffer.height(); ++y)
        std::memcpy(buffer.data() + y * buffer.stride(), source->data() + (y0 + y) * source->stride() + x0 * 4, rowBytes);
    buffer.markModified();
}

platform::PixelBufferRef MTLTextureToCMSampleBufferConverter::convertToPixelBuffer(const MetalTextureRef& texture) {
    if (!texture || !texture->pixels())
        throw ConversionError(MetalTextureConverterError::pixelBufferIncorrectType, "no texture to convert");
    auto buffer = createPixelBufferWithAttachments(Size(texture->width(), texture->height()));
    MediaBuffer::applyPropagatedREC709ColorAttachments(*buffer);
    renderTextureToPixelBuffer(*texture, *buffer);
    return buffer;
}

platform::VideoSampleBuffer MTLTextureToCMSampleBufferConverter::createSampleBufferForPixelBuffer(
    platform::PixelBufferRef buffer, platform::MediaTime presentationTime, platform::MediaTime duration) {
    if (!buffer) throw ConversionError(MetalTextureConverterError::pixelBufferIncorrectType, "no pixel buffer");
    return platform::VideoSampleBuffer{std::move(buffer), presentationTime, duration};
}

platform::VideoSampleBuffer MTLTextureToCMSampleBufferConverter::convertToCMSampleBuffer(const MetalTextureRef& texture,
                                                                                        platform::MediaTime presentationTime,
                                                                                        platform::MediaTime duration,
                                                                                        std::optional<Rect> clipRect) {
    return convertPicture(texture, presentationTime, duration, clipRect);
}

platform::VideoSampleBuffer MTLTextureToCMSampleBufferConverter::convertToCMSampleBuffer(
    const MetalTextureRef& texture, const platform::VideoSampleBuffer& original) {
    return convertPicture(texture, original.presentationTime, original.duration, std::nullopt);
}

platform::VideoSampleBuffer MTLTextureToCMSampleBufferConverter::convertPicture(const MetalTextureRef& texture,
                                                                             platform::MediaTime presentationTime,
                                                                             platform::MediaTime duration,
                                                                             std::optional<Rect> clipRect) {
    if (!texture || !texture->pixels())
        throw ConversionError(MetalTextureConverterError::pixelBufferIncorrectType, "no texture to convert");
    const Rect area = clippedSize(*texture, clipRect);  // throws before any buffer is taken
    auto propagated = propagatedAttachments();
    auto nonPropagated = nonPropagatedAttachments();
    // A whole render target of the renderer is the frame itself: it is kept, not copied (its
    // heap slot stays taken until the writer lets go of it). Only while there is nothing of
    // a source to carry: the target is drawn again for later frames, and the attachments of
    // a source belong on a buffer of the writer's own.
    const auto& pixels = texture->pixels();
    platform::VideoSampleBuffer sample;
    if (!clipRect && texture->isRenderTarget() && pixels->format() == platform::PixelFormat::bgra8 &&
        pixels->colorSpace() == platform::ColorSpace::bt709 && propagated.empty() && nonPropagated.empty()) {
        attach(*pixels, {}, {});
        MediaBuffer::applyPropagatedREC709ColorAttachments(*pixels);
        sample = createSampleBufferForPixelBuffer(pixels, presentationTime, duration);
    } else if (auto view = !clipRect && !texture->isRenderTarget() ? viewOfLayerBuffer(pixels) : nullptr) {
        // A layer's buffer handed on alone (a display fitted to the canvas at 1:1): the writer
        // converts straight from the producer's memory, read through a buffer of its own
        // that carries the writer's tags, so the producer's buffer keeps its own.
        view->setColorSpace(platform::ColorSpace::bt709);
        attach(*view, std::move(propagated), std::move(nonPropagated));
        MediaBuffer::applyPropagatedREC709ColorAttachments(*view);
        sample = createSampleBufferForPixelBuffer(std::move(view), presentationTime, duration);
    } else {
        auto buffer = pooledBuffer(area.size, std::move(propagated), std::move(nonPropagated));
        MediaBuffer::applyPropagatedREC709ColorAttachments(*buffer);
        renderTextureToPixelBuffer(*texture, *buffer, clipRect);
        sample = createSampleBufferForPixelBuffer(std::move(buffer), presentationTime, duration);
    }
    // The picture's changed area travels with it; a clipped picture is another picture.
    sample.pictureNumber = texture->pictureNumber();
    if (!clipRect && texture->change()) {
        sample.changedSince = texture->change()->since;
        sample.changedRects = texture->change()->rects;
    }
    return sample;
}

void MTLTextureToCMSampleBufferConverter::updateSampleBufferFormat(const platform::VideoSampleBuffer& sampleBuffer) {
    // A sample's format is that of its pixels; without pixels it has none.
    if (!sampleBuffer.pixels) return;
    const auto format = MediaBuffer::videoFormatDescription(*sampleBuffer.pixels);
    if (!format) return;
    {
        std::lock_guard lock(stateMutex_);
        if (sampleFormat_ && *sampleFormat_ == *format) return;
    }
    setSampleFormat(format);
    // Both kinds are taken over, an empty one as empty: the buffers follow this source alone.
    auto [propagated, nonPropagated] = MediaBuffer::copyCommonAttachments(*sampleBuffer.pixels);
    std::lock_guard lock(stateMutex_);
    propagatedAttachments_ = std::move(propagated);
    nonPropagatedAttachments_ = std::move(nonPropagated);
}

void MTLTextureToCMSampleBufferConverter::setSampleFormat(std::optional<VideoFormatDescription> format) {
    platform::AttachmentDictionary extensions;
    if (format) extensions = extractCommonVideoExtensions(*format);
    {
        std::lock_guard lock(stateMutex_);
        sampleFormat_ = std::move(format);
        videoFormatExtensions_ = extensions;
    }
    QTR_LOG_INFO(V2Logging::rendering(), "Setup our extensions to be: {}", platform::describeAttachments(extensions));
}

void MTLTextureToCMSampleBufferConverter::setPropagatedAttachments(platform::AttachmentDictionary newVal) {
    std::lock_guard lock(stateMutex_);
    propagatedAttachments_ = std::move(newVal);
}

std::optional<VideoFormatDescription> MTLTextureToCMSampleBufferConverter::sampleFormat() const {
    std::lock_guard lock(stateMutex_);
    return sampleFormat_;
}

platform::AttachmentDictionary MTLTextureToCMSampleBufferConverter::videoFormatExtensions() const {
    std::lock_guard lock(stateMutex_);
    return videoFormatExtensions_;
}

void MTLTextureToCMSampleBufferConverter::setVideoFormatExtensions(platform::AttachmentDictionary values) {
    std::lock_guard lock(stateMutex_);
    videoFormatExtensions_ = std::move(values);
}

platform::AttachmentDictionary MTLTextureToCMSampleBufferConverter::propagatedAttachments() const {
    std::lock_guard lock(stateMutex_);
    return propagatedAttachments_;
}

platform::AttachmentDictionary MTLTextureToCMSampleBufferConverter::nonPropagatedAttachments() const {
    std::lock_guard lock(stateMutex_);
    return nonPropagatedAttachments_;
}

void MTLTextureToCMSampleBufferConverter::setNonPropagatedAttachments(platform::AttachmentDictionary values) {
    std::lock_guard lock(stateMutex_);
    nonPropagatedAttachments_ = std::move(values);
}

}  // namespace qtr
