#include "QTRShared2CoreAudio/AudioTypes.h"

#include <algorithm>
#include <cstring>

namespace qtr::ca {

std::string fourCCString(FourCharCode code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>((code >> (24 - 8 * i)) & 0xFF);
        text[static_cast<std::size_t>(i)] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text;
}

AudioStreamDescription AudioStreamDescription::float32(double sampleRate, std::uint32_t channels, bool interleaved) {
    AudioStreamDescription d;
    d.sampleRate = sampleRate;
    d.formatID = kAudioFormatLinearPCM;
    d.formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked | (interleaved ? 0u : kFormatFlagIsNonInterleaved);
    d.channelsPerFrame = channels;
    d.bitsPerChannel = 32;
    d.framesPerPacket = 1;
    d.bytesPerFrame = interleaved ? 4 * channels : 4;
    d.bytesPerPacket = d.bytesPerFrame;
    return d;
}

AudioBufferListStorage::AudioBufferListStorage(std::uint32_t buffers) {
    list_.reset(static_cast<AudioBufferList*>(::operator new(AudioBufferList::sizeFor(buffers))));
    std::memset(static_cast<void*>(list_.get()), 0, AudioBufferList::sizeFor(buffers));
    list_->numberBuffers = buffers;
}

AudioBufferListStorage::AudioBufferListStorage(const AudioStreamDescription& format, std::uint32_t frames)
    : AudioBufferListStorage(format.buffersPerFrame()) {
    const std::uint32_t buffers = list_->numberBuffers;
    bytesPerFrame_ = format.bytesPerFrame ? format.bytesPerFrame : 4 * format.channelsPerBuffer();
    capacityFrames_ = frames;
    const std::size_t perBuffer = static_cast<std::size_t>(bytesPerFrame_) * frames;
    samples_ = std::make_unique<std::byte[]>(std::max<std::size_t>(perBuffer * buffers, 1));
    for (std::uint32_t i = 0; i < buffers; ++i) {
        list_->buffers[i].numberChannels = format.channelsPerBuffer();
        list_->buffers[i].dataByteSize = static_cast<std::uint32_t>(perBuffer);
        list_->buffers[i].data = samples_.get() + perBuffer * i;
    }
}

void AudioBufferListStorage::setFrameLength(std::uint32_t frames) {
    if (!list_) return;
    frames = std::min(frames, capacityFrames_);
    for (std::uint32_t i = 0; i < list_->numberBuffers; ++i) {
        list_->buffers[i].dataByteSize = frames * bytesPerFrame_;
    }
}

void AudioBufferListStorage::clear() {
    if (!list_) return;
    for (std::uint32_t i = 0; i < list_->numberBuffers; ++i) {
        auto& b = list_->buffers[i];
        if (b.data) std::memset(b.data, 0, b.dataByteSize);
    }
}

}  // namespace qtr::ca
