// A rendered frame: what leaves the layer-tree renderer. Its pixels are premultiplied BGRA,
// rows top first, tagged BT.709, complete when handed out (the renderer waited for the GPU),
// and drawn from the renderer's texture heap: the heap's slot comes free when the last
// holder lets go of the texture.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/media/CaptureSample.h"
#include "platform/media/PixelBuffer.h"

namespace qtr {

// Where a rendered picture may differ from an earlier picture of the same renderer: the
// earlier one's pictureNumber() and rectangles in pixels of this one.
struct QTR_VIDEO2_EXPORT TextureChange {
    std::uint64_t since = 0;
    std::vector<platform::SampleRect> rects;
};

class QTR_VIDEO2_EXPORT MetalTexture {
public:
    MetalTexture(platform::PixelBufferRef pixels, std::uint64_t frameNumber,
                 std::optional<std::int64_t> frameTime = std::nullopt, bool isRenderTarget = false,
                 std::optional<TextureChange> change = std::nullopt)
        : pixels_(std::move(pixels)), frameNumber_(frameNumber), frameTime_(frameTime), isRenderTarget_(isRenderTarget),
          change_(std::move(change)), pictureNumber_(nextPictureNumber()) {}

    const platform::PixelBufferRef& pixels() const { return pixels_; }
    int width() const { return pixels_ ? pixels_->width() : 0; }
    int height() const { return pixels_ ? pixels_->height() : 0; }
    // Counts the renders of one layer-tree renderer, from 1.
    std::uint64_t frameNumber() const { return frameNumber_; }
    // The host time (nanoseconds) of the frame-grid slot this render was made for; none for
    // renders on request, which a writer stamps when they reach it.
    const std::optional<std::int64_t>& frameTime() const { return frameTime_; }
    // The pixels are a target of the renderer's heap drawn for this frame alone, not a
    // layer's buffer handed on by reference: a holder may keep them (the heap's slot stays
    // taken while it does) instead of copying them.
    bool isRenderTarget() const { return isRenderTarget_; }
    // Unique in the process, from 1: what a later picture's change() names.
    std::uint64_t pictureNumber() const { return pictureNumber_; }
    // Where this picture may differ from an earlier one; none: anywhere (unknown).
    const std::optional<TextureChange>& change() const { return change_; }

private:
    static std::uint64_t nextPictureNumber() {
        static std::atomic<std::uint64_t> counter{0};
        return ++counter;
    }
    platform::PixelBufferRef pixels_;
    std::uint64_t frameNumber_;
    std::optional<std::int64_t> frameTime_;
    bool isRenderTarget_ = false;
    std::optional<TextureChange> change_;
    std::uint64_t pictureNumber_ = 0;
};

using MetalTextureRef = std::shared_ptr<const MetalTexture>;

// Writes the texture as a PNG file; reports nothing (false only for the caller's tests).
bool writeTexture(const MetalTexture& texture, const std::string& path);

}  // namespace qtr
