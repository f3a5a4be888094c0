// Diagnostics on a raw matrix mixer unit: its volume table, its buses and their channel
// counts. The matrix mixer wrapper writes its own descriptions through these, so both
// read the same.
#pragma once

#include <cstdint>
#include <string>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAudioUtils.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "platform/coreaudio/AudioUnitBase.h"

namespace qtr {

class QTR_AUDIO2_EXPORT MatrixMixerUtils {
public:
    // Copies the (ins + 1) x (outs + 1) volume table, row by row, into `dataPtr`. Answers
    // kErrInvalidUnit without a unit, kErrInvalidProperty for a unit that is not a matrix
    // mixer, and kParamErr, copying nothing, when the memory is missing or smaller than
    // the table.
    static ca::OSStatus populateMatrixVolumes(platform::au::AudioUnitBase* unit, void* dataPtr, std::uint32_t sizeInBytes);
    // The channel count of the element's stream format; 0 and the error when it cannot be read.
    static std::uint32_t numberOfChannels(platform::au::AudioUnitBase* unit, platform::au::AudioUnitScope scope,
                                          platform::au::AudioUnitElement element, QTRError* error);
    // The volume table as text: the short form ("In:%d, Out:%d") or the long form with
    // both buses described.
    static std::string dumpMethodFromOldCode(platform::au::AudioUnitBase* unit, bool simplified) {
        return describeMixerVolumes(unit, simplified, {});
    }
    // The enable state of every element of the scope.
    static std::string describeBuses(platform::au::AudioUnitBase* unit, platform::au::AudioUnitScope scope,
                                     platform::au::AudioUnitElement element) {
        return describeBuses(unit, scope, element, {});
    }

    // The same texts with `unitName` in the bus header ("\t<name> Elements:"); an empty
    // name gives the plain header ("\tElements:").
    static std::string describeMixerVolumes(platform::au::AudioUnitBase* unit, bool shortForm, const std::string& unitName);
    static std::string describeBuses(platform::au::AudioUnitBase* unit, platform::au::AudioUnitScope scope,
                                     platform::au::AudioUnitElement element, const std::string& unitName);
};

}  // namespace qtr
