#include "QTRShared2/Timing/Throttler.h"

namespace qtr {

SerialQueue& ThrottlerActor::shared() {
    static SerialQueue* queue = new SerialQueue("com.qtr.ThrottlerActor");
    return *queue;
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
