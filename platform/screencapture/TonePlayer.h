// A sine tone played through a playback stream of this process's own on the sound server,
// for tools and tests that need a known application sound.
//
//   TonePlayer tone(440);
//   tone.start();   // throws std::runtime_error without a sound server
//
// Threads: start() and stop() from one thread; the samples are made on the stream's own
// sound-server thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/screencapture/PlatformScreencaptureExport.h"

namespace qtr::platform {

class QTR_PLATFORM_SCREENCAPTURE_EXPORT TonePlayer {
public:
    explicit TonePlayer(double hz, float amplitude = 0.5f, std::string streamName = "Tone", std::string server = {});
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // Connects and plays until stop(); waits until the stream plays or fails.
    void start();
    // Silence until this CLOCK_MONOTONIC time (nanoseconds), the tone from the sample that
    // the server plays at that time on (the stream's latency is taken into account). Set
    // before start(); 0: the tone at once.
    void setOnset(std::int64_t monotonicNanoseconds);
    // With an onset: beeps instead of a steady tone, each `lengthNanoseconds` long, one
    // every `periodNanoseconds` from the onset on, each starting at phase zero. Set before
    // start(); 0: a steady tone.
    void setPulses(std::int64_t periodNanoseconds, std::int64_t lengthNanoseconds);
    // The length of sound the server is asked to hold for the stream (5 ms to 2 s; 50 ms
    // unless set): the sink's latency follows it. Set before start().
    void setLatency(std::int64_t nanoseconds);
    // The sink to play into (a sink's name); empty, the server's default. Set before start().
    void setDevice(std::string sink);
    void stop();
    bool isPlaying() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qtr::platform
