#include "QTRVideo2/Writing/AudioFormat.h"

#include <cmath>
#include <functional>
#include <mutex>

namespace qtr {
namespace {

AudioChannelLayoutTag layoutForChannels(std::uint32_t channels) {
    switch (channels) {
        case 1: return AudioChannelLayoutTag::mono;
        case 2: return AudioChannelLayoutTag::stereo;
        default: return AudioChannelLayoutTag::unknown;
    }
}

std::uint32_t channelsOfLayout(AudioChannelLayoutTag layout) { return static_cast<std::uint32_t>(layout) & 0xFFFF; }

struct SharedFormats {
    std::mutex mutex;
    std::optional<AudioFormat> format48k;
    std::optional<AudioFormat> format44k;
};

SharedFormats& sharedFormats() {
    static SharedFormats formats;
    return formats;
}

}  // namespace

AudioFormat AudioFormat::standard(double sampleRate, AudioChannelLayoutTag layout) {
    AudioStreamDescription d;
    d.mSampleRate = sampleRate;
    d.mFormatID = AudioStreamDescription::kLinearPCM;
    d.mFormatFlags = AudioStreamDescription::kFlagIsFloat | AudioStreamDescription::kFlagIsPacked |
                     AudioStreamDescription::kFlagIsNonInterleaved;
    d.mBytesPerPacket = 4;
    d.mFramesPerPacket = 1;
    d.mBytesPerFrame = 4;
    d.mChannelsPerFrame = channelsOfLayout(layout);
    d.mBitsPerChannel = 32;
    return AudioFormat(d, layout);
}

std::optional<AudioFormat> AudioFormat::fromStreamDescription(const AudioStreamDescription& d) {
    const bool usable = d.mFormatID == AudioStreamDescription::kLinearPCM && std::isfinite(d.mSampleRate) &&
                        d.mSampleRate > 0 && d.mChannelsPerFrame >= 1 && d.mChannelsPerFrame <= 256 &&
                        d.mFramesPerPacket == 1 && d.mBytesPerFrame > 0 && d.mBytesPerPacket > 0 &&
                        d.mBitsPerChannel > 0;
    if (!usable) return std::nullopt;
    return AudioFormat(d, layoutForChannels(d.mChannelsPerFrame));
}

AudioFormat AudioFormat::sharedStereoFormat(bool is48k) {
    auto& shared = sharedFormats();
    std::lock_guard lock(shared.mutex);
    auto& slot = is48k ? shared.format48k : shared.format44k;
    if (!slot) slot = standard(is48k ? 48000 : 44000, AudioChannelLayoutTag::stereo);
    return *slot;
}

void AudioFormat::setSharedStereoFormat(bool is48k, const AudioFormat& format) {
    auto& shared = sharedFormats();
    std::lock_guard lock(shared.mutex);
    (is48k ? shared.format48k : shared.format44k) = format;
}

bool AudioFormat::isFloat32() const {
    return (description_.mFormatFlags & AudioStreamDescription::kFlagIsFloat) && description_.mBitsPerChannel == 32;
}

bool AudioFormat::isInterleaved() const {
    return !(description_.mFormatFlags & AudioStreamDescription::kFlagIsNonInterleaved);
}

std::size_t AudioFormat::hashValue() const {
    std::size_t seed = std::hash<double>{}(description_.mSampleRate);
    for (std::uint32_t v : {description_.mFormatID, description_.mFormatFlags, description_.mBytesPerPacket,
                            description_.mFramesPerPacket, description_.mBytesPerFrame, description_.mChannelsPerFrame,
                            description_.mBitsPerChannel, description_.mReserved, static_cast<std::uint32_t>(layout_)})
        seed = seed * 1099511628211ULL ^ v;
    return seed;
}

}  // namespace qtr
