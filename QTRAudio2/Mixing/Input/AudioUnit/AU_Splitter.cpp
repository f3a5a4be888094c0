#include "QTRAudio2/Mixing/Input/AudioUnit/AU_Splitter.h"

namespace qtr {

AU_Splitter::AU_Splitter(const AVAudioFormat& inAndOutFormat) : AU_SplitterBase(inAndOutFormat) {
    debugDeallocName = "AU_Splitter";
}

}  // namespace qtr
