// Human-readable names of channel labels.
#pragma once

#include <string>

#include "QTRShared2CoreAudio/CAHALTypes.h"

namespace qtr {

// False for a label that has no name.
bool CopyChannelLabelName(AudioChannelLabel label, std::string& name);

}  // namespace qtr
