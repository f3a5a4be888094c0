#include "QTRShared2/Audio/AudioDevice/QTRSerializer.h"

#include <map>
#include <mutex>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/TimerService.h"

namespace qtr {

namespace {
// Delayed blocks keep their timer here until it has fired; the entry is dropped off the
// timer's own handler.
struct PendingTimers {
    std::mutex mutex;
    uint64_t next = 1;
    std::map<uint64_t, Timer> timers;
};
PendingTimers& pendingTimers() {
    static auto* p = new PendingTimers;  // never destroyed: timers may fire during exit
    return *p;
}
}  // namespace

int64_t QTRSerializer::dispatchTimeForSeconds(float seconds) {
    return monotonicNanoseconds() + int64_t(seconds * 1e9f);
}

void QTRSerializer::asyncDelayedOnMainAfter(float seconds, std::function<void()> block) {
    if (!block) return;
    if (!(seconds > 0)) {
        mainQueue().post(std::move(block));
        return;
    }
    auto& pending = pendingTimers();
    std::lock_guard lock(pending.mutex);
    uint64_t id = pending.next++;
    pending.timers[id] = Timer::oneShot(mainQueue(), Nanoseconds(int64_t(double(seconds) * 1e9)),
                                        [block = std::move(block), id] {
                                            block();
                                            globalQueue().post([id] {
                                                auto& p = pendingTimers();
                                                std::lock_guard l(p.mutex);
                                                p.timers.erase(id);
                                            });
                                        });
}

bool QTRSerializer::isMainQueue() { return mainQueue().isCurrent(); }

void QTRSerializer::dispatchOnMainIfRequired(std::function<void()> block) {
    if (!block) return;
    if (isMainQueue()) block();
    else mainQueue().post(std::move(block));
}

}  // namespace qtr
