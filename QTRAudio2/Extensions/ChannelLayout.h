// Channel layouts for the formats the mixing graph builds, and the gain map from one
// layout's channels to another's that the matrix mixer applies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2CoreAudio/CAHALTypes.h"

namespace qtr {

enum DefaultChannelOption : std::uint64_t {
    DefaultChannelOptionMono = 0,
    DefaultChannelOptionDiscreteInOrder = 1,
    DefaultChannelOptionDiscreteNumbered = 2,
    DefaultChannelOptionUnknown = 3,
    DefaultChannelOptionLeftRightAlternating = 4,
    DefaultChannelOptionStandardLayouts = 5,
};
extern DefaultChannelOption avCaptureDeviceDefaultChannelCreationMode;

constexpr std::uint32_t kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
constexpr std::uint32_t kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;
constexpr std::uint32_t kAudioChannelLayoutTag_Quadraphonic = (108u << 16) | 4;
constexpr std::uint32_t kAudioChannelLayoutTag_MPEG_3_0_A = (113u << 16) | 3;
constexpr std::uint32_t kAudioChannelLayoutTag_DiscreteInOrder = 147u << 16;
constexpr std::uint32_t kAudioChannelLayoutTag_Unknown = 0xFFFF0000u;
constexpr AudioChannelLabel kAudioChannelLabel_Discrete = 400;
constexpr std::uint32_t kMaximumLayoutChannels = 256;

// A zero-filled layout record of 12 + 20 x n bytes, freed with the owner.
class ChannelLayoutRecord {
public:
    ChannelLayoutRecord() = default;
    explicit ChannelLayoutRecord(std::uint32_t descriptions);
    static std::size_t sizeOfAudioChannelLayout(std::uint32_t descriptions) { return 12 + 20 * std::size_t{descriptions}; }
    AudioChannelLayout* get() const { return reinterpret_cast<AudioChannelLayout*>(bytes_.get()); }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return bytes_ != nullptr; }
    std::uint32_t numberChannels() const;
    // The layout with only a tag (no descriptions).
    static ChannelLayoutRecord withTag(std::uint32_t tag);

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

class CustomChannelLayoutFactory {
public:
    static CustomChannelLayoutFactory factoryWithLayoutType(DefaultChannelOption option) {
        return CustomChannelLayoutFactory(option);
    }
    ChannelLayoutRecord createLayout(std::uint32_t channels, QTRError* error);
    static bool validateLayout(const AudioChannelLayout* layout, std::size_t size, QTRError* error);
    std::uint32_t tagForFactoryType() const;

private:
    explicit CustomChannelLayoutFactory(DefaultChannelOption option) : type_(option) {}
    DefaultChannelOption type_;
    std::uint32_t channelCount_ = 0;
    std::size_t layoutSize_ = 0;
};

struct ChannelLayout {
    static bool createDefaultLayout(DefaultChannelOption option, ChannelLayoutRecord* newLayout, std::uint32_t channels,
                                    QTRError* error);
    static ChannelLayoutRecord sensibleCreateDefaultLayout(DefaultChannelOption option, std::uint32_t channels);
    static bool fixPossiblyBrokenLayout(const AudioChannelLayout& layout, QTRError* error);
    static std::string readableDescription(const AudioChannelLayout* layout, QTRError* error);
    static std::string channelDescriptionsFor(const AudioChannelLayout* layout);
};

class MatrixMixerMap {
public:
    // Missing or empty layouts are refused with their errors.
    static std::unique_ptr<MatrixMixerMap> emptyMapFor(const AudioChannelLayout* input, const AudioChannelLayout* output,
                                                       QTRError* error);
    // A new map with the discrete default gains (channel i to output i modulo outputs).
    static std::unique_ptr<MatrixMixerMap> createAudioLayout(const AudioChannelLayout* input,
                                                             const AudioChannelLayout* output, QTRError* error);
    void populateDiscrete();
    bool isPopulated() const { return !map_.empty(); }
    std::uint32_t inputChannels() const { return inputChannels_; }
    std::uint32_t outputChannels() const { return outputChannels_; }
    // Indexes beyond the last channel read the last channel.
    float volumeFor(std::uint32_t input, std::uint32_t output) const;
    std::string dumpToString() const;

private:
    MatrixMixerMap(std::uint32_t inputs, std::uint32_t outputs) : inputChannels_(inputs), outputChannels_(outputs) {}
    std::uint32_t inputChannels_, outputChannels_;
    std::vector<float> map_;
};

}  // namespace qtr
