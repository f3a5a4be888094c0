// The application's audio conductor as one published value: made for the application
// store at start-up, and replaced by a new one each time the conductor asks for all audio
// to be rebuilt ("ReAddAllInputsPlease", after the sound server came back).
//
//   // main thread, at start-up
//   auto audio = GlobalAudioState::create(GlobalAudioState::conductorFactory(store, context.actors), context.actors);
//   GlobalAudioState::install(audio);
//   rendererEnvironment.takeSoundFrom(audio);   // the renderers' conductor and recording sound
//
// A rebuild: the old conductor's running graph is cleaned up and its preview stopped (a
// failure there is logged and the old conductor stays), then a new conductor is published
// and its preview started.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "Dovovo6/Audio/Audio2Conductor.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {
class ActorFactory;
}

namespace dovovo {

class Dovovo6Store;

class DOVOVO6_EXPORT GlobalAudioState : public std::enable_shared_from_this<GlobalAudioState> {
public:
    using Factory = std::function<std::shared_ptr<Audio2Conductor>()>;

    // Builds the first conductor at once and listens for rebuild requests. A rebuild tears
    // the old conductor down on the mixer's actor of `actors`, the factory the conductors
    // are made with (the process default when null).
    static std::shared_ptr<GlobalAudioState> create(Factory factory,
                                                    std::shared_ptr<qtr::ActorFactory> actors = nullptr);
    // The factory of the application: conductors following the store's selected preset, their
    // actors from `actors` (the process default when null).
    static Factory conductorFactory(std::shared_ptr<Dovovo6Store> store,
                                    std::shared_ptr<qtr::ActorFactory> actors = nullptr);
    ~GlobalAudioState();

    // Makes the sound server the process's audio I/O (unless something is installed).
    static void installSoundServerIO();
    // The application's instance (none until installed).
    static void install(std::shared_ptr<GlobalAudioState> state);
    static std::shared_ptr<GlobalAudioState> current();

    std::shared_ptr<Audio2Conductor> audioCoordinator() const { return coordinator_.value(); }
    // The current conductor on subscription, then each new one.
    qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>> audioCoordinatorPublisher() const {
        return coordinator_.publisher();
    }
    // The user-visible errors of the current conductor, then of each new one.
    qtr::rx::Publisher<std::string> userVisibleErrors() const;
    // How many conductors were made so far.
    int conductorsMade() const { return made_.load(); }

    // Tears the current conductor down and publishes a new one. Rebuilds run one at a
    // time: one asked for while another runs starts after it (and this call returns then).
    qtr::Task<void> reconstructAudioCoordinator();
    // Rebuilds running or waiting (main queue).
    bool isRebuilding() const { return rebuilding_; }

private:
    GlobalAudioState(Factory factory, std::shared_ptr<qtr::ActorFactory> actors);
    qtr::Task<void> rebuildOnce();

    Factory factory_;
    const std::shared_ptr<qtr::ActorFactory> actors_;  // never null
    qtr::rx::CurrentValueSubject<std::shared_ptr<Audio2Conductor>> coordinator_{nullptr};
    std::atomic<int> made_{0};
    // Main queue.
    bool rebuilding_ = false;
    int rebuildsWaiting_ = 0;
    qtr::rx::Cancellable observation_;
};

}  // namespace dovovo
