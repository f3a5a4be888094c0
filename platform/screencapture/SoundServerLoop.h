// The sound server's threaded main loop as the tone player and the application sound drive
// it: started, then waited on until the context's state callback has said how the
// connection went; and the context released with its callbacks cleared first.
#pragma once

#include <pulse/pulseaudio.h>

#include <stdexcept>
#include <string>

namespace qtr::platform::soundserver {

// Starts `loop` and waits, holding its lock, until the context's state callback has set
// `ready` or `failed` (and signalled the loop). `onReady` runs under the lock when the
// context is ready. When the loop cannot start, or the context failed, `teardown` runs
// with the lock let go and a runtime_error says so (`failure` for the context).
template <class Teardown, class OnReady>
void startAndWaitForContext(pa_threaded_mainloop* loop, const bool& ready, const bool& failed, Teardown teardown,
                            const std::string& failure, OnReady onReady) {
    pa_threaded_mainloop_lock(loop);
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_unlock(loop);
        teardown();
        throw std::runtime_error("Cannot start the sound server main loop");
    }
    // Woken by the state callback once the context is ready or has failed (no server
    // fails at once: the context never spawns one).
    while (!ready && !failed) pa_threaded_mainloop_wait(loop);
    const bool ok = ready && !failed;
    if (ok) onReady();
    pa_threaded_mainloop_unlock(loop);
    if (!ok) {
        teardown();
        throw std::runtime_error(failure);
    }
}

// Disconnects and lets go of `context` (none afterwards), its callbacks cleared first so
// that none runs on what is being torn down.
inline void releaseContext(pa_context*& context) {
    if (!context) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

}  // namespace qtr::platform::soundserver
