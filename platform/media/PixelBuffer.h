// Reference-counted pixel buffers, optionally drawn from a bounded pool.
//
// A PixelBuffer is the unit that travels between capture, renderer and writer. It is
// handed on by reference (PixelBufferRef); when the last reference goes, a pooled buffer
// returns to its pool instead of being freed. Writers must not change a buffer's pixels
// after handing it on: take a fresh buffer from the pool for the next frame.
//
// Threads: a buffer is filled by one thread (its producer) before it is handed on; after
// that any thread may read it, and only generation_ (an atomic) changes. A pool may be
// used from any thread: its mutex_ guards allocated_ and free_, and a buffer's last
// reference may be dropped on any thread (it then goes back under that mutex).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/media/BufferAttachments.h"
#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

enum class PixelFormat : std::uint32_t {
    bgra8,  // one plane, 4 bytes a pixel, B G R A in memory, premultiplied alpha
    nv12,   // two planes: Y (1 byte a pixel), interleaved CbCr at half size
    yuyv,   // one plane, 4:2:2 packed Y0 Cb Y1 Cr
};

enum class ColorSpace : std::uint8_t { bt709, srgb };

std::string_view pixelFormatName(PixelFormat format);
int pixelFormatPlaneCount(PixelFormat format);

class PixelBufferPool;
class PixelBuffer;
using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// A rectangle of a buffer's pixels (rows top first).
struct QTR_PLATFORM_MEDIA_EXPORT PixelArea {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelArea&, const PixelArea&) = default;
};

// Where one fill of a buffer differs from an earlier picture of the same producer: that
// picture's buffer identity and generation, and rectangles in pixels of this buffer. A
// consumer that still holds what it made of exactly that picture may redo only these.
struct QTR_PLATFORM_MEDIA_EXPORT ContentChange {
    std::uint64_t sinceIdentity = 0;
    std::uint64_t sinceGeneration = 0;
    std::vector<PixelArea> rects;
};

class QTR_PLATFORM_MEDIA_EXPORT PixelBuffer {
public:
    // A buffer not tied to any pool. Width and height must be positive; returns nullptr
    // for non-positive or absurd sizes (over 16384 on a side).
    static PixelBufferRef create(int width, int height, PixelFormat format = PixelFormat::bgra8);

    // Wraps memory owned elsewhere; `release` runs when the last reference goes.
    static PixelBufferRef wrap(int width, int height, PixelFormat format, std::uint8_t* plane0,
                               std::size_t stride0, std::function<void()> release);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    int planeCount() const { return planeCount_; }

    std::uint8_t* planeData(int plane);
    const std::uint8_t* planeData(int plane) const;
    std::size_t bytesPerRow(int plane = 0) const;
    int planeHeight(int plane) const;
    int planeWidth(int plane) const;  // in samples of that plane (CbCr pairs count as one)

    // Plane 0 shorthands.
    std::uint8_t* data() { return planeData(0); }
    const std::uint8_t* data() const { return planeData(0); }
    std::size_t stride() const { return bytesPerRow(0); }

    ColorSpace colorSpace() const { return colorSpace_; }
    void setColorSpace(ColorSpace space) { colorSpace_ = space; }

    // Content generation: bumped by whoever fills the buffer, so consumers can skip
    // uploads or copies of contents they have already seen.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    void markModified() { generation_.fetch_add(1, std::memory_order_acq_rel); }

    // A process-unique identity, stable for the life of the buffer (pooled buffers keep
    // theirs across reuse).
    std::uint64_t identity() const { return identity_; }

    // What the current fill changed (see ContentChange); none: unknown. The producer sets it
    // after the fill's markModified(); it counts only for that fill, so a buffer filled
    // again without a new record reads as unknown. Any thread may read it.
    void setContentChange(std::optional<ContentChange> change);
    std::shared_ptr<const ContentChange> contentChange() const;

    // Named values attached to the buffer (colour tags for the writer among them).
    BufferAttachments& attachments() { return attachments_; }
    const BufferAttachments& attachments() const { return attachments_; }

    // Fills every pixel of a BGRA buffer with one colour (premultiplied B, G, R, A).
    void fillBGRA(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a);

private:
    friend class PixelBufferPool;
    PixelBuffer(int width, int height, PixelFormat format);
    void allocate();

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::bgra8;
    int planeCount_ = 1;
    std::size_t strides_[2] = {0, 0};
    std::size_t offsets_[2] = {0, 0};
    std::uint8_t* base_ = nullptr;
    bool ownsMemory_ = false;
    std::function<void()> externalRelease_;
    ColorSpace colorSpace_ = ColorSpace::bt709;
    std::atomic<std::uint64_t> generation_{0};
    std::uint64_t identity_ = 0;
    BufferAttachments attachments_;
    struct ChangeRecord {
        std::uint64_t generation = 0;  // the fill it was written for
        std::shared_ptr<const ContentChange> change;
    };
    mutable std::mutex changeMutex_;  // guards change_
    ChangeRecord change_;
};

// A bounded pool of equal buffers. acquire() hands out a free buffer, makes a new one
// while fewer than maxBuffers exist, and otherwise returns nullptr: callers drop or
// wait, memory never grows without bound. Buffers outliving the pool are simply freed.
class QTR_PLATFORM_MEDIA_EXPORT PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> create(int width, int height, PixelFormat format,
                                                   std::size_t maxBuffers);
    ~PixelBufferPool();

    PixelBufferRef acquire();

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    std::size_t maxBuffers() const { return maxBuffers_; }
    std::size_t allocatedCount() const;
    std::size_t freeCount() const;
    std::size_t inUseCount() const { return allocatedCount() - freeCount(); }

private:
    PixelBufferPool(int width, int height, PixelFormat format, std::size_t maxBuffers);
    void giveBack(PixelBuffer* buffer);

    int width_, height_;
    PixelFormat format_;
    std::size_t maxBuffers_;
    mutable std::mutex mutex_;  // guards allocated_ and free_
    std::size_t allocated_ = 0;
    std::vector<std::unique_ptr<PixelBuffer>> free_;
};

}  // namespace qtr::platform
