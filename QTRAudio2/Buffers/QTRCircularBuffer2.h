// A managed audio ring between one producer and one consumer thread. The producer
// stores at its own running frame number; the consumer reads one "dequeue latency"
// behind it and is repositioned when it falls a whole ring behind or overtakes the
// producer. Every counter and position is an atomic: both sides and any observer read
// them without locks, and neither store nor fetch allocates, locks or logs in steady state.
// Statistics follow the same rule: the two paths only record values in atomics, and
// postStatistics() (every 250 ms on the global queue while statistics are on, or on
// request) hands them to the statistics store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Audio/AudioDevice/BufferHelpers.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2CoreAudio/AudioTypes.h"
#include "QTRAudio2/Mixing/Statistics/MeasurementOverTime.h"
#include "QTRShared2CoreAudio/CARingBuffer.h"

namespace qtr {

class QTRTimer2;

enum QTRCircularBuffer2Errors : std::int32_t {
    kCircularNoList = -1,         // no destination list (fetch), or no ring (sample store)
    kCircularNoRing = -2,         // no ring (fetch)
    kCircularChannelMismatch = -3,
    kCircularBadDequeueNumber = -4,
    kCircularNoSampleList = -5,
    kCircularTooMuch = -6,        // the ring refused the store as too much
    kCircularCollision = -7,      // reader/writer collision
    kCircularOtherRingError = -8,
};

QTR_AUDIO2_EXPORT extern const char* const kqtrAudioRingLatency;  // "qtrAudioRingLatency"

// A fixed-window average that any number of threads add to without locks. The reading
// may mix samples of two adjacent windows while writers race, which observers accept.
class QTR_AUDIO2_EXPORT LockFreeMovingAverage {
public:
    explicit LockFreeMovingAverage(std::uint32_t window);
    void addSample(double value);
    void clear();
    double average() const;
    bool isFull() const;

private:
    std::uint32_t window_;
    std::unique_ptr<std::atomic<double>[]> samples_;
    std::atomic<std::uint64_t> count_{0};
};

class QTR_AUDIO2_EXPORT QTRCircularBuffer2 {
public:
    // `format` must be 32-bit float, non-interleaved (4 bytes a frame), with 1..256 channels; anything else
    // leaves the buffer without a ring (stores and fetches then answer their no-ring codes).
    QTRCircularBuffer2(const ca::AudioStreamDescription& format, std::uint32_t sizeInFrames,
                       std::string name = "<unknown>", std::uint32_t dequeueLatency = 1024,
                       std::uint32_t maWindowSize = 50, bool statistics = false);
    ~QTRCircularBuffer2();
    QTRCircularBuffer2(const QTRCircularBuffer2&) = delete;
    QTRCircularBuffer2& operator=(const QTRCircularBuffer2&) = delete;

    using BufferFunction = void (*)(void* context, const ca::AudioBufferList* list);

    std::int32_t storeSamples(const ca::AudioBufferList* list, std::uint32_t numberOfFrames,
                              BufferFunction function = nullptr, void* context = nullptr);
    // Stores a media sample of interleaved float audio (any sample type with `interleaved`
    // and `channels`). Its channels are spread into a scratch list of one buffer per
    // channel, which grows only when a larger sample arrives. Answers 0, kCircularNoList
    // (no ring), kCircularNoSampleList (no audio, partial frames or a channel count other
    // than the ring's; nothing stored, the write position stays) or a store code.
    template <InterleavedAudioSample Sample>
    std::int32_t storeSamples(const Sample& sample, BufferFunction function = nullptr, void* context = nullptr) {
        return storeInterleavedSamples(sample.interleaved.data(), sample.interleaved.size(),
                                       static_cast<long>(sample.channels), function, context);
    }
    std::int32_t storeInterleavedSamples(const float* samples, std::size_t sampleCount, long channels,
                                         BufferFunction function = nullptr, void* context = nullptr);
    // The same for a planar sample (the media layer's audio sample): its planes are copied
    // into the scratch list.
    // A sample with a valid presentation time (host nanoseconds) is a timed store: its
    // time is when its first frame was captured.
    template <PlanarAudioSample Sample>
    std::int32_t storeSamples(const Sample& sample, BufferFunction function = nullptr, void* context = nullptr) {
        const float* planes[256] = {};
        const int channels = sample.channels();
        for (int c = 0; c < channels && c < 256; ++c) planes[c] = sample.channelData(c);
        std::uint64_t captured = 0;
        if constexpr (requires { sample.presentationTime().nanoseconds(); }) {
            const auto time = sample.presentationTime();
            if (time.isValid() && time.nanoseconds() > 0) captured = static_cast<std::uint64_t>(time.nanoseconds());
        }
        return storePlanarSamples(planes, channels, sample.frameCount(), function, context, captured);
    }
    std::int32_t storePlanarSamples(const float* const* planes, long channels, std::int64_t frames,
                                    BufferFunction function = nullptr, void* context = nullptr,
                                    std::uint64_t capturedHostTimeNs = 0);
    // The same for sound captured by a device: `hostTimeNs` is the host time its first
    // frame entered the device (0: unknown). The ring keeps the latest such pair, so the
    // reader can tell when the frames it reads were captured (hostTimeOfReadPosition).
    std::int32_t storeSamplesCapturedAt(const ca::AudioBufferList* list, std::uint32_t numberOfFrames,
                                        std::uint64_t hostTimeNs);
    std::int32_t fetchSamples(ca::AudioBufferList* list, std::uint32_t frameCount);
    // The same by a reader that says when it reads (host ns; 0: unknown), which a ring of a
    // block writer (setWriterBlockFrames) times its distance by.
    std::int32_t fetchSamples(ca::AudioBufferList* list, std::uint32_t frameCount, std::uint64_t readerHostTimeNs);
    // When the next frame the reader will fetch was captured, on the host clock (ns),
    // counted from the latest timed store at the ring's rate (a reader that has not begun:
    // the frame it will begin at, one latency behind the writer); 0 when no store was
    // timed since the last reset. The reader's thread (or while nobody fetches).
    std::uint64_t hostTimeOfReadPosition() const;
    std::int32_t resetDequeue();
    void reset();
    void reset(const char* file, int line, const char* selector, const std::string& reason);

    // Not below 768 frames, and not above what the ring can hold behind its writer (its
    // capacity less 1024 frames, or half of it): a larger value is clamped with a warning.
    // Set-up only (it logs and resets the reader).
    void setDequeueLatency(std::uint64_t frames);
    static double latencyMultiplier();
    // otherBufferPlusSafety + safety offset + buffer frame size, scaled by latencyMultiplier().
    bool computeDequeueLatency(std::uint32_t deviceSafetyOffset, std::uint32_t deviceBufferFrames,
                               std::uint32_t otherBufferPlusSafety);
    // The same with the device's own safety offset and buffer size; false with the error
    // "No audio device given, cannot compute new latency" without a device.
    bool computeDequeueLatencyFor(const AudioDevicePtr& device, std::uint32_t otherBufferPlusSafety, QTRError* error);

    // The writer hands over its sound in blocks of up to `frames` frames at once (a device
    // that delivers a second of sound in one go), each stamped with its capture time. The
    // frame distance then jumps by a block at every delivery and falls back until the next;
    // its first block after a reset is stored one latency into the ring (silence before it)
    // and the reader begins once half a block more is in, so that block is read whole;
    // the distance the rate control follows (pointerDistanceMA) is taken on the capture
    // time line instead: the frames captured up to the reader's time less those read, less
    // what was captured but not yet delivered when the reader was last positioned. It moves
    // only when the two clocks drift apart. 0 (the default): the frame distance. Set-up only.
    void setWriterBlockFrames(std::uint32_t frames) { writerBlockFrames_.store(frames); }
    std::uint32_t writerBlockFrames() const { return writerBlockFrames_.load(); }

    // A ring for the sound of a capture device, read `otherBufferPlusSafety` frames of the
    // reader's own pull after the device's safety offset and buffer (computeDequeueLatency).
    // A device that follows its reader's buffer, or whose blocks fit the standard ring's
    // latency, gets the standard ring of `standardFrames` frames; one whose sound comes in
    // larger blocks (AudioDevice::inputDeliveryFrames) is read that much later, from a ring
    // with room for that latency, one more whole block and `standardFrames`, as a block
    // writer. Nothing (and the error) without a device.
    static std::unique_ptr<QTRCircularBuffer2> makeForCaptureDevice(const ca::AudioStreamDescription& format,
                                                                    const AudioDevicePtr& device,
                                                                    std::uint32_t otherBufferPlusSafety,
                                                                    std::uint32_t standardFrames,
                                                                    const std::string& name, QTRError* error);
    // The largest latency a capture ring takes (8 s at the format's rate).
    static constexpr double kLongestCaptureLatencySeconds = 8.0;

    // Statistics: "AQ: <name>" (the pointer distance at the latest fetch), "AE: Lag <name>"
    // and "AE: Fast <name>" (the distance at the latest repositioning of that kind). Each
    // is posted once per new value.
    bool statistics() const { return statistics_.load(); }
    void setStatistics(bool on);
    void postStatistics();
    static constexpr float kStatisticsInterval = 0.25f;

    static void clear(ca::AudioBufferList* list);
    static float computeAveragePower(const ca::AudioBufferList* list);
    static std::int32_t translateCARingErrorToOurError(int ringError);

    const std::string& name() const { return name_; }
    bool hasRing() const { return ring_ != nullptr; }
    std::int64_t capacityInFrames() const { return ring_ ? ring_->capacityFrames() : 0; }
    std::int64_t pointerDistance() const { return lastStoredFrameNumber_.load() - managedDequeueFrameNumber_.load(); }
    std::int64_t numberOfFramesInBuffer() const;
    std::int64_t numberOfFramesInBufferMA() const { return static_cast<std::int64_t>(framesInBufferAverage_.average()); }
    std::int64_t pointerDistanceMA() const { return static_cast<std::int64_t>(pointerDistanceAverage_.average()); }
    bool pointerDistanceMAIsFull() const { return pointerDistanceAverage_.isFull(); }
    std::uint64_t dequeueLatency() const { return dequeueLatencyInFrames_.load(); }

    std::int64_t lastStoredFrameNumber() const { return lastStoredFrameNumber_.load(); }
    std::int64_t managedDequeueFrameNumber() const { return managedDequeueFrameNumber_.load(); }
    std::uint64_t storeCount() const { return storeCount_.load(); }
    std::uint64_t fetchCount() const { return fetchCount_.load(); }
    std::uint64_t failedStores() const { return failedStores_.load(); }
    std::uint64_t failedFetches() const { return failedFetches_.load(); }
    std::int64_t numberOfAutomaticResetsLagging() const { return resetsLagging_.load(); }
    std::int64_t numberOfAutomaticResetsTooFast() const { return resetsTooFast_.load(); }
    // Fetches answered with silence because the writer stored nothing since the reader last
    // caught up with it (rather than replaying the last latency's frames again).
    std::int64_t stalledWriterFetches() const { return stalledWriterFetches_.load(); }
    std::int64_t numberOfAutomaticResetsBadDequeueNum() const { return resetsBadDequeueNum_.load(); }
    std::uint64_t storedFrames() const { return storedFrames_.load(); }
    std::uint64_t fetchedFrames() const { return fetchedFrames_.load(); }
    // Rates over the last second: stores, fetches, frames fetched (the stored-frames measure
    // receives no values).
    const MeasurementOverTime& storesPerSecond() const { return storesPerSecond_; }
    const MeasurementOverTime& fetchesPerSecond() const { return fetchesPerSecond_; }
    const MeasurementOverTime& fetchedFramesPerSecond() const { return fetchedFramesPerSecond_; }
    const MeasurementOverTime& storedFramesPerSecond() const { return storedFramesPerSecond_; }
    // Bytes of the scratch list of sample stores (list and samples); 0 before the first.
    std::size_t internalABLSize() const { return internalABLSize_; }

private:
    std::int32_t finishFetch(std::int32_t result, std::uint64_t readerHostTimeNs);
    // The distance the moving average takes (see setWriterBlockFrames). The reader's thread.
    double distanceForAverage(std::uint64_t readerHostTimeNs);
    // Producer side: places a block writer's first store after a reset (see fetchSamples).
    void leadInBlockWriter();
    // Publishes the time of the store about to be made (producer side).
    void noteCaptureTime(std::uint64_t hostTimeNs);
    ca::AudioBufferList* allocateABLForSample(std::uint32_t channels, std::uint32_t frames);

    std::string name_;
    std::string logName_;
    std::atomic<bool> statistics_;
    ca::AudioStreamDescription format_;
    std::uint32_t channels_ = 0;
    std::unique_ptr<ca::CARingBuffer> ring_;

    std::atomic<std::uint64_t> dequeueLatencyInFrames_;
    std::atomic<std::uint64_t> fetchCount_{0}, storeCount_{0}, failedFetches_{0}, failedStores_{0};
    std::atomic<std::uint64_t> storedFrames_{0}, fetchedFrames_{0};
    std::atomic<std::int64_t> resetsLagging_{0}, resetsTooFast_{0}, resetsBadDequeueNum_{0};
    std::atomic<std::int64_t> stalledWriterFetches_{0};
    std::int64_t storedAtLastTooFastReset_ = -1;  // the reader's own
    std::atomic<std::int64_t> lastStoredFrameNumber_{0};
    std::atomic<std::int64_t> managedDequeueFrameNumber_{0};
    MeasurementOverTime storesPerSecond_, fetchesPerSecond_, fetchedFramesPerSecond_, storedFramesPerSecond_;
    LockFreeMovingAverage framesInBufferAverage_;
    LockFreeMovingAverage pointerDistanceAverage_;

    // The latest timed store: its first frame's number and host time, published by the
    // producer under a sequence count (odd while it writes) so the reader takes a
    // consistent pair without a lock.
    std::atomic<std::uint64_t> anchorSequence_{0};
    std::atomic<std::int64_t> anchorFrame_{0};
    std::atomic<std::uint64_t> anchorHostNs_{0};
    struct Anchor {
        std::int64_t frame;
        std::uint64_t hostNs;  // 0: no timed store since the last reset
    };
    // The anchor as one consistent pair; none when the producer kept writing it.
    std::optional<Anchor> readAnchor() const;

    // Block writers: the reader's baseline of the timed distance, taken again after each
    // repositioning (rebase_).
    std::atomic<std::uint32_t> writerBlockFrames_{0};
    std::atomic<bool> rebase_{true};
    double timedBaseline_ = 0;  // the reader's own

    // Producer side only.
    std::unique_ptr<std::byte[]> internalABL_;
    std::size_t internalABLSize_ = 0;

    // Recorded on the fetch path, posted by postStatistics().
    std::atomic<std::int64_t> statFetchDistance_{0}, statLagDistance_{0}, statFastDistance_{0};
    std::atomic<std::uint64_t> statFetches_{0};
    std::atomic<std::uint64_t> postedFetches_{0};
    std::atomic<std::int64_t> postedLagging_{0}, postedTooFast_{0};

    std::mutex statisticsTimerMutex_;
    // Last: destroyed first, so no posting runs while the rest goes away.
    std::unique_ptr<QTRTimer2> statisticsTimer_;
};

}  // namespace qtr
