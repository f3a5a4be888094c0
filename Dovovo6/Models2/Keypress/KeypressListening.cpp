#include "Dovovo6/Models2/Keypress/KeypressListening.h"

#include <memory>

#include "Dovovo6/Models2/Keypress/KeypressStore.h"
#include "QTRVideo2/EventTap/EventTap.h"

namespace dovovo {

namespace {
std::shared_ptr<qtr::EventTap>& launchTap() {
    // Never destroyed: it lives as long as the process, past the end of the event loop.
    static auto* tap = new std::shared_ptr<qtr::EventTap>();
    return *tap;
}
}  // namespace

void startKeypressListeningAtLaunch() {
    auto& tap = launchTap();
    if (tap) return;
    tap = qtr::EventTap::make();
    KeypressStore::shared().startListeningForKeypressesFromEventTap(tap);
}

std::shared_ptr<qtr::EventTap> applicationEventTap() { return launchTap(); }

}  // namespace dovovo
