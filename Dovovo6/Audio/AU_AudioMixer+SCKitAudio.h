// Captured application sound as a named input of the mixer.
//
//   setInputFromSCKitSource(*mixer, "All SCKit 1", owner.audioSource(), MonitoringOptions::outputOnly, 1.0);
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRAudio2/Mixer/MonitoringOptions.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioConverter.h"

namespace qtr {
class AU_AudioMixer;
}

namespace dovovo {

// Adding application sound to a mixer that has no graph yet: a programming error that the
// caller receives as this exception, never a crash.
class DOVOVO6_EXPORT ApplicationAudioAddError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Adds the source as the named input (converter and varispeed at the mixer's rate, with the
// monitoring and volume given) and has the mixer reconnect; when an input of that name
// exists, only applies the monitoring and volume. Throws ApplicationAudioAddError before
// the mixer is initialised, and the errors of the node's construction or of the monitoring
// change (nothing is added or changed then).
DOVOVO6_EXPORT void setInputFromSCKitSource(qtr::AU_AudioMixer& mixer, const std::string& name,
                             std::shared_ptr<qtr::QTRAU_Renderable> renderSource, qtr::MonitoringOptions monitoring,
                             double volume);

}  // namespace dovovo
