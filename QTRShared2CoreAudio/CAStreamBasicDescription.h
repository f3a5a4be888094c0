// A stream description value with the few conveniences callers use.
#pragma once

#include "QTRShared2CoreAudio/CAHALTypes.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr {

class QTR_SHARED2_COREAUDIO_EXPORT CAStreamBasicDescription : public AudioStreamBasicDescription {
public:
    CAStreamBasicDescription() = default;
    CAStreamBasicDescription(const AudioStreamBasicDescription& d) : AudioStreamBasicDescription(d) {}

    bool IsPCM() const { return formatID == kAudioFormatLinearPCM; }
    bool IsInterleaved() const { return (formatFlags & kAudioFormatFlagIsNonInterleaved) == 0; }
    uint32_t NumberChannels() const { return channelsPerFrame; }
};

}  // namespace qtr
