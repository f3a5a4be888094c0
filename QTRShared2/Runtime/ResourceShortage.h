// Running out of memory or threads without crashing: a reserve of address space is held
// from the start, and the first allocation or thread that cannot be had gives it back, so
// the allocation (or the thread) is tried again and succeeds, and the application hears of
// the shortage on its main thread, where it can stop a recording while it still has the
// room to write the movie's end. Until the application has handled it and the reserve is
// held again, a further failure is the caller's (std::bad_alloc, a pool that waits for a
// worker of its own).
//
//   if (!qtr::ResourceShortage::install(128 << 20)) { /* not enough memory to start */ }
//   qtr::ResourceShortage::setHandler([](qtr::ResourceShortage::Kind kind) { ...; });
//   ...
//   qtr::ResourceShortage::rearm();   // once the shortage was dealt with
//
// The handler runs on the thread that calls `deliverPending()`: the application calls it
// when `notificationDescriptor()` becomes readable (a pipe, written without allocating by
// the thread that met the shortage).
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <system_error>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT ResourceShortage {
public:
    enum class Kind { memory, thread };

    // Holds a reserve of `bytes` of address space and installs the allocation failure
    // handler; false when the reserve cannot be had (the process lacks the room to run).
    static bool install(std::size_t bytes);
    // Gives the reserve back for a shortage of `kind` met by the calling thread (a failed
    // thread start, say): true when a reserve was given back, so that trying again may
    // succeed; false when none was held (a shortage already under way).
    static bool giveBackReserve(Kind kind);
    // Takes the reserve again after a shortage; false when the room is still lacking (try
    // again later).
    static bool rearm();
    static bool reserveHeld();

    // The readable end the application watches, or -1 before install().
    static int notificationDescriptor();
    // Reads the pending notifications and calls the handler once per shortage.
    static void deliverPending();
    static void setHandler(std::function<void(Kind)> handler);

    // "memory" or "a thread", for messages.
    static std::string describe(Kind kind);

    // Runs `make` (which starts a thread or allocates); when that fails for want of a
    // thread or of memory, gives the reserve back and runs it once more. What fails then,
    // or fails otherwise, is thrown on.
    template <class Make>
    static auto retryingOnce(Make&& make) -> decltype(make()) {
        try {
            return make();
        } catch (const std::bad_alloc&) {
            if (!giveBackReserve(Kind::memory)) throw;
        } catch (const std::system_error& e) {
            if (e.code() != std::errc::resource_unavailable_try_again || !giveBackReserve(Kind::thread)) throw;
        }
        return make();
    }
};

}  // namespace qtr
