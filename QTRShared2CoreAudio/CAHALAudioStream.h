// One stream of a hardware device: its current and available formats.
#pragma once

#include <vector>

#include "QTRShared2CoreAudio/CAHALAudioObject.h"

namespace qtr {

class CAHALAudioStream : public CAHALAudioObject {
public:
    explicit CAHALAudioStream(AudioObjectID stream) : CAHALAudioObject(stream) {}

    AudioStreamBasicDescription GetCurrentVirtualFormat() const;
    uint32_t GetNumberAvailableVirtualFormats() const;
    void GetAvailableVirtualFormatByIndex(uint32_t index, AudioStreamRangedDescription& out) const;
};

}  // namespace qtr
