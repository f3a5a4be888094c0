// What the mixer does when a unit of one of its inputs says its device changed (rate,
// stream layout, device replaced): the input's chain is set up again for the device's new
// format, then the graph is reconnected, which the output's I/O thread carries out (it
// takes the mixers out of service and back between two cycles). An input that cannot be
// set up again is dropped and reported; the reconnection is asked for either way, so the
// preview never stays silent.
//
// A device input restarts for its new format, which takes until the device confirms the
// start (up to the start time-out). The reaction suspends meanwhile instead of holding the
// mixer's actor: every other mixer request runs while a device restarts. Reactions for one
// input still run one after another, each as a whole, in the order they arrived (a device
// change posts one notice per changed property, and a device input takes one start or
// stop at a time).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2/Runtime/Task.h"

namespace qtr {

class ActorFactory;
class AU_AudioMixer;
class AU_ConvertableMixableSource;
class SerialQueue;

// Failures that come without an error object.
class QTR_AUDIO2_EXPORT NSErrorRepresentation : public std::runtime_error {
public:
    NSErrorRepresentation() : std::runtime_error("failedButNoError") {}
};

// How setting a chain up again ended; a failure without an error object has an empty
// error domain.
struct QTR_AUDIO2_EXPORT DeviceChangeOutcome {
    bool ok = true;
    QTRError error;
};

// Sets the chain up again for its source's current format: a device input restarts for
// its device (awaited, resuming on `actor`), then the chain's units take the new format,
// its channel count too (reconfigureConverter, on `actor`). Not ok when the restart fails
// (without an error) or a unit refuses (with its error). Start it on `actor`, the mixer's
// actor (which must outlive the task).
Task<DeviceChangeOutcome> redoSetupBecauseDeviceHasChanged(std::shared_ptr<AU_ConvertableMixableSource> node,
                                                           SerialQueue& actor);

// The whole reaction, on the mixer's actor (it hops there first): MixerActor::of the
// factory the mixer was made with, `actors` (held while the reaction runs; null: the
// process default). A posted object that belongs to no input only logs a warning. The
// mixer is held only while the reaction runs on the actor: a mixer its owner let go during
// a device restart is left alone. Throws the error of an input that could not follow its
// device (NSErrorRepresentation without one).
Task<void> handleAudioObjectChangedNotification(std::weak_ptr<AU_AudioMixer> mixer, const void* postedObject,
                                                std::shared_ptr<ActorFactory> actors);

// The mixer's observer's reaction: the above, with a failure logged as "Failed to update
// the AU mixer: " and the error.
Task<void> reactToAudioObjectChange(std::weak_ptr<AU_AudioMixer> mixer, const void* postedObject,
                                    std::shared_ptr<ActorFactory> actors);

}  // namespace qtr
