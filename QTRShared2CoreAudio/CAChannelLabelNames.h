// Human-readable names of channel labels.
#pragma once

#include <string>

#include "QTRShared2CoreAudio/CAHALTypes.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr {

// False for a label that has no name.
QTR_SHARED2_COREAUDIO_EXPORT bool CopyChannelLabelName(AudioChannelLabel label, std::string& name);

}  // namespace qtr
