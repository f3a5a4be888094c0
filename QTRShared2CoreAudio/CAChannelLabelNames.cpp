#include "QTRShared2CoreAudio/CAChannelLabelNames.h"

namespace qtr {

bool CopyChannelLabelName(AudioChannelLabel label, std::string& name) {
    switch (label) {
        case kAudioChannelLabel_Unused: name = "Unused"; return true;
        case kAudioChannelLabel_Left: name = "Left"; return true;
        case kAudioChannelLabel_Right: name = "Right"; return true;
        case kAudioChannelLabel_Center: name = "Center"; return true;
        case kAudioChannelLabel_LFEScreen: name = "LFE Screen"; return true;
        case kAudioChannelLabel_LeftSurround: name = "Left Surround"; return true;
        case kAudioChannelLabel_RightSurround: name = "Right Surround"; return true;
        case 7: name = "Left Center"; return true;
        case 8: name = "Right Center"; return true;
        case 9: name = "Center Surround"; return true;
        case 10: name = "Left Surround Direct"; return true;
        case 11: name = "Right Surround Direct"; return true;
        case 12: name = "Top Center Surround"; return true;
        case 13: name = "Vertical Height Left"; return true;
        case 14: name = "Vertical Height Center"; return true;
        case 15: name = "Vertical Height Right"; return true;
        case 33: name = "Rear Surround Left"; return true;
        case 34: name = "Rear Surround Right"; return true;
        case 35: name = "Left Wide"; return true;
        case 36: name = "Right Wide"; return true;
        case 37: name = "LFE2"; return true;
        case 38: name = "Left Total"; return true;
        case 39: name = "Right Total"; return true;
        case 40: name = "Hearing Impaired"; return true;
        case 41: name = "Narration"; return true;
        case kAudioChannelLabel_Mono: name = "Mono"; return true;
        default: break;
    }
    if (label >= kAudioChannelLabel_Discrete_0 && label <= kAudioChannelLabel_Discrete_0 + 0xFFFF) {
        name = "Discrete " + std::to_string(label - kAudioChannelLabel_Discrete_0);
        return true;
    }
    return false;
}

}  // namespace qtr
