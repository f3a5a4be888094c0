// A process-wide memory allocator that counts its live blocks, guards each block against
// overruns and announces every release, so that a BufferMonitor learns when the memory of
// a sample buffer made with it goes away.
//
// Block layout: 8-byte payload length (the request rounded up to a multiple of 8), the
// 8-byte guard 0x42424242, the payload, then four 8-byte guards. Callers see the payload.
// A broken guard means memory was already corrupted: the process ends at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

// Posted on the main queue for every released block, with the payload address (the
// address callers were given) as a std::uint64_t object.
QTR_AUDIO2_EXPORT extern const char* const kCustomAllocatorIsDeallocating;  // "kCustomAllocatorIsDeallocating"

// Our stand-in for a platform allocator object: a context and three operations.
struct QTR_AUDIO2_EXPORT CountingAllocator {
    void* context = nullptr;
    void* (*allocate)(std::size_t size, void* context) = nullptr;
    void* (*reallocate)(void* payload, std::size_t newSize, void* context) = nullptr;
    void (*deallocate)(void* payload, void* context) = nullptr;
};

class QTR_AUDIO2_EXPORT CustomCountingDeallocator {
public:
    static constexpr std::uint64_t kGuard = 0x42424242;
    static constexpr std::size_t kHeaderBytes = 16;
    static constexpr std::size_t kTrailerGuards = 4;

    struct Context {
        std::atomic<std::int64_t> liveBlocks{0};
    };

    // Made on first use and kept for the life of the process.
    static const CountingAllocator& countingDefaultAllocator();
    static std::int64_t liveBlocks();

    // Null when the size cannot be represented or memory is short.
    static void* countingAlloc(std::size_t size, void* context);
    // Checks the old block, resizes it and rewrites length and guards; the count stays.
    // A null payload allocates (and counts) a new block. On failure the old block is kept
    // and null is returned.
    static void* countingRealloc(void* payload, std::size_t newSize, void* context);
    // Announces the release, counts down, checks the guards and frees. Null does nothing.
    static void countingDealloc(void* payload, void* context);
    // The payload length in 8-byte words when every guard holds; otherwise ends the process.
    static std::size_t verifyMemory(const void* blockStart);
};

}  // namespace qtr
