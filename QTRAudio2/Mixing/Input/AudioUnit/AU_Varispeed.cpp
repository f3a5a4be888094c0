#include "QTRAudio2/Mixing/Input/AudioUnit/AU_Varispeed.h"

#include "QTRAudio2/Visualization/AudioUnitDiagram.h"

namespace qtr {

AU_Varispeed::AU_Varispeed(const AVAudioFormat& format) : AU_VarispeedBase(format) {
    debugDeallocName = "AU_Varispeed";
}

// Made with a format and only ever given new ones, so there always is one.
AVAudioFormat AU_Varispeed::currentFormat() const { return *format(); }

GraphNodePtr AU_Varispeed::addToGraph(AudioMixingGraph& amg, const std::string& label) {
    return addVarispeedToGraph(amg, *this, label);
}

}  // namespace qtr
