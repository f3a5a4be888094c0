#include "platform/media/HevcEncoder.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace qtr::platform {

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t threadStackBytes() {
    std::size_t stack = 8 * kMiB;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        std::size_t size = 0;
        if (pthread_attr_getstacksize(&attributes, &size) == 0 && size > 0) stack = size;
        pthread_attr_destroy(&attributes);
    }
    return stack + static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));  // and its guard page
}

}  // namespace

HevcThreads hevcThreadsFor(int pool, int height) {
    HevcThreads threads;
    threads.pool = std::max(1, pool);
    // The encoder's own rule for a pool of that size, written out so that the count is known.
    const int p = threads.pool;
    threads.frames = p >= 32 ? (height > 2000 ? 6 : 5) : p >= 16 ? 4 : p >= 8 ? 3 : p >= 4 ? 2 : 1;
    return threads;
}

std::string hevcThreadParams(const HevcThreads& threads) {
    return "pools=" + std::to_string(threads.pool) + ":frame-threads=" + std::to_string(threads.frames);
}

std::size_t hevcRoomNeeded(int width, int height, const HevcThreads& threads, const std::string& preset) {
    const std::size_t pixels =
        static_cast<std::size_t>(std::max(width, 16)) * static_cast<std::size_t>(std::max(height, 16));
    const std::size_t count = static_cast<std::size_t>(threads.pool + threads.frames);
    // Measured (VmPeak after 40 frames with a single arena, less the stacks) for 360p to
    // 2160p: "ultrafast" keeps about 75 bytes a pixel, "superfast" (a longer lookahead,
    // B-frames) about 130, and each frame thread 10 to 15 more; a worker thread about 1 MB.
    const std::size_t perPixel = (preset == "ultrafast" ? 80 : 140) + 16 * static_cast<std::size_t>(threads.frames);
    const std::size_t heap = 16 * kMiB + static_cast<std::size_t>(threads.pool) * kMiB + pixels * perPixel;
    // Under a limit an arena that finds no room is skipped, but one that does may take the
    // room a later thread's stack needed: the room counts one for every thread. The last
    // arena is mapped at twice its size for a moment, to align it.
    return count * (threadStackBytes() + kThreadArenaBytes) + kThreadArenaBytes + heap;
}

bool haveAddressSpace(std::size_t bytes) {
    void* block = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return false;
    ::munmap(block, bytes);
    return true;
}

int openHevcEncoder(AVCodecContext* context, const AVCodec* codec, AVDictionary** options,
                    const HevcThreads& threads, const std::string& preset, std::size_t besides) {
    if (!haveAddressSpace(hevcRoomNeeded(context->width, context->height, threads, preset) + besides))
        return AVERROR(ENOMEM);
    try {
        return avcodec_open2(context, codec, options);
    } catch (const std::bad_alloc&) {
        return AVERROR(ENOMEM);
    }
}

}  // namespace qtr::platform
