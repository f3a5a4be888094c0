// The host time of a sound stream's frames, from measurements that jitter: each I/O callback
// measures when its first frame is heard (playback) or was captured (capture) from the
// callback's time and the stream's reported latency, which jumps by milliseconds from
// callback to callback while the frames themselves are evenly spaced. The smoothed time
// follows the frame count from an anchor, drawn toward the measurements by at most 0.2 ms a
// callback. It is anchored again on the measurement when one lies more than 50 ms away (a
// start, an underrun, a moved stream), and on the recent measurements' mean when they all lie
// more than 8 ms to one side for eight callbacks in a row (the server settling its latency a
// while after a start): slewing such an offset away at 0.2 ms a callback would run the
// stream's time 2 % fast for seconds.
//
// Real-time safe: no allocation, lock or system call. One thread at a time.
#pragma once

#include <cstdint>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr::platform {

class QTR_SHARED2_EXPORT HostTimeSmoother {
public:
    static constexpr double kMaxStepNanoseconds = 200e3;
    static constexpr double kGain = 0.01;
    static constexpr double kJumpNanoseconds = 50e6;
    static constexpr double kOffsetNanoseconds = 8e6;
    static constexpr int kOffsetCallbacks = 8;

    // The host time (ns) of frame number `frame` of a stream at `rate` frames a second,
    // measured at `measuredNs`.
    std::uint64_t smooth(std::uint64_t measuredNs, std::uint64_t frame, double rate);
    void reset() { anchored_ = false; }

private:
    bool anchored_ = false;
    double anchorHost_ = 0;
    std::uint64_t anchorFrame_ = 0;
    int offsetRun_ = 0;        // callbacks in a row beyond kOffsetNanoseconds, on one side
    double offsetSum_ = 0;     // their errors
};

}  // namespace qtr::platform
