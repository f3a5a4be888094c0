// The picture sizes the recorder's video encoders open (by the codec's four-character
// identifier, as EncoderAvailability names them), measured by opening them: the media tests
// open each encoder at the rule's edges. Any thread.
#pragma once

#include <string>

#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

struct EncoderSizeRule {
    // No side below this many pixels.
    int smallestSide = 1;
    // Even sides only: the encoder takes no odd side of its 4:2:0 pictures.
    bool evenSides = false;
};

// H.264: even sides from 2; HEVC: even sides from 16 (its smallest coding block); Motion
// JPEG and ProRes: any side from 1. An identifier outside the list: any side from 1.
QTR_PLATFORM_MEDIA_EXPORT EncoderSizeRule encoderSizeRule(const std::string& codecIdentifier);

// Whether a picture of that many pixels is one the encoder opens.
QTR_PLATFORM_MEDIA_EXPORT bool encoderTakes(const std::string& codecIdentifier, int width, int height);

}  // namespace qtr::platform
