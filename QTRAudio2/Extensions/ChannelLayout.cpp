#include "QTRAudio2/Extensions/ChannelLayout.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "QTRShared2CoreAudio/CAAudioUnit.h"
#include "QTRShared2CoreAudio/CAChannelLabelNames.h"

namespace qtr {

DefaultChannelOption avCaptureDeviceDefaultChannelCreationMode = DefaultChannelOptionStandardLayouts;

namespace {
constexpr ca::OSStatus kAudioFormatUnknownFormatError = ca::fourCC("!fmt");
bool isUnknownTag(std::uint32_t tag) { return (tag & 0xFFFF0000u) == kAudioChannelLayoutTag_Unknown; }
}  // namespace

ChannelLayoutRecord::ChannelLayoutRecord(std::uint32_t descriptions)
    : bytes_(new std::uint8_t[std::max(sizeOfAudioChannelLayout(descriptions), sizeof(AudioChannelLayout))]()),
      size_(sizeOfAudioChannelLayout(descriptions)) {}

ChannelLayoutRecord ChannelLayoutRecord::withTag(std::uint32_t tag) {
    ChannelLayoutRecord record(0);
    record.get()->mChannelLayoutTag = tag;
    return record;
}

std::uint32_t ChannelLayoutRecord::numberChannels() const {
    return bytes_ ? CAAudioChannelLayout::NumberChannels(*get()) : 0;
}

std::uint32_t CustomChannelLayoutFactory::tagForFactoryType() const {
    const std::uint32_t n = channelCount_;
    switch (type_) {
        case DefaultChannelOptionMono: return kAudioChannelLayoutTag_Mono;
        case DefaultChannelOptionDiscreteInOrder: return kAudioChannelLayoutTag_DiscreteInOrder | n;
        case DefaultChannelOptionUnknown: return kAudioChannelLayoutTag_Unknown | n;
        case DefaultChannelOptionStandardLayouts:
            switch (n) {
                case 1: return kAudioChannelLayoutTag_Mono;
                case 2: return kAudioChannelLayoutTag_Stereo;
                case 3: return kAudioChannelLayoutTag_MPEG_3_0_A;
                case 4: return kAudioChannelLayoutTag_Quadraphonic;
                default: return 0;
            }
        default: return 0;
    }
}

ChannelLayoutRecord CustomChannelLayoutFactory::createLayout(std::uint32_t channels, QTRError* error) {
    // More channels than any layout may hold never reach the allocation.
    if (channels == 0 || channels > kMaximumLayoutChannels) {
        QTRError::create(error, fmt::format("Invalid layout with tag: kAudioChannelLayoutTag_Unknown, has channels: {}", channels));
        return {};
    }
    channelCount_ = channels;
    layoutSize_ = ChannelLayoutRecord::sizeOfAudioChannelLayout(channels);
    ChannelLayoutRecord record(channels);
    AudioChannelLayout* layout = record.get();
    layout->mChannelLayoutTag = tagForFactoryType();
    if (layout->mChannelLayoutTag == 0) {
        for (std::uint32_t i = 0; i < channels; ++i) {
            AudioChannelLabel label = kAudioChannelLabel_Discrete;
            switch (type_) {
                case DefaultChannelOptionDiscreteNumbered:
                case DefaultChannelOptionStandardLayouts: label = kAudioChannelLabel_Discrete_0 + i; break;
                case DefaultChannelOptionLeftRightAlternating:
                    label = (i % 2 == 0) ? kAudioChannelLabel_Left : kAudioChannelLabel_Right;
                    break;
                default: break;
            }
            layout->mChannelDescriptions[i].mChannelLabel = label;
        }
        layout->mNumberChannelDescriptions = channels;
    }
    if (!validateLayout(layout, layoutSize_, error)) return {};
    return record;
}

bool CustomChannelLayoutFactory::validateLayout(const AudioChannelLayout* layout, std::size_t size, QTRError* error) {
    if (!layout) {
        QTRError::create(error, "No layout provided (its nil), not valid");
        return false;
    }
    const std::uint32_t tag = layout->mChannelLayoutTag;
    if (isUnknownTag(tag)) {
        const std::uint32_t c = tag & 0xFFFF;
        if (c >= 1 && c <= kMaximumLayoutChannels) return true;
        QTRError::create(error, fmt::format("Invalid layout with tag: kAudioChannelLayoutTag_Unknown, has channels: {}", c));
        return false;
    }
    // Structural check: descriptions must fit the record and count 1..256 channels.
    ca::OSStatus status = 0;
    if (tag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        const std::uint32_t n = layout->mNumberChannelDescriptions;
        if (n == 0 || n > kMaximumLayoutChannels || ChannelLayoutRecord::sizeOfAudioChannelLayout(n) > size) status = ca::kParamErr;
    } else {
        const std::uint32_t c = tag & 0xFFFF;
        if (c == 0 || c > kMaximumLayoutChannels) status = kAudioFormatUnknownFormatError;
    }
    if (status == 0) return true;
    std::string reason;
    if (status == ca::kParamErr) reason = "kAudio_ParamError: there is a structural problem with the layout";
    else if (status == kAudioFormatUnknownFormatError) reason = "kAudioFormatUnknownFormatError: unrecognized layout tags or channel labels";
    else reason = fmt::format("Unknown failure code: {}", status);
    QTRError::create(error, fmt::format("The channel layout is invalid: {}", reason));
    return false;
}

bool ChannelLayout::createDefaultLayout(DefaultChannelOption option, ChannelLayoutRecord* newLayout,
                                        std::uint32_t channels, QTRError* error) {
    if (!newLayout) {
        QTRError::create(error, "No ptr to a layout provided; kinda hard to produce one");
        return false;
    }
    *newLayout = CustomChannelLayoutFactory::factoryWithLayoutType(option).createLayout(channels, error);
    return static_cast<bool>(*newLayout);
}

ChannelLayoutRecord ChannelLayout::sensibleCreateDefaultLayout(DefaultChannelOption option, std::uint32_t channels) {
    if (channels == 1) return ChannelLayoutRecord::withTag(kAudioChannelLayoutTag_Mono);
    if (channels == 2) return ChannelLayoutRecord::withTag(kAudioChannelLayoutTag_Stereo);
    return CustomChannelLayoutFactory::factoryWithLayoutType(option).createLayout(channels, nullptr);
}

bool ChannelLayout::fixPossiblyBrokenLayout(const AudioChannelLayout& layout, QTRError* error) {
    if (layout.mChannelLayoutTag != 0) return true;
    for (std::uint32_t i = 0; i < layout.mNumberChannelDescriptions; ++i)
        if (layout.mChannelDescriptions[i].mChannelLabel != kAudioChannelLabel_Unknown) return true;
    QTRError::create(error, "Device has a preferred channel map, but all channels are mapped to 'unknown' - should consider using a default map instead");
    return false;
}

std::string ChannelLayout::readableDescription(const AudioChannelLayout* layout, QTRError* error) {
    if (!layout) {
        QTRError::create(error, "FAILED readableDescription:. You supplied a nil layout");
        return {};
    }
    const std::uint32_t tag = layout->mChannelLayoutTag;
    if (tag == 0) return fmt::format("{} Discrete Channels", CAAudioChannelLayout::NumberChannels(*layout));
    switch (tag) {
        case kAudioChannelLayoutTag_Mono: return "Mono";
        case kAudioChannelLayoutTag_Stereo: return "Stereo (L R)";
        case kAudioChannelLayoutTag_MPEG_3_0_A: return "MPEG 3.0 A (L R C)";
        case kAudioChannelLayoutTag_Quadraphonic: return "Quadraphonic (L R Ls Rs)";
        default: break;
    }
    if ((tag & 0xFFFF0000u) == kAudioChannelLayoutTag_DiscreteInOrder)
        return fmt::format("Discrete in order ({} channels)", tag & 0xFFFF);
    if (tag >= 0xFFFF0000u) return fmt::format("kAudioChannelLayoutTag_Unknown ({} channel)", tag & 0xFFFF);
    const std::string text = fmt::format("Cannot get layout name (will return failure). Tag is: {}", tag);
    QTRError::create(error, text);
    return text;
}

std::string ChannelLayout::channelDescriptionsFor(const AudioChannelLayout* layout) {
    if (!layout) return "[nil layout provided]";
    std::string joined;
    for (std::uint32_t i = 0; i < layout->mNumberChannelDescriptions; ++i) {
        const AudioChannelLabel label = layout->mChannelDescriptions[i].mChannelLabel;
        std::string name;
        if (!CopyChannelLabelName(label, name)) name = fmt::format("({} for {})", label, i);
        if (i) joined += ",";
        joined += name;
    }
    return "[" + joined + "]";
}

std::unique_ptr<MatrixMixerMap> MatrixMixerMap::emptyMapFor(const AudioChannelLayout* input,
                                                             const AudioChannelLayout* output, QTRError* error) {
    if (!input) return QTRError::create(error, "Cannot construct map - input layout is nil"), nullptr;
    if (!output) return QTRError::create(error, "Cannot construct map - output layout is nil"), nullptr;
    const std::uint32_t ins = CAAudioChannelLayout::NumberChannels(*input);
    const std::uint32_t outs = CAAudioChannelLayout::NumberChannels(*output);
    if (ins == 0 || ins > kMaximumLayoutChannels)
        return QTRError::create(error, "Number of input channels is 0, something is wrong with the input layout"), nullptr;
    if (outs == 0 || outs > kMaximumLayoutChannels)
        return QTRError::create(error, "Number of output channels is 0, something is wrong with the output layout"), nullptr;
    return std::unique_ptr<MatrixMixerMap>(new MatrixMixerMap(ins, outs));
}

std::unique_ptr<MatrixMixerMap> MatrixMixerMap::createAudioLayout(const AudioChannelLayout* input,
                                                                  const AudioChannelLayout* output, QTRError* error) {
    auto map = emptyMapFor(input, output, error);
    if (map) map->populateDiscrete();
    return map;
}

void MatrixMixerMap::populateDiscrete() {
    map_.assign(std::size_t{inputChannels_} * outputChannels_, 0.0f);
    for (std::uint32_t i = 0; i < inputChannels_; ++i) map_[std::size_t{i} * outputChannels_ + i % outputChannels_] = 1.0f;
}

float MatrixMixerMap::volumeFor(std::uint32_t input, std::uint32_t output) const {
    if (map_.empty()) return 0.0f;
    input = std::min(input, inputChannels_ - 1);
    output = std::min(output, outputChannels_ - 1);
    return map_[std::size_t{input} * outputChannels_ + output];
}

std::string MatrixMixerMap::dumpToString() const {
    std::string text;
    for (std::uint32_t i = 0; i < inputChannels_ && !map_.empty(); ++i) {
        std::string line;
        for (std::uint32_t j = 0; j < outputChannels_; ++j) line += fmt::format("{:2.2f} ", volumeFor(i, j));
        text += line + "\n";
    }
    return text;
}

}  // namespace qtr
