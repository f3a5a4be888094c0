#include "QTRShared2CoreAudio/CAMatrixMixMap.h"

#include <algorithm>
#include <optional>

#include "QTRShared2CoreAudio/CAAudioUnit.h"

namespace qtr {

namespace {

constexpr float kSideGain = 0.70710678f;  // -3 dB: keeps the power of a channel folded into one side
constexpr float kBothSidesGain = 0.5f;

// Where a channel lands on a plain stereo pair when the output lacks its own label.
struct StereoShare {
    float left = 0, right = 0;
};

// Headphone and matrix-encoded channels are left and right as far as mixing goes.
AudioChannelLabel normalised(AudioChannelLabel label) {
    switch (label) {
        case kAudioChannelLabel_HeadphonesLeft:
        case 38: return kAudioChannelLabel_Left;   // Left Total
        case kAudioChannelLabel_HeadphonesRight:
        case 39: return kAudioChannelLabel_Right;  // Right Total
        default: return label;
    }
}

std::optional<StereoShare> stereoShareOf(AudioChannelLabel label) {
    switch (label) {
        case kAudioChannelLabel_Left: return StereoShare{1, 0};
        case kAudioChannelLabel_Right: return StereoShare{0, 1};
        case kAudioChannelLabel_Mono: return StereoShare{1, 1};
        case kAudioChannelLabel_Center:
        case 14:  // Vertical Height Center
            return StereoShare{kSideGain, kSideGain};
        case kAudioChannelLabel_LeftSurround:
        case 7:   // Left Center
        case 10:  // Left Surround Direct
        case 13:  // Vertical Height Left
        case 33:  // Rear Surround Left
        case 35:  // Left Wide
            return StereoShare{kSideGain, 0};
        case kAudioChannelLabel_RightSurround:
        case 8:   // Right Center
        case 11:  // Right Surround Direct
        case 15:  // Vertical Height Right
        case 34:  // Rear Surround Right
        case 36:  // Right Wide
            return StereoShare{0, kSideGain};
        case kAudioChannelLabel_CenterSurround:
        case 12:  // Top Center Surround
            return StereoShare{kBothSidesGain, kBothSidesGain};
        case kAudioChannelLabel_LFEScreen:
        case 37:  // LFE2
            return StereoShare{};
        default: return std::nullopt;  // discrete, unused, unknown, coordinates, anything else
    }
}

OSStatus labelsOfPair(const AudioChannelLayout* input, const AudioChannelLayout* output,
                      std::vector<AudioChannelLabel>& ins, std::vector<AudioChannelLabel>& outs) {
    if (OSStatus s = CopyChannelLabelsOfLayout(input, ins)) return s;
    if (OSStatus s = CopyChannelLabelsOfLayout(output, outs)) return s;
    for (auto* side : {&ins, &outs}) {
        for (auto& label : *side) {
            label = normalised(label);
            if (!stereoShareOf(label)) return kAudioFormatUnknownFormatError;
        }
    }
    return kAudioHardwareNoError;
}

}  // namespace

OSStatus CopyChannelLabelsOfLayout(const AudioChannelLayout* layout, std::vector<AudioChannelLabel>& labels) {
    labels.clear();
    if (!layout) return ca::kParamErr;
    const std::uint32_t count = CAAudioChannelLayout::NumberChannels(*layout);
    if (count == 0 || count > kMaximumLayoutChannels) return ca::kParamErr;
    const std::uint32_t tag = layout->mChannelLayoutTag;
    switch (tag) {
        case kAudioChannelLayoutTag_UseChannelDescriptions:
            for (std::uint32_t i = 0; i < count; ++i) labels.push_back(layout->mChannelDescriptions[i].mChannelLabel);
            return kAudioHardwareNoError;
        case kAudioChannelLayoutTag_Mono: labels = {kAudioChannelLabel_Mono}; return kAudioHardwareNoError;
        case kAudioChannelLayoutTag_Stereo:
            labels = {kAudioChannelLabel_Left, kAudioChannelLabel_Right};
            return kAudioHardwareNoError;
        case kAudioChannelLayoutTag_MPEG_3_0_A:
            labels = {kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center};
            return kAudioHardwareNoError;
        case kAudioChannelLayoutTag_Quadraphonic:
            labels = {kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_LeftSurround,
                      kAudioChannelLabel_RightSurround};
            return kAudioHardwareNoError;
        default: break;
    }
    if ((tag & 0xFFFF0000u) == kAudioChannelLayoutTag_DiscreteInOrder) {
        for (std::uint32_t i = 0; i < count; ++i) labels.push_back(kAudioChannelLabel_Discrete_0 + i);
        return kAudioHardwareNoError;
    }
    if (isUnknownLayoutTag(tag)) {
        labels.assign(count, kAudioChannelLabel_Unknown);
        return kAudioHardwareNoError;
    }
    return kAudioFormatUnknownFormatError;
}

OSStatus GetMatrixMixMapSize(const AudioChannelLayout* input, const AudioChannelLayout* output, std::uint32_t& size) {
    std::vector<AudioChannelLabel> ins, outs;
    if (OSStatus s = labelsOfPair(input, output, ins, outs)) return s;
    size = static_cast<std::uint32_t>(ins.size() * outs.size() * sizeof(float));
    return kAudioHardwareNoError;
}

OSStatus GetMatrixMixMap(const AudioChannelLayout* input, const AudioChannelLayout* output, std::uint32_t size,
                         float* map) {
    std::vector<AudioChannelLabel> ins, outs;
    if (OSStatus s = labelsOfPair(input, output, ins, outs)) return s;
    if (!map || std::size_t{size} < ins.size() * outs.size() * sizeof(float)) return ca::kParamErr;

    const auto has = [&](AudioChannelLabel label) { return std::find(outs.begin(), outs.end(), label) != outs.end(); };
    const bool outputHasSides = has(kAudioChannelLabel_Left) || has(kAudioChannelLabel_Right);
    for (std::size_t i = 0; i < ins.size(); ++i) {
        float* row = map + i * outs.size();
        const AudioChannelLabel label = ins[i];
        if (has(label)) {
            for (std::size_t j = 0; j < outs.size(); ++j) row[j] = outs[j] == label ? 1.0f : 0.0f;
            continue;
        }
        const StereoShare share = *stereoShareOf(label);
        for (std::size_t j = 0; j < outs.size(); ++j) {
            float gain = 0;
            if (outputHasSides) {
                if (outs[j] == kAudioChannelLabel_Left) gain = share.left;
                else if (outs[j] == kAudioChannelLabel_Right) gain = share.right;
            } else if (outs[j] == kAudioChannelLabel_Mono || outs[j] == kAudioChannelLabel_Center) {
                gain = 0.5f * (share.left + share.right);
            }
            row[j] = gain;
        }
    }
    // A fold adds channels onto one output: the same sound on every channel of a 5.1 source
    // would reach each side at 2.4 times its level and clip. Each output whose gains add up
    // to more than 1 is scaled down to 1, so a fold keeps the level of a mono source and a
    // full-scale input never exceeds full scale.
    for (std::size_t j = 0; j < outs.size(); ++j) {
        float sum = 0;
        for (std::size_t i = 0; i < ins.size(); ++i) sum += map[i * outs.size() + j];
        if (sum <= 1.0f) continue;
        for (std::size_t i = 0; i < ins.size(); ++i) map[i * outs.size() + j] /= sum;
    }
    return kAudioHardwareNoError;
}

}  // namespace qtr
