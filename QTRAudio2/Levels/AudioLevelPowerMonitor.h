// How loud one audio stream is, for meters. The producer hands every rendered buffer
// list to computeNewPowerFor() on its own (real-time) thread: one relaxed atomic store
// of the latest peak, nothing else. A timer on the monitor's own queue publishes that
// peak on `peakPower` when it changed.
//
//   AudioLevelPowerMonitor monitor("streamOutput");
//   auto sub = monitor.peakPower.publisher().receiveOn(mainQueue()).sink([&](float p) { ... });
//   monitor.start(0.1f);
//   // render thread:
//   monitor.computeNewPowerFor(list);
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2CoreAudio/AudioTypes.h"

namespace qtr {

class QTRTimer2;
namespace platform { class AudioSampleBuffer; }

class QTR_AUDIO2_EXPORT AudioLevelPowerMonitor {
public:
    static constexpr std::int64_t kNothingMeasured = std::numeric_limits<std::int64_t>::max();

    explicit AudioLevelPowerMonitor(const std::string& name);
    virtual ~AudioLevelPowerMonitor();
    AudioLevelPowerMonitor(const AudioLevelPowerMonitor&) = delete;
    AudioLevelPowerMonitor& operator=(const AudioLevelPowerMonitor&) = delete;

    // The published peak (NaN until the first publication), sent on the monitor's queue.
    rx::CurrentValueSubject<float> peakPower{std::numeric_limits<float>::quiet_NaN()};

    bool isRunning() const;
    // Starts publishing every `interval` seconds (the first tick at once); a running
    // timer is kept as it is.
    void start(float interval);
    void stop();

    // Real-time safe: measures the list's peak (mean over buffers of each buffer's
    // largest magnitude), stores it and answers it; NaN without a list.
    float computeNewPowerFor(const ca::AudioBufferList* list);
    // The same for an interleaved sample buffer; NaN (and a printed line) when its
    // audio cannot be read. One thread at a time.
    float computeNewPowerFor(const platform::AudioSampleBuffer& sampleBuffer);

    std::int64_t currentPeakPowerTimes10000() const { return currentPeakPowerTimes10000_.load(std::memory_order_relaxed); }
    std::string queueLabel() const { return std::string(queue_.label()); }

    // One publishing step, as the timer runs it (on the monitor's queue).
    void publishTick();

private:
    std::atomic<std::int64_t> currentPeakPowerTimes10000_{kNothingMeasured};
    SerialQueue queue_;
    std::unique_ptr<QTRTimer2> timer_;
    std::vector<std::byte> scratch_;  // the sample-buffer path's list; only grows
};

}  // namespace qtr
