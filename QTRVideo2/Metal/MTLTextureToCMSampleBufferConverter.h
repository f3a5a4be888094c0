// Turns rendered textures into what the movie writer appends: a pooled BGRA pixel buffer
// tagged BT.709 holding the texture's picture (whole, or a clip of it), wrapped with the
// frame's presentation time and duration.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/Metal/MetalTexture.h"
#include "QTRVideo2/Metal/UpdateEach.h"
#include "QTRVideo2/QTRVideo2Export.h"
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

// Threads: called from the render thread; it keeps no state of its own beyond the pool, which
// locks for itself.
class QTR_VIDEO2_EXPORT MTLTextureToCMSampleBufferConverter {
public:
    // A buffer of `size` from the pool, tagged BT.709.
    platform::PixelBufferRef createPixelBufferWith(Size size);
    // Copies the texture (or the part of it inside clipRect, in texture pixels with rows top
    // first) into the buffer, which must have the matching size.
    void renderTextureToPixelBuffer(const MetalTexture& texture, platform::PixelBuffer& buffer,
                                    std::optional<Rect> clipRect = std::nullopt);

    platform::PixelBufferRef convertToPixelBuffer(const MetalTextureRef& texture);
    // A whole texture that is a render target of the renderer (MetalTexture::isRenderTarget,
    // BT.709 BGRA) is wrapped as it is; anything else is copied into a pooled buffer.
    platform::VideoSampleBuffer convertToCMSampleBuffer(const MetalTextureRef& texture, platform::MediaTime presentationTime,
                                                        platform::MediaTime duration,
                                                        std::optional<Rect> clipRect = std::nullopt);
    static platform::VideoSampleBuffer createSampleBufferForPixelBuffer(platform::PixelBufferRef buffer,
                                                                        platform::MediaTime presentationTime,
                                                                        platform::MediaTime duration);

    // The texture's pixel rectangle that a clip selects; throws clipOutsideTexture when
    // nothing of the texture is inside it.
    static Rect clippedSize(const MetalTexture& texture, std::optional<Rect> clipRect);

    PixelBufferPool& pool() { return pool_; }

private:
    PixelBufferPool pool_;
};

}  // namespace qtr
