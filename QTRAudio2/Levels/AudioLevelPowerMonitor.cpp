#include "QTRAudio2/Levels/AudioLevelPowerMonitor.h"

#include <cmath>
#include <cstdio>

#include "QTRAudio2/Buffers/ABLPoolItemUtils.h"
#include "QTRShared2/Timing/QTRTimer2.h"
#include "platform/media/SampleBuffer.h"

namespace qtr {

AudioLevelPowerMonitor::AudioLevelPowerMonitor(const std::string& name)
    : queue_("com.qtr.stream.output.power." + name) {}

AudioLevelPowerMonitor::~AudioLevelPowerMonitor() {
    // No tick runs after the timer is destroyed (it waits for a running one).
    timer_.reset();
}

bool AudioLevelPowerMonitor::isRunning() const { return timer_ && timer_->isRunning(); }

void AudioLevelPowerMonitor::start(float interval) {
    if (isRunning()) return;
    // The destructor destroys the timer first, which waits for a running tick, so the
    // work never reaches a monitor that is gone.
    timer_.reset();
    timer_ = std::make_unique<QTRTimer2>([this] { publishTick(); }, interval, false, &queue_);
    timer_->start();
}

void AudioLevelPowerMonitor::stop() {
    if (timer_) timer_->stop();
    timer_.reset();
}

static void storePeak(std::atomic<std::int64_t>& slot, float peak) {
    const double scaled = static_cast<double>(peak) * 10000.0;
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled <= -9223372036854775808.0)
        slot.store(AudioLevelPowerMonitor::kNothingMeasured, std::memory_order_relaxed);
    else
        slot.store(static_cast<std::int64_t>(scaled), std::memory_order_relaxed);
}

float AudioLevelPowerMonitor::computeNewPowerFor(const ca::AudioBufferList* list) {
    if (!list) return std::numeric_limits<float>::quiet_NaN();
    // The mean over buffers of each buffer's largest magnitude; a buffer holding an
    // infinite or NaN sample makes the whole peak non-finite, which publishes nothing.
    float peak = AudioBufferListPowerExtensions::maximumPower(list);
    for (std::uint32_t c = 0; c < list->numberBuffers && c < 256; ++c) {
        const auto& b = list->buffers[c];
        if (!b.data) continue;
        const auto* s = static_cast<const float*>(b.data);
        for (std::uint32_t i = 0, n = b.dataByteSize / sizeof(float); i < n; ++i)
            if (!std::isfinite(s[i])) {
                peak = std::numeric_limits<float>::infinity();
                break;
            }
    }
    storePeak(currentPeakPowerTimes10000_, peak);
    return peak;
}

float AudioLevelPowerMonitor::computeNewPowerFor(const platform::AudioSampleBuffer& sampleBuffer) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const int channels = sampleBuffer.channels();
    if (channels <= 0 || channels > 256) {
        std::printf("Could not get the size of the ABL, status: %d\n", -12731);
        std::fflush(stdout);
        return nan;
    }
    if (sampleBuffer.empty()) return nan;
    // One buffer per plane, pointing at the sample's own planes.
    const std::size_t needed = ca::AudioBufferList::sizeFor(static_cast<std::uint32_t>(channels));
    if (scratch_.size() < needed) scratch_.resize(needed);
    auto* list = reinterpret_cast<ca::AudioBufferList*>(scratch_.data());
    list->numberBuffers = static_cast<std::uint32_t>(channels);
    for (int c = 0; c < channels; ++c) {
        list->buffers[c].numberChannels = 1;
        list->buffers[c].dataByteSize = static_cast<std::uint32_t>(sampleBuffer.frameCount() * sizeof(float));
        list->buffers[c].data = const_cast<float*>(sampleBuffer.channelData(c));
    }
    const float peak = computeNewPowerFor(list);
    for (int c = 0; c < channels; ++c) list->buffers[c].data = nullptr;
    return peak;
}

void AudioLevelPowerMonitor::publishTick() {
    const auto held = currentPeakPowerTimes10000_.load(std::memory_order_relaxed);
    if (held == kNothingMeasured) return;
    const float p = static_cast<float>(static_cast<double>(held) / 10000.0);
    const float current = peakPower.value();
    if (p != current || std::isnan(p) || std::isnan(current)) peakPower.send(p);
}

}  // namespace qtr
