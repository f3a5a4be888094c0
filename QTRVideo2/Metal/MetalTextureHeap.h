// The source of render targets for the layer-tree renderer: equal BGRA frames of one size,
// first min(maxTextures, 4) of them, then one more each time a request finds all in use,
// up to maxTextures; then no texture until one is released.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/media/PixelBuffer.h"

namespace qtr {

// Threads: textures are taken on the render thread and released (by dropping the reference) on
// any thread, the writer's included. `mutex_` guards the allocation counts and the pool;
// the statistics switch is set before rendering starts.
class QTR_VIDEO2_EXPORT MetalTextureHeap {
public:
    enum class Errors { noDefaultMetalDevice, failedToCreateHeap, failedToReCreateHeap, failedToGetTextureAfterRecreatingHeap };
    struct Error : std::runtime_error {
        Errors code;
        Error(Errors c, const std::string& what) : std::runtime_error(what), code(c) {}
    };

    // The size is truncated to whole pixels. Throws failedToCreateHeap for a size that is
    // not finite, not positive or above 16384 on a side, and for maxTextures below 1.
    MetalTextureHeap(Size size, int maxTextures, double reclaimInterval = 15.0);

    // A free texture, growing the heap by one when all are in use; nullptr at the maximum
    // (logged at warning level).
    platform::PixelBufferRef newTexture();
    platform::PixelBufferRef createLargerTextureHeap();

    int currentAllocation() const;
    int maxAllocation() const { return maxAllocation_; }
    // Textures in use now.
    int usedSize() const;
    int width() const { return width_; }
    int height() const { return height_; }
    double reclaimInterval() const { return reclaimInterval_; }

    bool emitMetalStats() const { return emitMetalStats_.load(std::memory_order_relaxed); }
    void setEmitMetalStats(bool on) { emitMetalStats_.store(on, std::memory_order_relaxed); }

    static const std::string stat_Textures;  // "Textures"

private:
    platform::PixelBufferRef takeLocked();
    void recordStat();

    int width_ = 0, height_ = 0;
    int maxAllocation_ = 0;
    int currentAllocation_ = 0;
    double reclaimInterval_ = 15;
    std::atomic<bool> emitMetalStats_{false};  // set by the owner, read by the render thread
    std::shared_ptr<platform::PixelBufferPool> pool_;
    mutable std::mutex mutex_;
};

}  // namespace qtr
