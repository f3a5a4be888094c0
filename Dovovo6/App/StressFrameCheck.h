// The stress test's frame check of one iteration: once both of its layers have sources, each
// must deliver more than 20 frames before the iteration's 10 seconds are up, and the sound
// check must agree on every pass while it waits. It reads the test only through `watch`, so
// it runs on whichever executor it is started on, its pauses on `watch.clock`.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

inline constexpr double kStressValidationSeconds = 10.0;
inline constexpr int kStressFramesNeeded = 20;

struct StressFrameWatch {
    std::function<int()> videoFrames;        // delivered so far by the entire-screen layer
    std::function<int()> clockFrames;        // delivered so far by the clock window's layer
    std::function<double()> elapsedSeconds;  // since the iteration began
    std::function<bool()> stillTesting;      // false once the test was stopped
    std::function<qtr::Task<std::optional<std::string>>()> audioProblem;  // none: the sound agrees
    qtr::Executor* clock = nullptr;  // where the pauses pass; none: the executor it runs on
};

struct StressFrameOutcome {
    enum class Kind { Validated, Stopped, Failed };
    Kind kind;
    std::string why;  // for Failed: the line the test prints before it stops
};

inline qtr::Task<StressFrameOutcome> checkStressFrames(StressFrameWatch watch) {
    using namespace std::chrono_literals;
    using Kind = StressFrameOutcome::Kind;
    while (watch.stillTesting()) {
        if (watch.elapsedSeconds() > kStressValidationSeconds)
            co_return StressFrameOutcome{Kind::Failed, "Stress test failed to validate within 10 seconds. Received " +
                                                           std::to_string(watch.videoFrames()) + " video frames and " +
                                                           std::to_string(watch.clockFrames()) + " clock frames."};
        if (auto problem = co_await watch.audioProblem()) co_return StressFrameOutcome{Kind::Failed, *problem};
        co_await (watch.clock ? qtr::SleepAwaiter{1s, watch.clock} : qtr::sleepFor(1s));
        if (watch.videoFrames() > kStressFramesNeeded && watch.clockFrames() > kStressFramesNeeded)
            co_return StressFrameOutcome{Kind::Validated, {}};
    }
    co_return StressFrameOutcome{Kind::Stopped, {}};
}

}  // namespace dovovo
