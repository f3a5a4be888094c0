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
    return AudioFormat(AudioStreamDescription::float32(sampleRate, channelsOfLayout(layout)), layout);
}

std::optional<AudioFormat> AudioFormat::fromStreamDescription(const AudioStreamDescription& d) {
    const bool usable = d.isPCM() && std::isfinite(d.sampleRate) && d.sampleRate > 0 && d.channelsPerFrame >= 1 &&
                        d.channelsPerFrame <= 256 && d.framesPerPacket == 1 && d.bytesPerFrame > 0 &&
                        d.bytesPerPacket > 0 && d.bitsPerChannel > 0;
    if (!usable) return std::nullopt;
    return AudioFormat(d, layoutForChannels(d.channelsPerFrame));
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

bool AudioFormat::isFloat32() const { return description_.isFloat32(); }

bool AudioFormat::isInterleaved() const { return !description_.isNonInterleaved(); }

std::size_t AudioFormat::hashValue() const {
    const auto& d = description_;
    std::size_t seed = std::hash<double>{}(d.sampleRate);
    for (std::uint32_t v : {d.formatID, d.formatFlags, d.bytesPerPacket, d.framesPerPacket, d.bytesPerFrame,
                            d.channelsPerFrame, d.bitsPerChannel, static_cast<std::uint32_t>(layout_)})
        seed = seed * 1099511628211ULL ^ v;
    return seed;
}

}  // namespace qtr
