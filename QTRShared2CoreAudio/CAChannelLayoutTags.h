// Layout tags and the channel labels beyond the basic ones that layouts and mix maps use.
// A tag carries its channel count in its low 16 bits.
#pragma once

#include <cstdint>

#include "QTRShared2CoreAudio/CAHALTypes.h"

namespace qtr {

constexpr std::uint32_t kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
constexpr std::uint32_t kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;
constexpr std::uint32_t kAudioChannelLayoutTag_Quadraphonic = (108u << 16) | 4;
constexpr std::uint32_t kAudioChannelLayoutTag_MPEG_3_0_A = (113u << 16) | 3;
constexpr std::uint32_t kAudioChannelLayoutTag_DiscreteInOrder = 147u << 16;
constexpr std::uint32_t kAudioChannelLayoutTag_Unknown = 0xFFFF0000u;

constexpr AudioChannelLabel kAudioChannelLabel_CenterSurround = 9;
constexpr AudioChannelLabel kAudioChannelLabel_UseCoordinates = 100;
constexpr AudioChannelLabel kAudioChannelLabel_HeadphonesLeft = 301;
constexpr AudioChannelLabel kAudioChannelLabel_HeadphonesRight = 302;
constexpr AudioChannelLabel kAudioChannelLabel_Discrete = 400;

// No layout may describe more channels than this.
constexpr std::uint32_t kMaximumLayoutChannels = 256;

// The format layer's answer for a tag or label it does not know.
constexpr OSStatus kAudioFormatUnknownFormatError = OSStatus(fourCC("!fmt"));

constexpr bool isUnknownLayoutTag(std::uint32_t tag) { return (tag & 0xFFFF0000u) == kAudioChannelLayoutTag_Unknown; }

}  // namespace qtr
