// Counters the render callbacks of a node write from the I/O thread; observers read them
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "QTRShared2CoreAudio/AudioTypes.h"

namespace qtr {

struct AudioStats {
    std::atomic<std::uint64_t> audioRenderCallCount{0};
    std::atomic<ca::OSStatus> audioLastPostRenderError{0};
    std::atomic<std::uint64_t> audioLastPostRenderErrorSet{0};
    std::atomic<std::uint64_t> audioCallLastSuccess{0};  // host time (ns) of the last good call; 0: none
    std::atomic<std::int64_t> audioCallCopied{0};
    std::atomic<std::uint32_t> audioCallNumTooSmallFetches{0};
    std::atomic<std::uint32_t> audioCallNumberOfSilentFetches{0};
    std::atomic<bool> audioLastCallWasKnownSilence{false};
    std::atomic<std::uint32_t> numFramesRequested{0};
};

}  // namespace qtr
