#include "platform/media/EncoderAvailability.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace qtr::platform {

bool videoEncoderAvailable(const std::string& codecIdentifier) {
    const char* encoder = nullptr;
    if (codecIdentifier == "avc1") encoder = "libx264";
    else if (codecIdentifier == "hvc1") encoder = "libx265";
    else if (codecIdentifier == "jpeg") encoder = "mjpeg";
    else if (codecIdentifier == "apco" || codecIdentifier == "apcs" || codecIdentifier == "apcn" ||
             codecIdentifier == "apch" || codecIdentifier == "ap4h")
        encoder = "prores_ks";
    return encoder && avcodec_find_encoder_by_name(encoder) != nullptr;
}

}  // namespace qtr::platform
