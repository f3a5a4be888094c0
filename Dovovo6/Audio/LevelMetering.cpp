#include "Dovovo6/Audio/LevelMetering.h"

#include <mutex>
#include <utility>

#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

namespace {
std::mutex& countMutex() {
    static std::mutex mutex;
    return mutex;
}
int& count() {
    static int n = 0;
    return n;
}
qtr::rx::CurrentValueSubject<int>& holdersSubject() {
    // Never destroyed: requests may be released while the process exits.
    static auto* subject = new qtr::rx::CurrentValueSubject<int>(0);
    return *subject;
}

}  // namespace

LevelMetering::Request::~Request() {
    if (held_) LevelMetering::change(-1);
}

LevelMetering::Request::Request(Request&& other) noexcept : held_(std::exchange(other.held_, false)) {}

LevelMetering::Request& LevelMetering::Request::operator=(Request&& other) noexcept {
    if (this != &other) {
        if (held_) LevelMetering::change(-1);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

LevelMetering::Request LevelMetering::request() {
    change(+1);
    Request r;
    r.held_ = true;
    return r;
}

int LevelMetering::holders() {
    std::lock_guard lock(countMutex());
    return count();
}

qtr::rx::Publisher<int> LevelMetering::holdersPublisher() { return holdersSubject().publisher(); }

void LevelMetering::change(int by) {
    int now;
    {
        std::lock_guard lock(countMutex());
        now = count() += by;
    }
    // Receivers read holders() when they act, so a late value among concurrent changes
    // still leaves them on the final count.
    holdersSubject().send(now);
}

}  // namespace dovovo
