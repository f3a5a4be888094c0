#include "QTRAudio2/Extensions/ChannelLayout.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAudioUtils.h"
#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRShared2/LoggingBridge/AppLog.h"
#include "QTRShared2CoreAudio/CAAudioUnit.h"
#include "QTRShared2CoreAudio/CAHALAudioSystemObject.h"
#include "QTRShared2CoreAudio/CAMatrixMixMap.h"

namespace qtr {

DefaultChannelOption avCaptureDeviceDefaultChannelCreationMode = DefaultChannelOptionStandardLayouts;

ChannelLayoutRecord::ChannelLayoutRecord(std::uint32_t descriptions)
    : bytes_(new std::uint8_t[std::max(sizeOfAudioChannelLayout(descriptions), sizeof(AudioChannelLayout))]()),
      size_(sizeOfAudioChannelLayout(descriptions)) {}

ChannelLayoutRecord ChannelLayoutRecord::copyOf(const AudioChannelLayout* layout, std::size_t size) {
    if (!layout || size < sizeOfAudioChannelLayout(0)) return {};
    ChannelLayoutRecord record((size - sizeOfAudioChannelLayout(0) + 19) / 20);
    std::memcpy(record.get(), layout, size);
    return record;
}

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
    if (isUnknownLayoutTag(tag)) {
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

AVAudioChannelLayoutPtr ChannelLayout::createDefaultAVLayout(DefaultChannelOption option, std::uint32_t channels,
                                                             QTRError* error) {
    ChannelLayoutRecord record;
    if (!createDefaultLayout(option, &record, channels, error)) return nullptr;
    return AVAudioChannelLayout::layoutWithLayout(record.get(), record.size());
}

AVAudioChannelLayoutPtr ChannelLayout::sensibleCreateDefaultAVLayout(DefaultChannelOption option, std::uint32_t channels) {
    if (channels == 1) return AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Mono);
    if (channels == 2) return AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo);
    return createDefaultAVLayout(option, channels, nullptr);
}

namespace {

// A device's layout is its playback side's, else its capture side's: each of our devices
// has only one of the two.
ca::OSStatus readPreferredLayout(AudioObjectID device, std::uint32_t& tag,
                                 std::vector<AudioChannelDescription>& descriptions) {
    auto hardware = CAHALAudioObject::GetHardware();
    if (!hardware) return kAudioHardwareNotRunningError;
    ca::OSStatus status = hardware->getPreferredChannelLayout(device, false, tag, descriptions);
    if (status == kAudioHardwareUnknownPropertyError)
        status = hardware->getPreferredChannelLayout(device, true, tag, descriptions);
    return status;
}

}  // namespace

bool ChannelLayout::hasPreferredChannelLayout(AudioObjectID device, QTRError* error) {
    std::uint32_t tag = 0;
    std::vector<AudioChannelDescription> descriptions;
    const ca::OSStatus status = readPreferredLayout(device, tag, descriptions);
    if (status == 0) return true;
    if (status != kAudioHardwareUnknownPropertyError)
        QTRError::create(error, fmt::format("Unable to get the preferred device channel layout size, {}", status));
    return false;
}

bool ChannelLayout::preferredChannelLayout(AudioObjectID device, ChannelLayoutRecord* newLayout, QTRError* error) {
    if (!newLayout) {
        QTRError::create(error, "Cannot return a new audio channel layout, no pointer specified");
        return false;
    }
    std::uint32_t tag = 0;
    std::vector<AudioChannelDescription> descriptions;
    const ca::OSStatus status = readPreferredLayout(device, tag, descriptions);
    if (status == kAudioHardwareUnknownPropertyError) {
        QTRError::create(error, fmt::format("kAudioHardwareUnknownPropertyError - device: {} doesn't have a preferred channel layout", device));
        return false;
    }
    if (status != 0) {
        QTRError::create(error, fmt::format("Unable to get the preferred device channel layout size, {}", status));
        return false;
    }
    if (descriptions.size() > kMaximumLayoutChannels) {
        QTRError::create(error, fmt::format("Unable to get the preferred device channel layout, {}", ca::kParamErr));
        return false;
    }
    ChannelLayoutRecord record;
    try {
        record = ChannelLayoutRecord(static_cast<std::uint32_t>(descriptions.size()));
    } catch (const std::bad_alloc&) {
        QTRError::create(error, "Unable to get the allocate memory for device channel layout");
        return false;
    }
    record.get()->mChannelLayoutTag = tag;
    record.get()->mNumberChannelDescriptions = static_cast<std::uint32_t>(descriptions.size());
    if (!descriptions.empty())
        std::memcpy(record.get()->mChannelDescriptions, descriptions.data(),
                    descriptions.size() * sizeof(AudioChannelDescription));
    *newLayout = std::move(record);
    return true;
}

AVAudioChannelLayoutPtr ChannelLayout::preferredChannelLayout(AudioObjectID device, QTRError* error) {
    try {
        ChannelLayoutRecord record;
        if (!preferredChannelLayout(device, &record, error)) return nullptr;
        auto layout = AVAudioChannelLayout::layoutWithLayout(record.get(), record.size());
        if (!layout)
            QTRError::create(error, fmt::format("Could not get preferred format for device, {} has no usable channels",
                                                channelDescriptionsFor(record.get())));
        return layout;
    } catch (const std::exception& e) {
        QTRError::create(error, fmt::format("Could not get preferred format for device, {}", e.what()));
        return nullptr;
    }
}

AudioObjectID ChannelLayout::GetAudioDeviceForUID(const std::string& uid) {
    try {
        return CAHALAudioSystemObject().GetAudioDeviceForUID(uid);
    } catch (const std::exception&) {
        throw QTRException("GetAudioDeviceForUID", fmt::format("Cannot find the deviceObject ID for uid: {}", uid));
    }
}

namespace {

bool describesChannels(const AudioStreamBasicDescription* asbd, const char* missingText, QTRError* error) {
    if (!asbd) return !QTRError::create(error, missingText);
    if (asbd->channelsPerFrame == 0)
        return !QTRError::create(error, "Cannot create a float32NonInterleavedFor for 0 channels");
    return true;
}

}  // namespace

std::optional<AVAudioFormat> ChannelLayout::float32NonInterleavedFor(const AudioStreamBasicDescription* asbd,
                                                                     DefaultChannelOption option, QTRError* error) {
    if (!describesChannels(asbd, "No asbd specific (its nil) in call. Failed.", error)) return std::nullopt;
    const std::uint32_t channels = asbd->channelsPerFrame;
    AVAudioChannelLayoutPtr layout = channels <= 2 ? sensibleCreateDefaultAVLayout(option, channels)
                                                   : createDefaultAVLayout(option, channels, error);
    if (!layout) return std::nullopt;
    auto format = AVAudioFormat::standardFormat(asbd->sampleRate, layout);
    if (!format)
        QTRError::create(error, fmt::format("Cannot create a float32 format at {} Hz for {} channels", asbd->sampleRate,
                                            layout->channelCount()));
    return format;
}

std::optional<AVAudioFormat> ChannelLayout::float32NonInterleavedFor(const AudioStreamBasicDescription* asbd,
                                                                     const std::string& deviceUID,
                                                                     DefaultChannelOption, QTRError* error) {
    if (!describesChannels(asbd, "No asbd given (its nil) - cannot create float32 channel layout", error))
        return std::nullopt;
    const std::uint32_t channels = asbd->channelsPerFrame;
    std::optional<AVAudioFormat> format;
    if (channels <= 2) {
        format = AVAudioFormat::standardFormat(asbd->sampleRate, channels);
    } else {
        AudioObjectID device = 0;
        try {
            device = GetAudioDeviceForUID(deviceUID);
        } catch (const QTRException& e) {
            QTRError::create(error, e.reason(), &e);
            return std::nullopt;
        }
        if (device == 0) {
            QTRError::create(error, fmt::format("Cannot get the AudioDevice for device with UID {}", deviceUID));
            return std::nullopt;
        }
        auto layout = preferredChannelLayout(device, error);
        if (!layout) return std::nullopt;
        format = AVAudioFormat::standardFormat(asbd->sampleRate, layout);
    }
    if (!format)
        QTRError::create(error, fmt::format("Cannot create a float32 format at {} Hz for {} channels", asbd->sampleRate,
                                            channels));
    return format;
}

const std::map<AudioChannelLabel, std::string>& qtr_channelLabelDescriptions() {
    static const std::map<AudioChannelLabel, std::string> names = [] {
        std::map<AudioChannelLabel, std::string> m{
            {kAudioChannelLabel_Unknown, "Unknown"},
            {kAudioChannelLabel_Unused, "Unused"},
            {kAudioChannelLabel_UseCoordinates, "Coords"},
            {kAudioChannelLabel_Left, "Left"},
            {kAudioChannelLabel_Right, "Right"},
            {kAudioChannelLabel_Center, "Center"},
            {kAudioChannelLabel_LFEScreen, "LFE Screen"},
            {kAudioChannelLabel_LeftSurround, "Left Surround"},
            {kAudioChannelLabel_RightSurround, "Right Surround"},
            {7, "Left Center"},
            {8, "Right Center"},
            {kAudioChannelLabel_CenterSurround, "Center Surround"},
            {kAudioChannelLabel_Mono, "Mono"},
            {kAudioChannelLabel_HeadphonesLeft, "Headphones Left"},
            {kAudioChannelLabel_HeadphonesRight, "Headphones Right"},
            {kAudioChannelLabel_Discrete, "Generic Discrete"},
        };
        for (std::uint32_t k = 0; k < 16; ++k) m[kAudioChannelLabel_Discrete_0 + k] = fmt::format("Discrete {}", k);
        return m;
    }();
    return names;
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
        const auto& names = qtr_channelLabelDescriptions();
        const auto found = names.find(label);
        const std::string name = found != names.end() ? found->second : fmt::format("({} for {})", label, i);
        if (i) joined += ",";
        joined += name;
    }
    return "[" + joined + "]";
}

std::unique_ptr<MatrixMixerMap> MatrixMixerMap::emptyMapFor(const AVAudioChannelLayoutPtr& input,
                                                             const AVAudioChannelLayoutPtr& output, QTRError* error) {
    if (!input) return QTRError::create(error, "Cannot construct map - input layout is nil"), nullptr;
    if (!output) return QTRError::create(error, "Cannot construct map - output layout is nil"), nullptr;
    const std::uint32_t ins = input->channelCount();
    const std::uint32_t outs = output->channelCount();
    if (ins == 0)
        return QTRError::create(error, "Number of input channels is 0, something is wrong with the input layout"), nullptr;
    if (outs == 0)
        return QTRError::create(error, "Number of output channels is 0, something is wrong with the output layout"), nullptr;
    return std::unique_ptr<MatrixMixerMap>(new MatrixMixerMap(input, output, ins, outs));
}

std::unique_ptr<MatrixMixerMap> MatrixMixerMap::emptyMapFor(const AudioChannelLayout* input,
                                                             const AudioChannelLayout* output, QTRError* error) {
    if (!input) return QTRError::create(error, "Cannot construct map - input layout is nil"), nullptr;
    if (!output) return QTRError::create(error, "Cannot construct map - output layout is nil"), nullptr;
    // A record the layout type refuses has no usable channels (0, or more than we can hold).
    auto in = AVAudioChannelLayout::layoutWithLayout(input);
    if (!in)
        return QTRError::create(error, "Number of input channels is 0, something is wrong with the input layout"), nullptr;
    auto out = AVAudioChannelLayout::layoutWithLayout(output);
    if (!out)
        return QTRError::create(error, "Number of output channels is 0, something is wrong with the output layout"), nullptr;
    return emptyMapFor(in, out, error);
}

std::unique_ptr<MatrixMixerMap> MatrixMixerMap::createAudioLayout(const AVAudioChannelLayoutPtr& input,
                                                                  const AVAudioChannelLayoutPtr& output, QTRError* error) {
    auto map = emptyMapFor(input, output, error);
    if (map) map->populateUsingCoreAudioOrUseDefaultDiscrete();
    return map;
}

std::unique_ptr<MatrixMixerMap> MatrixMixerMap::createAudioLayout(const AudioChannelLayout* input,
                                                                  const AudioChannelLayout* output, QTRError* error) {
    auto map = emptyMapFor(input, output, error);
    if (map) map->populateUsingCoreAudioOrUseDefaultDiscrete();
    return map;
}

bool MatrixMixerMap::populateUsingCoreAudio(QTRError* error) {
    std::uint32_t size = 0;
    ca::OSStatus status = GetMatrixMixMapSize(inputLayout_->layout(), outputLayout_->layout(), size);
    if (status != 0) return QTRAudioUtils::setError(error, status, "Could not get the matrix map size");
    std::vector<float> block(std::max<std::size_t>(size / sizeof(float), std::size_t{inputChannels_} * outputChannels_), 0.0f);
    status = GetMatrixMixMap(inputLayout_->layout(), outputLayout_->layout(),
                             static_cast<std::uint32_t>(block.size() * sizeof(float)), block.data());
    if (status != 0) return QTRAudioUtils::setError(error, status, "Could not get the mixmap from CoreAudio");
    block.resize(std::size_t{inputChannels_} * outputChannels_);
    map_ = std::move(block);
    return true;
}

void MatrixMixerMap::populateUsingCoreAudioOrUseDefaultDiscrete() {
    QTRError error;
    if (populateUsingCoreAudio(&error)) return;
    __AppLogWith(kLoggingAudio, 2, "Could not get a mixmap from CoreAudio, defaulting to a made up discrete map: %s",
                 __func__, __FILE__, __LINE__, error.localizedDescription().c_str());
    populateDiscrete();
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
