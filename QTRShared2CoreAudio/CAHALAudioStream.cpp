#include "QTRShared2CoreAudio/CAHALAudioStream.h"

namespace qtr {

AudioStreamBasicDescription CAHALAudioStream::GetCurrentVirtualFormat() const {
    AudioStreamBasicDescription format;
    ThrowIfError(Hardware()->getStreamVirtualFormat(objectID_, format));
    return format;
}

uint32_t CAHALAudioStream::GetNumberAvailableVirtualFormats() const {
    std::vector<AudioStreamRangedDescription> formats;
    ThrowIfError(Hardware()->getStreamAvailableVirtualFormats(objectID_, formats));
    return uint32_t(formats.size());
}

void CAHALAudioStream::GetAvailableVirtualFormatByIndex(uint32_t index, AudioStreamRangedDescription& out) const {
    std::vector<AudioStreamRangedDescription> formats;
    ThrowIfError(Hardware()->getStreamAvailableVirtualFormats(objectID_, formats));
    if (index >= formats.size()) throw CAException(kAudioHardwareIllegalOperationError);
    out = formats[index];
}

}  // namespace qtr
