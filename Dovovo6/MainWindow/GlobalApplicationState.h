// The application-wide interface flags the main window and the Help menu share: the two
// developer overlays (kept in the user defaults under "showTransformDebug" and
// "showDebugLayer") and whether the application is hidden (every window minimised or
// withdrawn). Main thread.
//
//   auto state = std::make_shared<GlobalApplicationState>();
//   state->setShowDebugLayerInfo(!state->showDebugLayerInfo());
//   state->isHidden.publisher().sink(...);      // current value first, then each change
#pragma once

#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class GlobalApplicationState {
public:
    explicit GlobalApplicationState(qtr::UserDefaults& defaults = qtr::UserDefaults::standard());

    bool showTransformDebug() const;
    void setShowTransformDebug(bool on);
    bool showDebugLayerInfo() const;
    void setShowDebugLayerInfo(bool on);

    // Announced after either flag is written.
    qtr::rx::PassthroughSubject<int> changed;
    // Repeats are not sent.
    qtr::rx::CurrentValueSubject<bool> isHidden{false};
    void setHidden(bool hidden);

private:
    qtr::UserDefaults& defaults_;
};

}  // namespace dovovo
