// Whether this FFmpeg can encode a video codec of the recorder (by its four-character
// identifier: "avc1", "hvc1", "jpeg", "apco", "apcs", "apcn", "apch", "ap4h"). Any thread.
#pragma once

#include "platform/media/PlatformMediaExport.h"

#include <string>

namespace qtr::platform {

// False for an identifier outside that list.
QTR_PLATFORM_MEDIA_EXPORT bool videoEncoderAvailable(const std::string& codecIdentifier);

}  // namespace qtr::platform
