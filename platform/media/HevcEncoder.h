// The HEVC encoder (libx265) opened only where it can run. It starts a pool of worker threads
// and a thread per frame it encodes at once, and a thread it cannot start (no room for its
// stack under a limit of the address space) is waited for for ever; an allocation it cannot
// make during the open or the first frames often ends the process. So its threads are
// counted, and the open is not tried unless the address space they and the pictures need can
// be had: it fails at once, saying memory is short.
#pragma once

#include <cstddef>
#include <string>

#include "platform/media/PlatformMediaExport.h"

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
}

namespace qtr::platform {

// What glibc reserves for the malloc arena of each thread that allocates (HEAP_MAX_SIZE on
// 64 bits), on its first allocation: an encoder's or a decoder's threads all take one.
inline constexpr std::size_t kThreadArenaBytes = std::size_t{64} << 20;

struct HevcThreads {
    int pool = 1;    // worker threads
    int frames = 1;  // frames encoded at once, each on a thread of its own
};

// A pool of `pool` workers (at least one) with the frame threads the encoder itself would
// choose for it.
QTR_PLATFORM_MEDIA_EXPORT HevcThreads hevcThreadsFor(int pool, int height);

// The x265-params entries that start just those threads ("pools=4:frame-threads=2").
QTR_PLATFORM_MEDIA_EXPORT std::string hevcThreadParams(const HevcThreads& threads);

// The address space the encoder takes, opened with `threads` at `preset` for pictures of
// width x height, until it runs steadily: each thread's stack and its own malloc arena, and
// the pictures it keeps (the lookahead's, the references, each frame thread's).
QTR_PLATFORM_MEDIA_EXPORT std::size_t hevcRoomNeeded(int width, int height, const HevcThreads& threads,
                                                     const std::string& preset);

// True when `bytes` of address space can be had now (taken and given back at once; nothing
// is touched). Always true without a limit that could refuse it.
QTR_PLATFORM_MEDIA_EXPORT bool haveAddressSpace(std::size_t bytes);

// Opens `context` (its size set) with the libx265 `codec` and `options` (which must carry
// hevcThreadParams(threads) and the preset), when hevcRoomNeeded for it and `besides` more
// bytes can be had: otherwise AVERROR(ENOMEM) without trying. AVERROR(ENOMEM) too when the
// open ran out of memory anyway (the encoder throws std::bad_alloc through FFmpeg); else
// what avcodec_open2 answers.
QTR_PLATFORM_MEDIA_EXPORT int openHevcEncoder(AVCodecContext* context, const AVCodec* codec, AVDictionary** options,
                                              const HevcThreads& threads, const std::string& preset,
                                              std::size_t besides = 0);

}  // namespace qtr::platform
