// A multichannel ring of audio frames addressed by absolute frame number, for one
// producer and one consumer on different threads. Neither side locks or allocates:
// the producer publishes the stored range with release ordering after writing samples,
// the consumer reads the range with acquire ordering before reading them, and a fetch
// that races a store overwriting its frames reports that instead of returning torn data.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "QTRShared2CoreAudio/AudioTypes.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr::ca {

class QTR_SHARED2_COREAUDIO_EXPORT CARingBuffer {
public:
    using SampleTime = std::int64_t;

    enum Error : int {
        kOK = 0,
        kTooMuch = 3,       // more frames than the ring holds
        kCPUOverload = 4,   // the stored range moved under the reader
        kNotAllocated = 5,
        kBadArguments = 6,  // list shape does not match the allocation
    };

    CARingBuffer() = default;
    ~CARingBuffer();
    CARingBuffer(const CARingBuffer&) = delete;
    CARingBuffer& operator=(const CARingBuffer&) = delete;

    // Capacity is rounded up to a power of two; capacityFrames() tells what was made.
    void Allocate(std::uint32_t channels, std::uint32_t bytesPerFrame, std::uint32_t capacityFrames);
    void Deallocate();
    // Empties the ring: the stored range becomes [0, 0).
    void Clear();

    // Copies `frames` frames of a list (one buffer per channel, each bytesPerFrame a frame)
    // into the ring at `startFrame`. A gap after the previously stored end is zero-filled;
    // storing before the stored start or more than the capacity is refused.
    int Store(const AudioBufferList* list, std::uint32_t frames, SampleTime startFrame);
    // Copies `frames` frames starting at `startFrame` into a list; frames outside the
    // stored range come out as zeros.
    int Fetch(AudioBufferList* list, std::uint32_t frames, SampleTime startFrame) const;
    int GetTimeBounds(SampleTime& startTime, SampleTime& endTime) const;

    std::uint32_t capacityFrames() const { return capacityFrames_; }
    std::uint32_t channelCount() const { return channels_; }
    std::uint32_t bytesPerFrame() const { return bytesPerFrame_; }

private:
    void setTimeBounds(SampleTime start, SampleTime end);
    std::size_t frameOffset(SampleTime frame) const {
        return static_cast<std::size_t>(frame & static_cast<SampleTime>(capacityFramesMask_)) * bytesPerFrame_;
    }

    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
    std::uint32_t channels_ = 0;
    std::uint32_t bytesPerFrame_ = 0;
    std::uint32_t capacityFrames_ = 0;
    std::uint32_t capacityFramesMask_ = 0;
    std::size_t capacityBytes_ = 0;

    // Published ranges in a small queue of slots: the producer fills the next slot and
    // then publishes its generation, so a reader never waits on a half-written range; a
    // reader only fails when the producer laps the whole queue during one read.
    static constexpr std::uint64_t kBoundsSlots = 32;
    struct Bounds {
        std::atomic<SampleTime> start{0};
        std::atomic<SampleTime> end{0};
        std::atomic<std::uint64_t> generation{0};
    };
    Bounds bounds_[kBoundsSlots];
    std::atomic<std::uint64_t> boundsGeneration_{0};
};

}  // namespace qtr::ca
