// Audio formats with their channel layouts, and PCM buffers of a format: the values the
// mixing graph passes between its nodes. Values are immutable once made (a buffer's
// samples and frame length excepted); makers refuse what cannot describe real audio
// (no channels, more than 256, a rate that is not a positive number, a layout whose
// channel count differs) by answering nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/Extensions/ChannelLayout.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2CoreAudio/AudioTypes.h"
#include "platform/media/MediaTime.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AVAudioChannelLayout {
public:
    // Nothing for no record, a record shorter than its descriptions, or 0 or more than
    // 256 channels.
    static AVAudioChannelLayoutPtr layoutWithLayout(const AudioChannelLayout* layout, std::size_t size);
    // As above, the size taken from the record's own description count.
    static AVAudioChannelLayoutPtr layoutWithLayout(const AudioChannelLayout* layout);
    static AVAudioChannelLayoutPtr layoutWithLayoutTag(std::uint32_t tag);

    const AudioChannelLayout* layout() const { return record_.get(); }
    std::size_t layoutSize() const { return record_.size(); }
    std::uint32_t layoutTag() const { return record_.get()->mChannelLayoutTag; }
    std::uint32_t channelCount() const { return channelCount_; }
    // The channel names for a layout of tag 0, else the layout's readable name.
    std::string describeChannelDescriptions() const;
    // "[" + the names of a record's channels joined by "," + "]".
    static std::string channelDescriptionsFor(const AudioChannelLayout* layout) {
        return ChannelLayout::channelDescriptionsFor(layout);
    }

    friend QTR_AUDIO2_EXPORT bool operator==(const AVAudioChannelLayout& a, const AVAudioChannelLayout& b);

private:
    AVAudioChannelLayout(ChannelLayoutRecord record, std::uint32_t channels)
        : record_(std::move(record)), channelCount_(channels) {}
    ChannelLayoutRecord record_;
    std::uint32_t channelCount_;
};

enum class AVAudioCommonFormat : std::uint32_t {
    otherFormat = 0,
    pcmFormatFloat32 = 1,
    pcmFormatFloat64 = 2,
    pcmFormatInt16 = 3,
    pcmFormatInt32 = 4,
};

class AVAudioPCMBuffer;
using AVAudioPCMBufferPtr = std::shared_ptr<AVAudioPCMBuffer>;

class QTR_AUDIO2_EXPORT AVAudioFormat {
public:
    static std::optional<AVAudioFormat> withStreamDescription(const AudioStreamBasicDescription& asbd,
                                                              AVAudioChannelLayoutPtr layout = nullptr);
    static std::optional<AVAudioFormat> withCommonFormat(AVAudioCommonFormat format, double sampleRate,
                                                         std::uint32_t channels, bool interleaved);
    static std::optional<AVAudioFormat> withCommonFormat(AVAudioCommonFormat format, double sampleRate,
                                                         bool interleaved, AVAudioChannelLayoutPtr layout);
    // 32-bit float, non-interleaved.
    static std::optional<AVAudioFormat> standardFormat(double sampleRate, std::uint32_t channels);
    static std::optional<AVAudioFormat> standardFormat(double sampleRate, AVAudioChannelLayoutPtr layout);

    const AudioStreamBasicDescription& streamDescription() const { return asbd_; }
    double sampleRate() const { return asbd_.sampleRate; }
    std::uint32_t channelCount() const { return asbd_.channelsPerFrame; }
    AVAudioCommonFormat commonFormat() const { return common_; }
    bool isInterleaved() const { return !asbd_.isNonInterleaved(); }
    bool isStandard() const { return common_ == AVAudioCommonFormat::pcmFormatFloat32 && !isInterleaved(); }
    const AVAudioChannelLayoutPtr& channelLayout() const { return layout_; }

    // A copy at another rate, always non-interleaved; without a layout, in float samples
    // of the same size (32-bit float when float has no such size). Nothing for a rate no
    // format can have.
    std::optional<AVAudioFormat> withSampleRateDeinterleaved(double sampleRate) const;
    // "2ch 48000Hz", then ", float32, deinterleaved" with the type, then ", [layout name]"
    // with the layout when the format has one.
    std::string fullFormat(bool includeType, bool includeLayout) const;
    std::string simpleFormat() const { return fullFormat(false, true); }
    std::string complexFormat() const { return fullFormat(true, true); }
    // The detailed description of the stream description.
    std::string complexDescription() const;

    // A buffer for `frames` frames of this format: the given one when it has this format
    // and room enough, else a new one (allocates only then). A first buffer holds at
    // least 4096 frames. Nothing when no buffer can hold `frames` (above 2^24).
    AVAudioPCMBufferPtr allocateBufferMatchingFormat(const AVAudioPCMBufferPtr& existing, std::uint32_t frames) const;

    // The device's preferred layout, else the option's default layout for the
    // description's channel count.
    static AVAudioChannelLayoutPtr preferredOrDefaultLayoutFor(AudioObjectID device,
                                                               const AudioStreamBasicDescription& asbd,
                                                               DefaultChannelOption option, QTRError* error);
    // 32-bit float, non-interleaved, at the description's rate, with that layout.
    static std::optional<AVAudioFormat> preferredFloat32FormatFromDevice(AudioObjectID device,
                                                                         const AudioStreamBasicDescription& asbd,
                                                                         DefaultChannelOption option, QTRError* error);
    // The description itself with that layout.
    static std::optional<AVAudioFormat> preferredNativeFormatFromDevice(AudioObjectID device,
                                                                        const AudioStreamBasicDescription& asbd,
                                                                        DefaultChannelOption option, QTRError* error);

    friend QTR_AUDIO2_EXPORT bool operator==(const AVAudioFormat& a, const AVAudioFormat& b);

private:
    AVAudioFormat(const AudioStreamBasicDescription& asbd, AVAudioCommonFormat common, AVAudioChannelLayoutPtr layout)
        : asbd_(asbd), common_(common), layout_(std::move(layout)) {}
    AudioStreamBasicDescription asbd_;
    AVAudioCommonFormat common_;
    AVAudioChannelLayoutPtr layout_;
};

class QTR_AUDIO2_EXPORT AVAudioPCMBuffer {
public:
    static constexpr std::uint32_t kMaximumFrameCapacity = 1u << 24;
    // Nothing for a capacity of 0 or above kMaximumFrameCapacity, or a format that is not
    // linear PCM or whose frames are too small for their samples. The samples start zeroed
    // and the frame length at 0.
    static AVAudioPCMBufferPtr make(const AVAudioFormat& format, std::uint32_t frameCapacity);

    const AVAudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return storage_.capacityFrames(); }
    std::uint32_t frameLength() const { return frameLength_; }
    // The buffers' byte sizes follow the frame length. False (nothing changed) above the
    // capacity.
    bool setFrameLength(std::uint32_t frames);
    ca::AudioBufferList* mutableAudioBufferList() { return storage_.list(); }
    const ca::AudioBufferList* audioBufferList() const { return storage_.list(); }
    // One pointer per channel for 32-bit float formats, empty otherwise; an interleaved
    // channel's samples are `stride()` floats apart.
    const std::vector<float*>& floatChannelData() const { return floatChannels_; }
    std::size_t stride() const { return format_.isInterleaved() ? format_.channelCount() : 1; }

    // Mean over channels of each channel's mean square over the frame length; a channel
    // whose result is not finite adds nothing. 0 without channels or float data.
    float absolutePowerForBuffer() const;
    // 10 log10 of the above (silence gives minus infinity).
    float powerForBufferInDB() const;

private:
    AVAudioPCMBuffer(const AVAudioFormat& format, std::uint32_t capacity);
    AVAudioFormat format_;
    ca::AudioBufferListStorage storage_;
    std::uint32_t frameLength_ = 0;
    std::vector<float*> floatChannels_;
};

// "2ch, 48000.0Hz": the channel count, then the rate in its shortest form.
QTR_AUDIO2_EXPORT std::string simpleFormat(const AudioStreamBasicDescription& asbd);

// One bus of a node: whether it is enabled and its format.
struct QTR_AUDIO2_EXPORT AudioNodeBus {
    bool enabled = false;
    AVAudioFormat format;
};
// "Input Bus:1, enabled: true, 2ch 48000Hz, [Stereo (L R)]" per bus, concatenated.
QTR_AUDIO2_EXPORT std::string describeBusses(const std::vector<AudioNodeBus>& busses, bool input);

struct QTR_AUDIO2_EXPORT AudioTimeStampTimes {
    static constexpr std::int32_t hostTimeBaseNanoseconds = 1000000000;
    // The host-clock time of the stamp's host time.
    static platform::MediaTime toPresentationTime(const AudioTimeStamp& stamp) {
        return platform::MediaTime::fromHostNanoseconds(static_cast<std::int64_t>(stamp.hostTime));
    }
};

}  // namespace qtr
