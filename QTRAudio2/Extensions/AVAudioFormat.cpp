#include "QTRAudio2/Extensions/AVAudioFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAudioUtils.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/LoggingBridge/AppLog.h"
#include "QTRShared2CoreAudio/CAAudioUnit.h"

namespace qtr {

namespace {

constexpr std::uint32_t kFirstBufferFrames = 4096;

bool usableRate(double rate) { return std::isfinite(rate) && rate > 0; }

AVAudioCommonFormat commonFormatOf(const AudioStreamBasicDescription& d) {
    if (!d.isPCM() || (d.formatFlags & ca::kFormatFlagIsBigEndian)) return AVAudioCommonFormat::otherFormat;
    if (d.isFloat()) {
        if (d.bitsPerChannel == 32) return AVAudioCommonFormat::pcmFormatFloat32;
        if (d.bitsPerChannel == 64) return AVAudioCommonFormat::pcmFormatFloat64;
        return AVAudioCommonFormat::otherFormat;
    }
    if (!(d.formatFlags & ca::kFormatFlagIsSignedInteger)) return AVAudioCommonFormat::otherFormat;
    if (d.bitsPerChannel == 16) return AVAudioCommonFormat::pcmFormatInt16;
    if (d.bitsPerChannel == 32) return AVAudioCommonFormat::pcmFormatInt32;
    return AVAudioCommonFormat::otherFormat;
}

std::optional<AudioStreamBasicDescription> descriptionFor(AVAudioCommonFormat format, double rate,
                                                          std::uint32_t channels, bool interleaved) {
    std::uint32_t bytes = 0, flags = ca::kFormatFlagIsPacked;
    switch (format) {
        case AVAudioCommonFormat::pcmFormatFloat32: bytes = 4; flags |= ca::kFormatFlagIsFloat; break;
        case AVAudioCommonFormat::pcmFormatFloat64: bytes = 8; flags |= ca::kFormatFlagIsFloat; break;
        case AVAudioCommonFormat::pcmFormatInt16: bytes = 2; flags |= ca::kFormatFlagIsSignedInteger; break;
        case AVAudioCommonFormat::pcmFormatInt32: bytes = 4; flags |= ca::kFormatFlagIsSignedInteger; break;
        default: return std::nullopt;
    }
    AudioStreamBasicDescription d;
    d.sampleRate = rate;
    d.formatID = ca::kAudioFormatLinearPCM;
    d.formatFlags = flags | (interleaved ? 0u : ca::kFormatFlagIsNonInterleaved);
    d.channelsPerFrame = channels;
    d.bitsPerChannel = bytes * 8;
    d.framesPerPacket = 1;
    d.bytesPerFrame = interleaved ? bytes * channels : bytes;
    d.bytesPerPacket = d.bytesPerFrame;
    return d;
}

const char* commonFormatName(AVAudioCommonFormat format) {
    switch (format) {
        case AVAudioCommonFormat::otherFormat: return "other";
        case AVAudioCommonFormat::pcmFormatFloat32: return "float32";
        case AVAudioCommonFormat::pcmFormatFloat64: return "float64";
        case AVAudioCommonFormat::pcmFormatInt16: return "int16";
        case AVAudioCommonFormat::pcmFormatInt32: return "int32";
    }
    return "unknown";
}

// The shortest text that reads back as the same double, always with a fraction or an
// exponent ("48000.0", "22050.5", "1e+16").
std::string shortestDouble(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

bool sameLayout(const AVAudioChannelLayoutPtr& a, const AVAudioChannelLayoutPtr& b) {
    if (!a || !b) return a == b;
    return *a == *b;
}

}  // namespace

// ---- AVAudioChannelLayout ----

AVAudioChannelLayoutPtr AVAudioChannelLayout::layoutWithLayout(const AudioChannelLayout* layout, std::size_t size) {
    if (!layout || size < ChannelLayoutRecord::sizeOfAudioChannelLayout(0)) return nullptr;
    const std::uint32_t claimed = layout->mNumberChannelDescriptions;
    // Only the descriptions the record really holds are ever read.
    const auto held = static_cast<std::uint32_t>(
        std::min<std::size_t>({claimed, kMaximumLayoutChannels, (size - ChannelLayoutRecord::sizeOfAudioChannelLayout(0)) / 20}));
    if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions && held < claimed) return nullptr;
    auto record = ChannelLayoutRecord::copyOf(layout, ChannelLayoutRecord::sizeOfAudioChannelLayout(held));
    record.get()->mNumberChannelDescriptions = held;
    const std::uint32_t channels = CAAudioChannelLayout::NumberChannels(*record.get());
    if (channels == 0 || channels > kMaximumLayoutChannels) return nullptr;
    return AVAudioChannelLayoutPtr(new AVAudioChannelLayout(std::move(record), channels));
}

AVAudioChannelLayoutPtr AVAudioChannelLayout::layoutWithLayout(const AudioChannelLayout* layout) {
    if (!layout) return nullptr;
    if (layout->mNumberChannelDescriptions > kMaximumLayoutChannels) return nullptr;
    return layoutWithLayout(layout, ChannelLayoutRecord::sizeOfAudioChannelLayout(layout->mNumberChannelDescriptions));
}

AVAudioChannelLayoutPtr AVAudioChannelLayout::layoutWithLayoutTag(std::uint32_t tag) {
    auto record = ChannelLayoutRecord::withTag(tag);
    return layoutWithLayout(record.get(), record.size());
}

std::string AVAudioChannelLayout::describeChannelDescriptions() const {
    if (layoutTag() == kAudioChannelLayoutTag_UseChannelDescriptions) return channelDescriptionsFor(layout());
    return ChannelLayout::readableDescription(layout(), nullptr);
}

bool operator==(const AVAudioChannelLayout& a, const AVAudioChannelLayout& b) {
    return a.layoutSize() == b.layoutSize() && std::memcmp(a.layout(), b.layout(), a.layoutSize()) == 0;
}

// ---- AVAudioFormat ----

std::optional<AVAudioFormat> AVAudioFormat::withStreamDescription(const AudioStreamBasicDescription& asbd,
                                                                  AVAudioChannelLayoutPtr layout) {
    if (!usableRate(asbd.sampleRate) || asbd.channelsPerFrame == 0 || asbd.channelsPerFrame > kMaximumLayoutChannels)
        return std::nullopt;
    if (layout && layout->channelCount() != asbd.channelsPerFrame) return std::nullopt;
    return AVAudioFormat(asbd, commonFormatOf(asbd), std::move(layout));
}

std::optional<AVAudioFormat> AVAudioFormat::withCommonFormat(AVAudioCommonFormat format, double sampleRate,
                                                             std::uint32_t channels, bool interleaved) {
    auto asbd = descriptionFor(format, sampleRate, channels, interleaved);
    if (!asbd) return std::nullopt;
    return withStreamDescription(*asbd);
}

std::optional<AVAudioFormat> AVAudioFormat::withCommonFormat(AVAudioCommonFormat format, double sampleRate,
                                                             bool interleaved, AVAudioChannelLayoutPtr layout) {
    if (!layout) return std::nullopt;
    auto asbd = descriptionFor(format, sampleRate, layout->channelCount(), interleaved);
    if (!asbd) return std::nullopt;
    return withStreamDescription(*asbd, std::move(layout));
}

std::optional<AVAudioFormat> AVAudioFormat::standardFormat(double sampleRate, std::uint32_t channels) {
    return withCommonFormat(AVAudioCommonFormat::pcmFormatFloat32, sampleRate, channels, false);
}

std::optional<AVAudioFormat> AVAudioFormat::standardFormat(double sampleRate, AVAudioChannelLayoutPtr layout) {
    return withCommonFormat(AVAudioCommonFormat::pcmFormatFloat32, sampleRate, false, std::move(layout));
}

bool operator==(const AVAudioFormat& a, const AVAudioFormat& b) {
    return a.asbd_ == b.asbd_ && sameLayout(a.layout_, b.layout_);
}

std::optional<AVAudioFormat> AVAudioFormat::withSampleRateDeinterleaved(double sampleRate) const {
    if (layout_) return withCommonFormat(common_, sampleRate, false, layout_);
    // Without a layout the copy is made from the format's settings: linear PCM, float,
    // non-interleaved, at the new rate, keeping the sample size.
    if (LoggingBridge::isLoggingEnabled(5, kLoggingAudio))
        __AppLogWith(kLoggingAudio, 5, "Creating an output format to match %s, but with rate: %s", __func__, __FILE__,
                     __LINE__, complexFormat().c_str(), shortestDouble(sampleRate).c_str());
    auto common = AVAudioCommonFormat::pcmFormatFloat32;
    if (asbd_.bitsPerChannel == 64) {
        common = AVAudioCommonFormat::pcmFormatFloat64;
    } else if (asbd_.bitsPerChannel != 32) {
        // Float samples of that size do not exist; the graph works in 32-bit float anyway.
        __AppLogWith(kLoggingAudio, 2, "No float format has %u-bit samples; using 32-bit float for %s", __func__,
                     __FILE__, __LINE__, asbd_.bitsPerChannel, complexFormat().c_str());
    }
    return withCommonFormat(common, sampleRate, channelCount(), false);
}

std::string AVAudioFormat::fullFormat(bool includeType, bool includeLayout) const {
    char head[96];
    std::snprintf(head, sizeof head, "%.0dch %.0fHz", static_cast<int>(channelCount()), sampleRate());
    std::string text = head;
    if (includeType)
        text += fmt::format(", {}, {}", commonFormatName(common_), isInterleaved() ? "interleaved" : "deinterleaved");
    if (includeLayout && layout_ && layout_->layout())
        text += ", [" + ChannelLayout::readableDescription(layout_->layout(), nullptr) + "]";
    return text;
}

std::string AVAudioFormat::complexDescription() const { return QTRAudioUtils::describeFormat(&asbd_); }

AVAudioPCMBufferPtr AVAudioFormat::allocateBufferMatchingFormat(const AVAudioPCMBufferPtr& existing,
                                                                std::uint32_t frames) const {
    if (!existing) {
        // The caller renders `frames` into the first buffer, so it must hold them all.
        auto made = AVAudioPCMBuffer::make(*this, std::max(kFirstBufferFrames, frames));
        if (LoggingBridge::isLoggingEnabled(3, kLoggingAudio))
            __AppLogWith(kLoggingAudio, 3, "Created ABL to store incoming data: %s, %d frames", __func__, __FILE__,
                         __LINE__, complexFormat().c_str(), static_cast<int>(frames));
        return made;
    }
    AVAudioPCMBufferPtr buffer = existing;
    if (!(buffer->format() == *this)) {
        buffer = AVAudioPCMBuffer::make(*this, std::max(frames, 1u));
        __AppLogWith(kLoggingAudio, 3, "Reallocated because the format changed", __func__, __FILE__, __LINE__);
        if (!buffer) return nullptr;
    }
    if (buffer->frameCapacity() < frames) {
        buffer = AVAudioPCMBuffer::make(*this, frames);
        __AppLogWith(kLoggingAudio, 3, "Grew the existing ABL allocation to %d frames", __func__, __FILE__, __LINE__,
                     static_cast<int>(frames));
    }
    return buffer;
}

AVAudioChannelLayoutPtr AVAudioFormat::preferredOrDefaultLayoutFor(AudioObjectID device,
                                                                   const AudioStreamBasicDescription& asbd,
                                                                   DefaultChannelOption option, QTRError* error) {
    if (!AudioDevice::deviceForCoreAudioID(device)) {
        QTRError::create(error, fmt::format("No device exists for ID: {}", device));
        return nullptr;
    }
    QTRError lookup;
    if (ChannelLayout::hasPreferredChannelLayout(device, &lookup)) return ChannelLayout::preferredChannelLayout(device, error);
    if (!lookup.domain.empty())
        __AppLogWith(kLoggingAudio, 2, "Using a default layout: %s", __func__, __FILE__, __LINE__,
                     lookup.localizedDescription().c_str());
    return ChannelLayout::createDefaultAVLayout(option, asbd.channelsPerFrame, error);
}

namespace {

// The device's layout (or the default) applied by `make`; the error names what was asked.
template <class Make>
std::optional<AVAudioFormat> formatWithDeviceLayout(AudioObjectID device, const AudioStreamBasicDescription& asbd,
                                                    DefaultChannelOption option, QTRError* error, const char* kind,
                                                    Make make) {
    auto layout = AVAudioFormat::preferredOrDefaultLayoutFor(device, asbd, option, error);
    if (!layout) return std::nullopt;
    auto format = make(layout);
    if (!format)
        QTRError::create(error, fmt::format("Cannot create a {} format of {} with layout {}", kind,
                                            QTRAudioUtils::describeFormat(&asbd), layout->describeChannelDescriptions()));
    return format;
}

}  // namespace

std::optional<AVAudioFormat> AVAudioFormat::preferredFloat32FormatFromDevice(AudioObjectID device,
                                                                             const AudioStreamBasicDescription& asbd,
                                                                             DefaultChannelOption option,
                                                                             QTRError* error) {
    return formatWithDeviceLayout(device, asbd, option, error, "float32", [&](const AVAudioChannelLayoutPtr& layout) {
        return standardFormat(asbd.sampleRate, layout);
    });
}

std::optional<AVAudioFormat> AVAudioFormat::preferredNativeFormatFromDevice(AudioObjectID device,
                                                                            const AudioStreamBasicDescription& asbd,
                                                                            DefaultChannelOption option,
                                                                            QTRError* error) {
    return formatWithDeviceLayout(device, asbd, option, error, "native", [&](const AVAudioChannelLayoutPtr& layout) {
        return withStreamDescription(asbd, layout);
    });
}

// ---- AVAudioPCMBuffer ----

AVAudioPCMBuffer::AVAudioPCMBuffer(const AVAudioFormat& format, std::uint32_t capacity)
    : format_(format), storage_(format.streamDescription(), capacity) {
    if (format.commonFormat() == AVAudioCommonFormat::pcmFormatFloat32) {
        auto* list = storage_.list();
        for (std::uint32_t c = 0; c < format.channelCount(); ++c) {
            floatChannels_.push_back(format.isInterleaved() ? static_cast<float*>(list->buffers[0].data) + c
                                                            : static_cast<float*>(list->buffers[c].data));
        }
    }
    storage_.setFrameLength(0);
}

AVAudioPCMBufferPtr AVAudioPCMBuffer::make(const AVAudioFormat& format, std::uint32_t frameCapacity) {
    const auto& d = format.streamDescription();
    if (frameCapacity == 0 || frameCapacity > kMaximumFrameCapacity || !d.isPCM() || d.bytesPerFrame == 0)
        return nullptr;
    // The memory is sized by the bytes per frame, the channels are read a sample at a time:
    // frames too small for their samples would put the channels past the memory.
    const std::uint64_t sampleBytes = (std::uint64_t{d.bitsPerChannel} + 7) / 8;
    if (sampleBytes == 0 || d.bytesPerFrame < sampleBytes * d.channelsPerBuffer()) return nullptr;
    return AVAudioPCMBufferPtr(new AVAudioPCMBuffer(format, frameCapacity));
}

bool AVAudioPCMBuffer::setFrameLength(std::uint32_t frames) {
    if (frames > frameCapacity()) return false;
    frameLength_ = frames;
    storage_.setFrameLength(frames);
    return true;
}

float AVAudioPCMBuffer::absolutePowerForBuffer() const {
    const std::uint32_t channels = format_.channelCount();
    if (channels == 0 || floatChannels_.empty()) return 0.0f;
    const std::size_t step = stride();
    float sum = 0.0f;
    for (const float* samples : floatChannels_) {
        if (frameLength_ == 0) continue;
        double squares = 0;
        for (std::uint32_t i = 0; i < frameLength_; ++i) {
            const double v = samples[i * step];
            squares += v * v;
        }
        const float mean = static_cast<float>(squares / frameLength_);
        if (std::isfinite(mean)) sum += mean;
    }
    return sum / static_cast<float>(channels);
}

float AVAudioPCMBuffer::powerForBufferInDB() const { return 10.0f * std::log10(absolutePowerForBuffer()); }

// ---- texts ----

std::string simpleFormat(const AudioStreamBasicDescription& asbd) {
    return fmt::format("{}ch, {}Hz", asbd.channelsPerFrame, shortestDouble(asbd.sampleRate));
}

std::string describeBusses(const std::vector<AudioNodeBus>& busses, bool input) {
    std::string text;
    for (std::size_t i = 0; i < busses.size(); ++i) {
        text += fmt::format("{} Bus:{}, enabled: {}, {}", input ? "Input" : "Output", i + 1,
                            busses[i].enabled ? "true" : "false", busses[i].format.simpleFormat());
    }
    return text;
}

}  // namespace qtr
