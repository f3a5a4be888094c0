// The varispeed of a mixer input's chain as the chain and the diagram see it: a unit that
// feeds a mixer bus from its output bus 0, in one format on both sides (the format it was
// made or last reconfigured with), at a playback rate the mixer sets.
//
//   AU_Varispeed vari(*AVAudioFormat::standardFormat(48000, 2));
//   volumeMixer->makeConnection(bus, vari.audioUnit(), vari.outputBusNumber());
//   vari.setRate(1.001f);
#pragma once

#include <string>

#include "QTRAudio2/Mixing/AudioUnit/AU_UnitNodes.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_SourceProtocols.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AU_Varispeed final : public AU_VarispeedBase,
                           public MixableAUSource,
                           public HasInputFormat,
                           public HasOutputFormat,
                           public Graphable {
public:
    // Throws QTRAudioException when the unit cannot be made for the format.
    explicit AU_Varispeed(const AVAudioFormat& format);

    platform::au::AudioUnitBase* audioUnit() const override { return varispeedAudioUnit(); }
    std::uint32_t outputBusNumber() const override { return 0; }
    // All four: the unit's format.
    AVAudioFormat nativeAudioFormat() const override { return currentFormat(); }
    AVAudioFormat producesAudioInFormat() const override { return currentFormat(); }
    AVAudioFormat inputFormat() const override { return currentFormat(); }
    AVAudioFormat outputFormat() const override { return currentFormat(); }

    // The node titled `label` (empty without one) with the unit's format, its rate and its
    // error lines.
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override { return addToGraph(amg, ""); }
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) override;

private:
    AVAudioFormat currentFormat() const;
};

}  // namespace qtr
