#include "platform/media/EncoderSizes.h"

namespace qtr::platform {

EncoderSizeRule encoderSizeRule(const std::string& codecIdentifier) {
    if (codecIdentifier == "avc1") return {2, true};
    if (codecIdentifier == "hvc1") return {16, true};
    return {1, false};
}

bool encoderTakes(const std::string& codecIdentifier, int width, int height) {
    const EncoderSizeRule rule = encoderSizeRule(codecIdentifier);
    for (const int side : {width, height}) {
        if (side < rule.smallestSide) return false;
        if (rule.evenSides && side % 2 != 0) return false;
    }
    return true;
}

}  // namespace qtr::platform
