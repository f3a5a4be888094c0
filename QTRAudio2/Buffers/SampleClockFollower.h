// Host times for a stream of sound buffers whose measured times jitter: a delay-locked
// loop. Each buffer comes with the host time its first frame was measured at (say, when the
// microphone captured it) and its frame count; the follower answers the host time to stamp
// it with. Consecutive answers lie exactly one buffer's frames apart at the follower's own
// estimate of the device rate, so jitter of the measurements (a late callback, a ring read
// in other steps than it was written) does not move the sound; the loop draws the answers
// toward the measurements slowly (bandwidth 0.05 Hz after a wider start), so a device clock
// that drifts against the host clock is followed. A measurement that stays more than 20 ms
// away for four buffers in a row is a jump of the stream itself (frames lost or repeated):
// the follower starts again from it; one that stays more than 5 ms to one side for 16
// buffers moved for good (a latency that settled): the time line steps to it. Single
// outliers are ignored.
//
// Real-time safe: no allocation, lock or system call. One thread at a time.
#pragma once

#include <cstdint>

#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

class QTR_AUDIO2_EXPORT SampleClockFollower {
public:
    explicit SampleClockFollower(double nominalRate = 48000);

    // The host time (ns) to stamp a buffer of `frames` frames with whose first frame was
    // measured at `measuredHostNs`.
    std::uint64_t follow(std::uint64_t measuredHostNs, std::uint32_t frames);
    // The time for a buffer without a measurement: the next on the loop's time line (only
    // while locked; the loop keeps its state).
    std::uint64_t coast(std::uint32_t frames);
    // Forgets everything: the next buffer is taken as measured.
    void reset();
    // Also forgets everything.
    void setNominalRate(double rate);
    double nominalRate() const { return nominalRate_; }

    bool locked() const { return started_; }
    // Frames per second of the device, on the host clock, as estimated so far.
    double estimatedRate() const { return 1e9 / nanosecondsPerFrame_; }
    // How often the follower started again from a measurement (the first one included).
    std::uint64_t restarts() const { return restarts_; }

    static constexpr double kBandwidthHz = 0.05;
    static constexpr double kStartBandwidthHz = 0.5;
    static constexpr double kSettleSeconds = 3.0;  // from the start bandwidth to kBandwidthHz
    static constexpr double kJumpNanoseconds = 20e6;
    static constexpr int kJumpBuffers = 4;
    // How far the device's rate may be taken to lie from the nominal one. Real clocks lie
    // within a few hundred parts per million; a loop free to learn more mistakes a
    // measurement that slides to a new offset (a latency that settles) for a rate, and then
    // swings past the measurements by many milliseconds for tens of seconds.
    static constexpr double kMaxRateDeviation = 1e-3;
    // Measurements more than 5 ms to one side for 16 buffers in a row (about 170 ms at 512
    // frames) moved for good: the time line steps to the mean of the latest eight.
    static constexpr double kOffsetNanoseconds = 5e6;
    static constexpr int kOffsetBuffers = 16;

private:
    double nominalRate_;
    bool started_ = false;
    double next_ = 0;                 // predicted host time of the next buffer's first frame
    double nanosecondsPerFrame_ = 0;  // the loop's estimate of the device's frame period
    double elapsed_ = 0;              // seconds since the last start
    int awayInARow_ = 0;
    int offsetRun_ = 0;      // buffers in a row beyond kOffsetNanoseconds, on one side
    double recentErrors_[kOffsetBuffers] = {};  // their errors, in order
    std::uint64_t restarts_ = 0;
};

}  // namespace qtr
