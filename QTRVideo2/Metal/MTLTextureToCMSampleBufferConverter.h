// Turns rendered textures into what the movie writer appends: a pooled BGRA pixel buffer
// tagged BT.709 holding the texture's picture (whole, or a clip of it), wrapped with the
// frame's presentation time and duration. The converter can follow the format of a source
// sample buffer: every buffer it makes afterwards gets that source's colour attachments
// (and whatever propagated attachments it is given), under the Rec. 709 colour tags of
// the picture it draws.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"
#include "QTRVideo2/Metal/MetalTexture.h"
#include "QTRVideo2/Metal/UpdateEach.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/media/BufferAttachments.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace qtr {

enum class PixelBufferPoolErrors { couldNotCreateBuffer, poolNotSetup, couldNotGetAttributes };
enum class MetalTextureConverterError { couldNotCreateSampleBuffer, mismatchedAttributes, pixelBufferIncorrectType,
                                        clipOutsideTexture };

struct QTR_VIDEO2_EXPORT ConversionError : std::runtime_error {
    std::optional<PixelBufferPoolErrors> poolError;
    std::optional<MetalTextureConverterError> converterError;
    ConversionError(PixelBufferPoolErrors e, const std::string& what) : std::runtime_error(what), poolError(e) {}
    ConversionError(MetalTextureConverterError e, const std::string& what) : std::runtime_error(what), converterError(e) {}
};

// Pixel buffers of one size at a time; re-made when another size is asked for. Bounded, so
// a writer that falls behind gets an error instead of unbounded memory.
// Threads: any (the render thread converts, the writer drops buffers); `mutex_` guards the
// pool and its size.
class QTR_VIDEO2_EXPORT PixelBufferPool {
public:
    // Above what the movie writer's video queue holds (up to 16) plus the frames it and
    // the renderer have in hand.
    static constexpr std::size_t kMaxBuffers = 24;

    void updatePoolAttributesIfNeeded(Size size);
    platform::PixelBufferRef getBuffer();  // throws poolNotSetup / couldNotCreateBuffer
    bool isSetup(Size size) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<platform::PixelBufferPool> pool_;
    Size poolSize_;
};

// Threads: converts on the render thread; the format it follows may be set from any thread.
// `stateMutex_` guards the format and the three dictionaries (a conversion takes a copy of
// the attachments); the pool locks for itself.
class QTR_VIDEO2_EXPORT MTLTextureToCMSampleBufferConverter {
public:
    // Layers' buffers the converted pictures may hold at once: the one the writer converts
    // and the one it keeps until the next picture arrives. The producers' pools are small
    // (a capture has a handful of buffers), so pictures beyond these are copied.
    static constexpr std::size_t kLayerBuffersKept = 2;

    // A buffer of `size` from the pool with `propagatedAttachments()` set to propagate and
    // `nonPropagatedAttachments()` set not to (each replacing what a reused buffer had).
    platform::PixelBufferRef createPixelBufferWithAttachments(Size size);
    // The same, then tagged BT.709 (the Rec. 709 colour attachments, propagated).
    platform::PixelBufferRef createPixelBufferWith(Size size);
    // Copies the texture (or the part of it inside clipRect, in texture pixels with rows top
    // first) into the buffer, which must have the matching size.
    void renderTextureToPixelBuffer(const MetalTexture& texture, platform::PixelBuffer& buffer,
                                    std::optional<Rect> clipRect = std::nullopt);

    platform::PixelBufferRef convertToPixelBuffer(const MetalTextureRef& texture);
    // The picture in a buffer with attachments, tagged BT.709. A whole texture that is a
    // render target of the renderer (MetalTexture::isRenderTarget, BT.709 BGRA) is wrapped
    // as it is while the converter has no attachments to give (its tags then are exactly
    // what a pooled buffer would get); a whole layer's BGRA buffer handed on by reference
    // (a capture's shared memory) is read in place through a buffer of the converter's own
    // that carries the tags, while fewer than kLayerBuffersKept of those are held; anything
    // else is copied into a pooled buffer.
    platform::VideoSampleBuffer convertToCMSampleBuffer(const MetalTextureRef& texture, platform::MediaTime presentationTime,
                                                        platform::MediaTime duration,
                                                        std::optional<Rect> clipRect = std::nullopt);
    // The whole texture at the presentation time and duration of `original`.
    platform::VideoSampleBuffer convertToCMSampleBuffer(const MetalTextureRef& texture,
                                                        const platform::VideoSampleBuffer& original);
    static platform::VideoSampleBuffer createSampleBufferForPixelBuffer(platform::PixelBufferRef buffer,
                                                                        platform::MediaTime presentationTime,
                                                                        platform::MediaTime duration);

    // The texture's pixel rectangle that a clip selects; throws clipOutsideTexture when
    // nothing of the texture is inside it.
    static Rect clippedSize(const MetalTexture& texture, std::optional<Rect> clipRect);

    // Follows the format of a source sample buffer (its pixels' size, pixel format and
    // propagated colour tags): when that differs from the one followed so far, takes over
    // its colour extensions and its image's colour attachments of both kinds. A sample
    // without pixels changes nothing.
    void updateSampleBufferFormat(const platform::VideoSampleBuffer& sampleBuffer);
    void setPropagatedAttachments(platform::AttachmentDictionary newVal);

    // The format last followed; none before the first.
    std::optional<VideoFormatDescription> sampleFormat() const;
    platform::AttachmentDictionary videoFormatExtensions() const;
    void setVideoFormatExtensions(platform::AttachmentDictionary values);
    platform::AttachmentDictionary propagatedAttachments() const;
    platform::AttachmentDictionary nonPropagatedAttachments() const;
    void setNonPropagatedAttachments(platform::AttachmentDictionary values);

    PixelBufferPool& pool() { return pool_; }

private:
    platform::PixelBufferRef pooledBuffer(Size size, platform::AttachmentDictionary propagated,
                                          platform::AttachmentDictionary nonPropagated);
    // A buffer reading `pixels` in place, counted in layerBuffersHeld_ until it is let go;
    // nullptr when the pixels are not BGRA or kLayerBuffersKept are held already.
    platform::PixelBufferRef viewOfLayerBuffer(const platform::PixelBufferRef& pixels);
    // Stores the format and rebuilds the colour extensions from it.
    void setSampleFormat(std::optional<VideoFormatDescription> format);
    platform::VideoSampleBuffer convertPicture(const MetalTextureRef& texture, platform::MediaTime presentationTime,
                                             platform::MediaTime duration, std::optional<Rect> clipRect);

    PixelBufferPool pool_;
    // Shared with the views, which may outlive the converter.
    std::shared_ptr<std::atomic<int>> layerBuffersHeld_ = std::make_shared<std::atomic<int>>(0);
    mutable std::mutex stateMutex_;
    std::optional<VideoFormatDescription> sampleFormat_;
    platform::AttachmentDictionary videoFormatExtensions_;
    platform::AttachmentDictionary propagatedAttachments_;
    platform::AttachmentDictionary nonPropagatedAttachments_;
};

}  // namespace qtr
