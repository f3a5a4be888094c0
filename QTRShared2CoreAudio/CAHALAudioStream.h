// One stream of a hardware device: its current and available formats.
#pragma once

#include <vector>

#include "QTRShared2CoreAudio/CAHALAudioObject.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr {

class QTR_SHARED2_COREAUDIO_EXPORT CAHALAudioStream : public CAHALAudioObject {
public:
    explicit CAHALAudioStream(AudioObjectID stream) : CAHALAudioObject(stream) {}

    AudioStreamBasicDescription GetCurrentVirtualFormat() const;
    uint32_t GetNumberAvailableVirtualFormats() const;
    void GetAvailableVirtualFormatByIndex(uint32_t index, AudioStreamRangedDescription& out) const;
};

}  // namespace qtr
