// Channel layouts for the formats the mixing graph builds, and the gain map from one
// layout's channels to another's that the matrix mixer applies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2CoreAudio/CAChannelLayoutTags.h"

namespace qtr {

class AVAudioChannelLayout;
class AVAudioFormat;
using AVAudioChannelLayoutPtr = std::shared_ptr<const AVAudioChannelLayout>;

enum DefaultChannelOption : std::uint64_t {
    DefaultChannelOptionMono = 0,
    DefaultChannelOptionDiscreteInOrder = 1,
    DefaultChannelOptionDiscreteNumbered = 2,
    DefaultChannelOptionUnknown = 3,
    DefaultChannelOptionLeftRightAlternating = 4,
    DefaultChannelOptionStandardLayouts = 5,
};
extern DefaultChannelOption avCaptureDeviceDefaultChannelCreationMode;


// A zero-filled layout record of 12 + 20 x n bytes, freed with the owner.
class QTR_AUDIO2_EXPORT ChannelLayoutRecord {
public:
    ChannelLayoutRecord() = default;
    explicit ChannelLayoutRecord(std::uint32_t descriptions);
    static std::size_t sizeOfAudioChannelLayout(std::uint32_t descriptions) { return 12 + 20 * std::size_t{descriptions}; }
    AudioChannelLayout* get() const { return reinterpret_cast<AudioChannelLayout*>(bytes_.get()); }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return bytes_ != nullptr; }
    // A copy of `size` bytes of a record; empty for no record or a size below the header.
    static ChannelLayoutRecord copyOf(const AudioChannelLayout* layout, std::size_t size);
    std::uint32_t numberChannels() const;
    // The layout with only a tag (no descriptions).
    static ChannelLayoutRecord withTag(std::uint32_t tag);

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// Names of the channel labels that layout descriptions print; built once, then only read.
const std::map<AudioChannelLabel, std::string>& qtr_channelLabelDescriptions();

class QTR_AUDIO2_EXPORT CustomChannelLayoutFactory {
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

struct QTR_AUDIO2_EXPORT ChannelLayout {
    static bool createDefaultLayout(DefaultChannelOption option, ChannelLayoutRecord* newLayout, std::uint32_t channels,
                                    QTRError* error);
    static AVAudioChannelLayoutPtr createDefaultAVLayout(DefaultChannelOption option, std::uint32_t channels,
                                                         QTRError* error);
    static ChannelLayoutRecord sensibleCreateDefaultLayout(DefaultChannelOption option, std::uint32_t channels);
    static AVAudioChannelLayoutPtr sensibleCreateDefaultAVLayout(DefaultChannelOption option, std::uint32_t channels);

    // Our devices have one side each: a device's layout is its playback side's, else its
    // capture side's. False without error when neither side has one.
    static bool hasPreferredChannelLayout(AudioObjectID device, QTRError* error);
    static bool preferredChannelLayout(AudioObjectID device, ChannelLayoutRecord* newLayout, QTRError* error);
    static AVAudioChannelLayoutPtr preferredChannelLayout(AudioObjectID device, QTRError* error);
    // 0 when no device has the UID; a failing lookup raises QTRException "GetAudioDeviceForUID".
    static AudioObjectID GetAudioDeviceForUID(const std::string& uid);
    // 32-bit float, non-interleaved, at the description's rate: Mono or Stereo layouts for
    // one or two channels, else the option's default layout.
    static std::optional<AVAudioFormat> float32NonInterleavedFor(const AudioStreamBasicDescription* asbd,
                                                                 DefaultChannelOption option, QTRError* error);
    // As above, with the device's preferred layout above two channels (the option is unused).
    static std::optional<AVAudioFormat> float32NonInterleavedFor(const AudioStreamBasicDescription* asbd,
                                                                 const std::string& deviceUID,
                                                                 DefaultChannelOption option, QTRError* error);
    static bool fixPossiblyBrokenLayout(const AudioChannelLayout& layout, QTRError* error);
    static std::string readableDescription(const AudioChannelLayout* layout, QTRError* error);
    static std::string channelDescriptionsFor(const AudioChannelLayout* layout);
};

class QTR_AUDIO2_EXPORT MatrixMixerMap {
public:
    // Missing or empty layouts are refused with their errors. The map keeps both layouts.
    static std::unique_ptr<MatrixMixerMap> emptyMapFor(const AVAudioChannelLayoutPtr& input,
                                                       const AVAudioChannelLayoutPtr& output, QTRError* error);
    static std::unique_ptr<MatrixMixerMap> emptyMapFor(const AudioChannelLayout* input, const AudioChannelLayout* output,
                                                       QTRError* error);
    // A new map populated from the layouts' channel labels, or with the discrete default
    // gains (channel i to output i modulo outputs) when the labels cannot be placed.
    static std::unique_ptr<MatrixMixerMap> createAudioLayout(const AVAudioChannelLayoutPtr& input,
                                                             const AVAudioChannelLayoutPtr& output, QTRError* error);
    static std::unique_ptr<MatrixMixerMap> createAudioLayout(const AudioChannelLayout* input,
                                                             const AudioChannelLayout* output, QTRError* error);
    bool populateUsingCoreAudio(QTRError* error);
    void populateUsingCoreAudioOrUseDefaultDiscrete();
    void populateDiscrete();
    bool isPopulated() const { return !map_.empty(); }
    std::uint32_t inputChannels() const { return inputChannels_; }
    std::uint32_t outputChannels() const { return outputChannels_; }
    const AVAudioChannelLayoutPtr& inputLayout() const { return inputLayout_; }
    const AVAudioChannelLayoutPtr& outputLayout() const { return outputLayout_; }
    // Indexes beyond the last channel read the last channel; 0 before the map is populated.
    float volumeFor(std::uint32_t input, std::uint32_t output) const;
    std::string dumpToString() const;

private:
    MatrixMixerMap(AVAudioChannelLayoutPtr input, AVAudioChannelLayoutPtr output, std::uint32_t inputs,
                   std::uint32_t outputs)
        : inputLayout_(std::move(input)), outputLayout_(std::move(output)), inputChannels_(inputs), outputChannels_(outputs) {}
    AVAudioChannelLayoutPtr inputLayout_, outputLayout_;
    std::uint32_t inputChannels_, outputChannels_;
    std::vector<float> map_;
};

}  // namespace qtr
