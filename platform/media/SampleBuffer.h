// Timed media samples handed to writers: a video frame (a pixel buffer at a time) or
// a block of planar float audio.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/CaptureSample.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_MEDIA_EXPORT VideoSampleBuffer {
    PixelBufferRef pixels;
    MediaTime presentationTime;
    MediaTime duration;  // may be invalid: the writer then uses the next frame's time
    // The producer's number of this picture, unique in the process (0: not numbered), and,
    // when it is known, where its pixels may differ from the producer's picture numbered
    // `changedSince` (rectangles in pixels of `pixels`). A writer that still holds what it
    // made of that very picture may redo only these; in every other case it redoes all.
    std::uint64_t pictureNumber = 0;
    std::uint64_t changedSince = 0;
    std::optional<std::vector<SampleRect>> changedRects;
};

// One timing entry of a sample buffer: the duration of one sample and the times of the
// first. The decode time of audio is invalid unless someone set it.
struct QTR_PLATFORM_MEDIA_EXPORT SampleTimingInfo {
    MediaTime duration;
    MediaTime presentationTime;
    MediaTime decodeTime;
    friend bool operator==(const SampleTimingInfo&, const SampleTimingInfo&) = default;
};

// A block of 32-bit float audio stored planar: one plane per channel, each starting on a
// 16-byte boundary. Copies share the samples (a copy is cheap, like handing on a
// reference); mutableChannelData() gives a copy its own samples first when they are
// shared, so a buffer handed to someone never changes under them.
//
// A buffer made with a rate and a presentation time has exactly one timing entry
// {1/rate, presentation time, invalid}. Retiming (the audio library's sample-buffer
// operations) replaces the entries.
class QTR_PLATFORM_MEDIA_EXPORT AudioSampleBuffer {
public:
    static constexpr std::size_t kAlignment = 16;

    AudioSampleBuffer() = default;
    // `frames` zeroed frames of `channels` channels (none for a count below 1). A rate
    // above 0 gives the one timing entry {1/rate, presentationTime, invalid}.
    AudioSampleBuffer(int channels, int sampleRate, std::int64_t frames, MediaTime presentationTime);
    // The same, the samples copied from interleaved frames.
    static AudioSampleBuffer fromInterleaved(const float* interleaved, std::int64_t frames, int channels,
                                             int sampleRate, MediaTime presentationTime);

    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    std::int64_t frameCount() const { return frames_; }
    bool empty() const { return frames_ == 0; }

    // The first timing entry's presentation time; invalid without one.
    MediaTime presentationTime() const;
    // Sets the presentation time of the only timing entry (making it when there is none).
    void setPresentationTime(MediaTime time);
    // The length of the whole block: frames / rate.
    MediaTime duration() const {
        return sampleRate_ > 0 ? MediaTime{frames_, sampleRate_} : MediaTime::invalid();
    }
    const std::vector<SampleTimingInfo>& timings() const { return timings_; }
    void setTimings(std::vector<SampleTimingInfo> timings) { timings_ = std::move(timings); }

    // Channel `c`'s frameCount() samples; null for a channel out of range.
    const float* channelData(int c) const;
    float* mutableChannelData(int c);
    // Whether `other` reads the very same samples (a copy that nobody wrote to).
    bool sharesSamplesWith(const AudioSampleBuffer& other) const {
        return storage_ && storage_ == other.storage_;
    }

    // Writes frames [from, from + count) interleaved into `out` (count * channels floats);
    // frames outside the block are written as silence.
    void copyInterleaved(std::int64_t from, std::int64_t count, float* out) const;
    std::vector<float> interleaved() const;

private:
    struct Storage;
    void detach();
    std::shared_ptr<Storage> storage_;
    int channels_ = 0;
    int sampleRate_ = 0;
    std::int64_t frames_ = 0;
    std::size_t planeStride_ = 0;  // floats between the starts of two planes
    std::vector<SampleTimingInfo> timings_;
};

}  // namespace qtr::platform
