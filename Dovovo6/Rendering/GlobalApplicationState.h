// The application-wide run-time state: whether the application is the active one, whether
// it is hidden (none of its top-level windows exposed: all minimised, withdrawn or closed),
// the audio conductor in use, and the two developer overlays (kept in the user defaults
// under "showTransformDebug" and "showDebugLayer"). Main thread.
//
//   auto state = std::make_shared<GlobalApplicationState>();   // follows the application
//   state->setShowDebugLayerInfo(!state->showDebugLayerInfo());
//   state->isHidden.publisher().sink(...);      // current value first, then each change
//   state->setAudio(GlobalAudioState::current());
//   state->audioCoordinator();                  // the conductor in use
//
// Active and hidden follow the application object (a QGuiApplication made before this
// object); without one they keep their initial values (active, not hidden) until set.
#pragma once

#include <memory>

#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {
class ApplicationState;
}

namespace dovovo {

class DOVOVO6_EXPORT GlobalApplicationState {
public:
    explicit GlobalApplicationState(qtr::UserDefaults& defaults = qtr::UserDefaults::standard());
    ~GlobalApplicationState();
    GlobalApplicationState(const GlobalApplicationState&) = delete;
    GlobalApplicationState& operator=(const GlobalApplicationState&) = delete;

    bool showTransformDebug() const;
    void setShowTransformDebug(bool on);
    bool showDebugLayerInfo() const;
    void setShowDebugLayerInfo(bool on);

    // Announced after either flag is written.
    qtr::rx::PassthroughSubject<int> changed;
    // Repeats are not sent (but see republishHidden).
    qtr::rx::CurrentValueSubject<bool> isHidden{false};
    qtr::rx::CurrentValueSubject<bool> isActiveApplication{true};
    void setHidden(bool hidden);
    void setActiveApplication(bool active);
    // Sends the current hidden value once more, for listeners that start now.
    void republishHidden() { isHidden.send(isHidden.value()); }

    // The audio side: the conductor in use, replaced when the sound server comes back.
    void setAudio(std::shared_ptr<GlobalAudioState> audio) { audio_ = std::move(audio); }
    const std::shared_ptr<GlobalAudioState>& audio() const { return audio_; }
    // None before the audio side is set.
    std::shared_ptr<Audio2Conductor> audioCoordinator() const { return audio_ ? audio_->audioCoordinator() : nullptr; }

private:
    qtr::UserDefaults& defaults_;
    std::shared_ptr<GlobalAudioState> audio_;
    std::unique_ptr<qtr::ApplicationState> application_;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
