// Closed-loop rate control in simulated time: a producer writes a ring at 48 kHz × (1 + drift),
// the mixer reads it at 48 kHz × rate, and every 0.05 s the ring's averaged pointer distance and
// its dequeue latency go through the real PIDController2, as the mixer does for ring-fed inputs.
//   pid-sim [--drift-ppm PPM] [--seconds S] [--nan-at S]
// Prints one JSON object: final_error_frames, min_rate, max_rate, non_finite_rates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QTRShared2/Timing/MovingAverage.h"
#include "QTRShared2/Timing/PIDController2.h"

namespace {

// The mixer's constants and the captured-application ring's configuration.
constexpr double kSampleRate = 48000;
constexpr double kPidInterval = 0.05;
constexpr double kKp = 0.05, kKi = 0.00005, kKd = 0;
constexpr std::int64_t kRingFrames = 16384;
constexpr std::int64_t kDequeueLatency = 2048;
constexpr std::int64_t kAveragingWindow = 250;
constexpr double kMinRate = 0.96, kMaxRate = 1.04;
constexpr double kProducerChunk = 480;  // 10 ms of captured audio per store
constexpr double kRenderFrames = 512;   // output frames per I/O cycle

// The positions of the ring buffer, without the audio: the write position advances with every
// store, the reader trails it by the dequeue latency once started and is repositioned when it
// falls behind or overtakes the writer.
class SimulatedRing {
public:
    SimulatedRing()
        : capacity_(std::max<std::int64_t>(static_cast<std::int64_t>(kSampleRate / 10), kRingFrames + kDequeueLatency)),
          pointerDistanceMA_(kAveragingWindow) {}

    void store(std::int64_t frames) { written_ += frames; }

    void fetch(std::int64_t frames) {
        const std::int64_t distance = written_ - read_;
        pointerDistanceMA_.addSample(static_cast<double>(distance));
        if (read_ > 0) {
            if (distance > capacity_ || distance < frames) resetDequeue();
        } else {
            if (std::min(capacity_, distance) <= kDequeueLatency || written_ == 0) {
                finish();
                return;
            }
            resetDequeue();
        }
        read_ += frames;
        finish();
    }

    bool averageIsFull() const { return pointerDistanceMA_.isFull(); }
    std::int64_t pointerDistanceMA() const { return static_cast<std::int64_t>(pointerDistanceMA_.average()); }

private:
    void finish() { pointerDistanceMA_.addSample(static_cast<double>(written_ - read_)); }
    void resetDequeue() {
        pointerDistanceMA_.clear();
        read_ = std::max<std::int64_t>(written_ - kDequeueLatency, 0);
        pointerDistanceMA_.addSample(static_cast<double>(written_ - read_));
    }

    std::int64_t capacity_;
    std::int64_t written_ = 0;
    std::int64_t read_ = 0;
    qtr::QTRMovingAverage2 pointerDistanceMA_;
};

struct Options {
    double driftPpm = 800;
    double seconds = 300;
    std::optional<double> nanAt;
};

std::optional<double> parseNumber(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

int usage(const std::string& problem) {
    std::cerr << "pid-sim: " << problem << "\nusage: pid-sim [--drift-ppm PPM] [--seconds S] [--nan-at S]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag != "--drift-ppm" && flag != "--seconds" && flag != "--nan-at") return usage("unknown argument " + flag);
        if (i + 1 >= argc) return usage(flag + " needs a value");
        const auto value = parseNumber(argv[++i]);
        if (!value) return usage(flag + " needs a finite number");
        if (flag == "--drift-ppm") options.driftPpm = *value;
        else if (flag == "--seconds") options.seconds = *value;
        else options.nanAt = *value;
    }
    if (options.seconds <= 0 || options.seconds > 86400) return usage("--seconds must be in (0, 86400]");
    if (std::fabs(options.driftPpm) >= 1e5) return usage("--drift-ppm must be within ±100000");

    SimulatedRing ring;
    qtr::PIDController2 pid(kPidInterval, kKp, kKi, kKd);

    const double producerRate = kSampleRate * (1 + options.driftPpm * 1e-6);
    const double producerPeriod = kProducerChunk / producerRate;
    const double renderPeriod = kRenderFrames / kSampleRate;

    double rate = 1.0, minRate = 1.0, maxRate = 1.0;
    std::int64_t nonFiniteRates = 0;
    bool nanInjected = false;
    double fetchRemainder = 0;  // fractional input frames carried between cycles

    std::int64_t producerTicks = 0, renderTicks = 0, pidTicks = 1;
    for (;;) {
        const double nextStore = producerTicks * producerPeriod;
        const double nextFetch = renderTicks * renderPeriod;
        const double nextPid = pidTicks * kPidInterval;
        const double now = std::min({nextStore, nextFetch, nextPid});
        if (now > options.seconds) break;
        if (now == nextStore) {
            ring.store(static_cast<std::int64_t>(kProducerChunk));
            ++producerTicks;
        } else if (now == nextFetch) {
            // The varispeed pulls rate × output frames from the ring.
            const double wanted = kRenderFrames * rate + fetchRemainder;
            const auto frames = static_cast<std::int64_t>(std::floor(wanted));
            fetchRemainder = wanted - static_cast<double>(frames);
            ring.fetch(frames);
            ++renderTicks;
        } else {
            const bool full = ring.averageIsFull();
            if (full) {
                double measured = static_cast<double>(ring.pointerDistanceMA());
                if (options.nanAt && !nanInjected && now >= *options.nanAt) {
                    measured = std::numeric_limits<double>::quiet_NaN();
                    nanInjected = true;
                }
                pid.setSetPoint(static_cast<double>(kDequeueLatency), measured);
            }
            const double output = pid.runPID();
            double newRate = full ? std::clamp(1 + output / -5000.0, kMinRate, kMaxRate) : 1.0;
            if (!std::isfinite(newRate)) {
                ++nonFiniteRates;
                newRate = 1.0;
            }
            rate = newRate;
            minRate = std::min(minRate, rate);
            maxRate = std::max(maxRate, rate);
            ++pidTicks;
        }
    }

    nlohmann::ordered_json result;
    result["final_error_frames"] = ring.pointerDistanceMA() - kDequeueLatency;
    result["min_rate"] = minRate;
    result["max_rate"] = maxRate;
    result["non_finite_rates"] = nonFiniteRates;
    std::cout << result.dump() << std::endl;
    return 0;
}
