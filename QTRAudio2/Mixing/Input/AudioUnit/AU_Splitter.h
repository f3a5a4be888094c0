// A splitter as a unit of the mixing graph: its input on both output buses, one format on
// every side; output bus 0 is the one a mixer bus is fed from.
//
//   AU_Splitter split(*AVAudioFormat::standardFormat(48000, 2));
//   mixerA->makeConnection(0, split.audioUnit(), 0);
//   mixerB->makeConnection(0, split.audioUnit(), 1);
#pragma once

#include "QTRAudio2/Mixing/AudioUnit/AU_UnitNodes.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_SourceProtocols.h"
#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AU_Splitter final : public AU_SplitterBase, public MixableAUSource {
public:
    // Throws QTRAudioException when the unit cannot be made for the format.
    explicit AU_Splitter(const AVAudioFormat& inAndOutFormat);

    platform::au::AudioUnitBase* audioUnit() const override { return splitterAudioUnit(); }
    std::uint32_t outputBusNumber() const override { return 0; }
    // Both: the unit's format.
    AVAudioFormat nativeAudioFormat() const override { return *format(); }
    AVAudioFormat producesAudioInFormat() const override { return *format(); }
};

}  // namespace qtr
