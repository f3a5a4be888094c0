#include "platform/x11/XConnection.h"

#include <X11/Xauth.h>

#include <cstdlib>
#include <mutex>

namespace qtr::platform::x11 {

namespace {
std::mutex& openingLock() {
    static std::mutex lock;
    return lock;
}

// The authority library frees its file-name buffer as the process exits, from its own
// destructor, while a worker thread may still be opening a connection. At exit, under the
// lock, the opening closes: one under way has finished by then, and one asked for later
// fails as a connection that cannot be made.
bool openingClosed = false;  // guarded by openingLock()
void closeOpeningAtExit() {
    std::lock_guard lock(openingLock());
    openingClosed = true;
}
}  // namespace

xcb_connection_t* connect(const char* displayName, int* screenNumber) {
    std::lock_guard lock(openingLock());
    // A display name that cannot be parsed fails before the authority library is read.
    if (openingClosed) return xcb_connect("-", screenNumber);
    static const bool closesAtExit = [] {
        // The library registers the buffer's release with the exit handlers when it first
        // makes the buffer: made now, before the close is registered, the close runs first.
        XauFileName();
        return std::atexit(closeOpeningAtExit) == 0;
    }();
    (void)closesAtExit;
    return xcb_connect(displayName, screenNumber);
}

}  // namespace qtr::platform::x11
