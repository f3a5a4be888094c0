// What the mixer does when a unit of one of its inputs says its device changed (rate,
// stream layout, device replaced): the input's chain is set up again for the device's new
// format, then the graph is reconnected, which the output's I/O thread carries out (it
// takes the mixers out of service and back between two cycles). An input that cannot be
// set up again is dropped and reported; the reconnection is asked for either way, so the
// preview never stays silent.
#pragma once

#include <stdexcept>

namespace qtr {

class AU_AudioMixer;
class AU_ConvertableMixableSource;
struct QTRError;

// Failures that come without an error object.
class NSErrorRepresentation : public std::runtime_error {
public:
    NSErrorRepresentation() : std::runtime_error("failedButNoError") {}
};

// Sets the chain up again for its source's current format: a device input restarts for
// its device, the converter takes the new format. False with the error when that fails
// or the channel count changed (the chain cannot follow it).
bool redoSetupBecauseDeviceHasChanged(AU_ConvertableMixableSource& node, QTRError* error);

// The whole reaction; on the mixer's actor. A posted object that belongs to no input only
// logs a warning.
void handleAudioObjectChangedNotification(AU_AudioMixer& mixer, const void* postedObject);

}  // namespace qtr
