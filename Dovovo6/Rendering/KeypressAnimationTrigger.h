// Turns the keypress store's animation on/off signal into render requests: while a keypress
// overlay animates, one request per output frame; 1.5 s after each end of an animation, one
// last request, and the ticking stops.
//
//   auto requests = KeypressAnimationTrigger::animationTrigger(
//       KeypressStore::shared().animationPublisher(), [] { return 30.0; });
//   auto c = requests.sink([&](std::monostate) { renderer.renderingRequests().send(0); });
//
// Each call builds its own pipeline with its own ticking; it lives as long as the
// subscription to the result. A start re-reads the frame rate: at the same rate the running
// ticks go on, at another rate they restart at the new interval. Every stop arrives 1.5 s
// after it was sent, whatever came in between (a start in the meantime does not cancel it).
//
// Threads: requests arrive on the scheduler's executor (ticks and delayed stops) or on the
// thread that sent a start; the start and stop steps never overlap.
#pragma once

#include <functional>
#include <memory>
#include <variant>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace dovovo {

class DOVOVO6_EXPORT KeypressAnimationTrigger {
public:
    static constexpr double kStopDelaySeconds = 1.5;

    // `renderFPS` is asked at every start (a rate of 0 or less counts as 30). `scheduler`
    // times the ticks and the stop delay (tests: virtual time); default: real time on the
    // global queue.
    static qtr::rx::Publisher<std::monostate> animationTrigger(qtr::rx::Publisher<bool> animation,
                                                               std::function<double()> renderFPS,
                                                               std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);
};

}  // namespace dovovo
