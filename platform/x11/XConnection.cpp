#include "platform/x11/XConnection.h"

#include <mutex>

namespace qtr::platform::x11 {

namespace {
std::mutex& openingLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

xcb_connection_t* connect(const char* displayName, int* screenNumber) {
    std::lock_guard lock(openingLock());
    return xcb_connect(displayName, screenNumber);
}

}  // namespace qtr::platform::x11
