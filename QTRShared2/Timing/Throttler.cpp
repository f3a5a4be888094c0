#include "QTRShared2/Timing/Throttler.h"

#include "QTRShared2/Runtime/ActorFactory.h"

namespace qtr {

SerialQueue& ThrottlerActor::of(ActorFactory& actors) {
    return actors.actor("com.qtr.ThrottlerActor");
}

std::int64_t detail::nextThrottlerNumber() {
    static std::atomic<std::int64_t> uniqueThrottlerNum{0};
    return uniqueThrottlerNum.fetch_add(1);
}

Nanoseconds detail::throttleInterval(double seconds, std::string_view what) {
    // A refused (NaN) interval throttles nothing rather than blocking everything.
    return durationFromSeconds(seconds, what).value_or(Nanoseconds(0));
}

}  // namespace qtr
