// The application's start of keyboard listening: one event tap for the process, handed to the
// shared keypress store, kept for the rest of the run. Main thread, once.
#pragma once

namespace dovovo {

void startKeypressListeningAtLaunch();

}  // namespace dovovo
