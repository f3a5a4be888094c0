#include "platform/media/PixelBuffer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qtr::platform {
namespace {

constexpr int kMaxSide = 16384;
constexpr std::size_t kRowAlignment = 64;
// Pictures this large are mapped on their own and unmapped when released. From the heap they
// would fragment it: once one such block is freed, the allocator serves the next ones from
// the heap, and pictures of changing sizes (one renderer after another) leave holes that
// resident memory never gives back.
constexpr std::size_t kOwnMappingBytes = 1024 * 1024;

std::size_t alignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The length of the picture's own mapping, or 0 for a picture from the heap.
std::size_t ownMappingBytes(std::size_t total) {
    if (total < kOwnMappingBytes) return 0;
    return alignUp(total, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
}

// The same for every other large block of the picture path (compositor surfaces, masks,
// decoded images): blocks of 256 KiB and more are mapped on their own, always. The allocator's
// own rule would raise that limit after the first such block is freed and then serve them from
// the heap, where each renderer's blocks leave holes behind it. Set once, when the library loads.
const bool gLargeBlocksMapped = [] { return mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1; }();

std::atomic<std::uint64_t> gNextIdentity{1};

bool validSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace

std::string_view pixelFormatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra8: return "BGRA";
        case PixelFormat::nv12: return "NV12";
        case PixelFormat::yuyv: return "YUYV";
    }
    return "?";
}

int pixelFormatPlaneCount(PixelFormat format) { return format == PixelFormat::nv12 ? 2 : 1; }

PixelBuffer::PixelBuffer(int width, int height, PixelFormat format)
    : width_(width), height_(height), format_(format), planeCount_(pixelFormatPlaneCount(format)),
      identity_(gNextIdentity.fetch_add(1)) {}

void PixelBuffer::allocate() {
    std::size_t total = 0;
    switch (format_) {
        case PixelFormat::bgra8:
            strides_[0] = alignUp(static_cast<std::size_t>(width_) * 4, kRowAlignment);
            total = strides_[0] * static_cast<std::size_t>(height_);
            break;
        case PixelFormat::yuyv:
            strides_[0] = alignUp(static_cast<std::size_t>((width_ + 1) / 2) * 4, kRowAlignment);
            total = strides_[0] * static_cast<std::size_t>(height_);
            break;
        case PixelFormat::nv12:
            strides_[0] = alignUp(static_cast<std::size_t>(width_), kRowAlignment);
            strides_[1] = alignUp(static_cast<std::size_t>((width_ + 1) / 2) * 2, kRowAlignment);
            offsets_[1] = strides_[0] * static_cast<std::size_t>(height_);
            total = offsets_[1] + strides_[1] * static_cast<std::size_t>((height_ + 1) / 2);
            break;
    }
    ownsMemory_ = true;
    if (const auto mapped = ownMappingBytes(total)) {
        void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) base_ = static_cast<std::uint8_t*>(memory);  // zero-filled, page aligned
        return;
    }
    base_ = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, alignUp(total, kRowAlignment)));
    if (base_) std::memset(base_, 0, total);
}

PixelBufferRef PixelBuffer::create(int width, int height, PixelFormat format) {
    if (!validSize(width, height)) return nullptr;
    std::unique_ptr<PixelBuffer> buffer(new PixelBuffer(width, height, format));
    buffer->allocate();
    if (!buffer->base_) return nullptr;
    return PixelBufferRef(buffer.release());
}

PixelBufferRef PixelBuffer::wrap(int width, int height, PixelFormat format, std::uint8_t* plane0,
                                 std::size_t stride0, std::function<void()> release) {
    if (!validSize(width, height) || !plane0 || format == PixelFormat::nv12) return nullptr;
    const std::size_t minStride =
        format == PixelFormat::bgra8 ? static_cast<std::size_t>(width) * 4 : static_cast<std::size_t>((width + 1) / 2) * 4;
    if (stride0 < minStride) return nullptr;
    std::unique_ptr<PixelBuffer> buffer(new PixelBuffer(width, height, format));
    buffer->base_ = plane0;
    buffer->strides_[0] = stride0;
    buffer->externalRelease_ = std::move(release);
    return PixelBufferRef(buffer.release());
}

PixelBuffer::~PixelBuffer() {
    if (ownsMemory_ && base_) {
        // The size allocate() computed, which decided where the memory came from.
        const std::size_t total = planeCount_ == 2
                                      ? offsets_[1] + strides_[1] * static_cast<std::size_t>((height_ + 1) / 2)
                                      : strides_[0] * static_cast<std::size_t>(height_);
        if (const auto mapped = ownMappingBytes(total))
            munmap(base_, mapped);
        else
            std::free(base_);
    }
    if (externalRelease_) externalRelease_();
}

std::uint8_t* PixelBuffer::planeData(int plane) {
    if (plane < 0 || plane >= planeCount_ || !base_) return nullptr;
    return base_ + offsets_[plane];
}

const std::uint8_t* PixelBuffer::planeData(int plane) const {
    return const_cast<PixelBuffer*>(this)->planeData(plane);
}

std::size_t PixelBuffer::bytesPerRow(int plane) const {
    if (plane < 0 || plane >= planeCount_) return 0;
    return strides_[plane];
}

int PixelBuffer::planeHeight(int plane) const {
    if (plane < 0 || plane >= planeCount_) return 0;
    return plane == 0 ? height_ : (height_ + 1) / 2;
}

int PixelBuffer::planeWidth(int plane) const {
    if (plane < 0 || plane >= planeCount_) return 0;
    return plane == 0 ? width_ : (width_ + 1) / 2;
}

void PixelBuffer::setContentChange(std::optional<ContentChange> change) {
    std::shared_ptr<const ContentChange> record;
    if (change) record = std::make_shared<const ContentChange>(std::move(*change));
    std::lock_guard<std::mutex> lock(changeMutex_);
    change_ = {generation(), std::move(record)};
}

std::shared_ptr<const ContentChange> PixelBuffer::contentChange() const {
    std::lock_guard<std::mutex> lock(changeMutex_);
    return change_.generation == generation() ? change_.change : nullptr;
}

void PixelBuffer::fillBGRA(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    if (format_ != PixelFormat::bgra8 || !base_) return;
    const std::uint32_t pixel = static_cast<std::uint32_t>(b) | (static_cast<std::uint32_t>(g) << 8) |
                                (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(a) << 24);
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(base_ + strides_[0] * static_cast<std::size_t>(y));
        for (int x = 0; x < width_; ++x) row[x] = pixel;
    }
    markModified();
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height, PixelFormat format,
                                                         std::size_t maxBuffers) {
    if (!validSize(width, height) || maxBuffers == 0) return nullptr;
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height, format, maxBuffers));
}

PixelBufferPool::PixelBufferPool(int width, int height, PixelFormat format, std::size_t maxBuffers)
    : width_(width), height_(height), format_(format), maxBuffers_(maxBuffers) {}

PixelBufferPool::~PixelBufferPool() = default;

PixelBufferRef PixelBufferPool::acquire() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        } else if (allocated_ < maxBuffers_) {
            buffer.reset(new PixelBuffer(width_, height_, format_));
            buffer->allocate();
            if (!buffer->base_) return nullptr;
            ++allocated_;
        } else {
            return nullptr;
        }
    }
    std::weak_ptr<PixelBufferPool> weakPool = weak_from_this();
    return PixelBufferRef(buffer.release(), [weakPool](PixelBuffer* b) {
        if (auto pool = weakPool.lock()) {
            pool->giveBack(b);
        } else {
            delete b;
        }
    });
}

void PixelBufferPool::giveBack(PixelBuffer* buffer) {
    buffer->colorSpace_ = ColorSpace::bt709;
    std::lock_guard lock(mutex_);
    free_.emplace_back(buffer);
}

std::size_t PixelBufferPool::allocatedCount() const {
    std::lock_guard lock(mutex_);
    return allocated_;
}

std::size_t PixelBufferPool::freeCount() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

}  // namespace qtr::platform
