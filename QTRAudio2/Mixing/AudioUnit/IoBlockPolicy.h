// How the sound devices hand over their cycles: while nobody listens for low latency (no
// input heard in the monitor, no level shown) they gather several cycles per wake-up of
// their I/O threads, which then wake less often; monitoring or a level meter brings back
// one cycle per hand-over at once. Only the hand-over changes: every cycle still renders
// one quantum stamped with its own time, so the mixer's quantum, the recording's sound and
// its time line stay as they are.
//
// A capture device's block reaches its input's ring up to a block less one quantum later
// than single cycles would, which the ring's latency must absorb besides a late thread: a
// device gathers no more than the room the ring keeps for a source that delivers blocks of
// its own (the device's safety offset or delivery block), and at most two quanta, which
// leave a sound-server source's ring 46 ms against a late thread (four left 25 ms, which a
// loaded machine overran). So no ring's latency, and with it the monitor's, grows.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qtr {

struct IoBlockPolicy {
    static constexpr std::uint32_t kQuietBlockQuanta = 4;
    static constexpr std::uint32_t kLongestCaptureBlockQuanta = 2;

    // The block every device is asked for: one cycle while any input is heard in the monitor
    // or levels are shown, kQuietBlockQuanta otherwise.
    static constexpr std::uint32_t blockQuanta(bool anyInputMonitored, bool levelsShown) {
        return anyInputMonitored || levelsShown ? 1 : kQuietBlockQuanta;
    }

    // The block a capture device takes of `wanted`: as many whole quanta as its ring's room
    // for blocks holds (`roomFrames`, at the device's rate), at most the longest, at least one.
    static constexpr std::uint32_t captureBlockQuanta(std::uint32_t wanted, std::uint32_t roomFrames,
                                                      std::uint32_t quantum) {
        if (wanted <= 1 || quantum == 0) return 1;
        return std::clamp<std::uint32_t>(roomFrames / quantum, 1, std::min(wanted, kLongestCaptureBlockQuanta));
    }
};

}  // namespace qtr
