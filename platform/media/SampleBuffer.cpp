#include "platform/media/SampleBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qtr::platform {

// The planes of one buffer in one aligned block.
struct AudioSampleBuffer::Storage {
    explicit Storage(std::size_t floats)
        : samples(static_cast<float*>(::operator new(std::max<std::size_t>(floats, 1) * sizeof(float),
                                                     std::align_val_t{kAlignment}))),
          count(floats) {
        std::memset(samples, 0, count * sizeof(float));
    }
    ~Storage() { ::operator delete(samples, std::align_val_t{kAlignment}); }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    float* samples;
    std::size_t count;
};

namespace {
constexpr std::size_t kFloatsPerAlignment = AudioSampleBuffer::kAlignment / sizeof(float);
std::size_t roundedStride(std::int64_t frames) {
    const auto f = static_cast<std::size_t>(frames);
    return (f + kFloatsPerAlignment - 1) / kFloatsPerAlignment * kFloatsPerAlignment;
}
}  // namespace

AudioSampleBuffer::AudioSampleBuffer(int channels, int sampleRate, std::int64_t frames, MediaTime presentationTime)
    : channels_(std::max(channels, 0)), sampleRate_(std::max(sampleRate, 0)), frames_(std::max<std::int64_t>(frames, 0)) {
    planeStride_ = roundedStride(frames_);
    if (channels_ > 0 && frames_ > 0) storage_ = std::make_shared<Storage>(planeStride_ * static_cast<std::size_t>(channels_));
    if (sampleRate_ > 0) timings_.push_back({MediaTime{1, sampleRate_}, presentationTime, MediaTime::invalid()});
}

AudioSampleBuffer AudioSampleBuffer::fromInterleaved(const float* interleaved, std::int64_t frames, int channels,
                                                     int sampleRate, MediaTime presentationTime) {
    AudioSampleBuffer buffer(channels, sampleRate, interleaved ? frames : 0, presentationTime);
    for (int c = 0; c < buffer.channels_ && buffer.storage_; ++c) {
        float* plane = buffer.mutableChannelData(c);
        for (std::int64_t i = 0; i < buffer.frames_; ++i) plane[i] = interleaved[i * channels + c];
    }
    return buffer;
}

MediaTime AudioSampleBuffer::presentationTime() const {
    return timings_.empty() ? MediaTime::invalid() : timings_.front().presentationTime;
}

void AudioSampleBuffer::setPresentationTime(MediaTime time) {
    if (timings_.empty()) {
        timings_.push_back({sampleRate_ > 0 ? MediaTime{1, sampleRate_} : MediaTime::invalid(), time, MediaTime::invalid()});
    } else {
        timings_.resize(1);
        timings_.front().presentationTime = time;
    }
}

const float* AudioSampleBuffer::channelData(int c) const {
    if (!storage_ || c < 0 || c >= channels_) return nullptr;
    return storage_->samples + planeStride_ * static_cast<std::size_t>(c);
}

float* AudioSampleBuffer::mutableChannelData(int c) {
    if (!storage_ || c < 0 || c >= channels_) return nullptr;
    detach();
    return storage_->samples + planeStride_ * static_cast<std::size_t>(c);
}

void AudioSampleBuffer::detach() {
    if (storage_.use_count() <= 1) return;
    auto own = std::make_shared<Storage>(storage_->count);
    std::memcpy(own->samples, storage_->samples, storage_->count * sizeof(float));
    storage_ = std::move(own);
}

void AudioSampleBuffer::copyInterleaved(std::int64_t from, std::int64_t count, float* out) const {
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t frame = from + i;
        const bool inside = frame >= 0 && frame < frames_;
        for (int c = 0; c < channels_; ++c)
            out[i * channels_ + c] = inside ? channelData(c)[frame] : 0.0f;
    }
}

std::vector<float> AudioSampleBuffer::interleaved() const {
    std::vector<float> out(static_cast<std::size_t>(frames_) * static_cast<std::size_t>(channels_));
    copyInterleaved(0, frames_, out.data());
    return out;
}

}  // namespace qtr::platform
