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
    std::atomic<std::uint64_t> audioCallLastSuccess{0};
};

}  // namespace qtr
