// The hand-over from the real-time audio side to the movie writer: every mixed
// stream-output buffer is copied on the I/O thread into one of a fixed number of
// pre-allocated entries, then turned into a timed sample buffer and published on the
// pool's own thread ("com.rivuzov.pool.q").
//
//   SimpleABLBufferPool pool(150, /*sendEmptyBufferIfABLPoolIsFull*/ true);
//   auto a = pool.sampleBufferPublisher().sink([&](const platform::AudioSampleBuffer& s) { writer.append(s); });
//   auto b = pool.errors().sink([](const ABLError& e) { log(e.description()); });
//   // on the output I/O thread, once per render:
//   pool.queueNextBuffer(list, timeStamp, mixerOutputFormat);
//
// Threads:
// - queueNextBuffer() is called from ONE real-time thread at a time (the output I/O
//   thread). In steady state it takes no lock, allocates nothing, logs nothing and makes
//   no system call but a semaphore post: it copies into a free entry and writes a slot of
//   a pre-allocated single-producer/single-consumer ring. It allocates only when it must
//   (re)build the entries: the first buffer, another format, a larger buffer.
//   poolHasFormat() and the pool's entries belong to that thread.
// - The pool thread ("com.rivuzov.pool.q") takes the slots in order, makes the sample
//   buffers, clears the entries' in-use flags, and delivers everything: sample buffers on
//   sampleBufferPublisher(), error events on errors(), and the log lines (resizing,
//   copy failures, test drops). Subscribers therefore run on the pool thread, one buffer
//   at a time, in the order the buffers were queued; a subscriber that blocks holds up
//   the pool (entries then run out and silence is sent in their place).
// - Everything else (counters, settings, subscribing, waitUntilPublished) may be called
//   from any thread. Destroying the pool publishes what was queued, then stops the thread;
//   it must not run while queueNextBuffer() does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <semaphore.h>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2CoreAudio/AudioTypes.h"
#include "platform/media/SampleBuffer.h"

namespace qtr {

// One entry of the pool: a PCM buffer of the pool's format and frame size.
class QTR_AUDIO2_EXPORT ABLPoolItem {
public:
    // Nothing when the platform cannot make such a buffer (not linear PCM, 0 or too many
    // frames). The frame length starts at the capacity; a silence entry is all zeros.
    static std::shared_ptr<ABLPoolItem> make(const AVAudioFormat& format, std::uint32_t frameCapacity, bool isSilence);
    ~ABLPoolItem();  // logs "ABLPoolItem <UUID> is being deallocated (inUse: .., (isSilence: ..)"
    ABLPoolItem(const ABLPoolItem&) = delete;
    ABLPoolItem& operator=(const ABLPoolItem&) = delete;

    const std::string& id() const { return id_; }  // uppercase UUID
    const AVAudioPCMBufferPtr& audio() const { return audio_; }
    const ca::AudioTimeStamp& timeStamp() const { return timeStamp_; }
    bool isSilence() const { return isSilence_; }
    // Set when handed out, cleared (release) once its sample buffer has been made; read
    // with acquire before the entry is written again.
    std::atomic<bool> inUse{false};

    // Copies the list and its time stamp in; the frame length becomes the list's frame
    // count. On a refusal the time stamp stays and the error is the copy utility's.
    bool copyFrom(const ca::AudioBufferList* buffer, const ca::AudioTimeStamp& timeStamp, QTRError* error);
    // The same without making an error object (real-time safe); code 0 on success.
    int copyFromRealtime(const ca::AudioBufferList* buffer, const ca::AudioTimeStamp& timeStamp,
                         std::uint32_t* failureDetails /* 3 values: index, source, dest */);

private:
    ABLPoolItem(AVAudioPCMBufferPtr audio, bool isSilence);
    std::string id_;
    AVAudioPCMBufferPtr audio_;
    ca::AudioTimeStamp timeStamp_{};
    bool isSilence_;
};

// What the pool reports on errors().
class QTR_AUDIO2_EXPORT ABLError {
public:
    enum Case : int {
        noMoreBuffersInPool,                          // time: no entry was free for that buffer
        couldNotFindBufferWithIDInPool,               // declared, never sent
        someOtherError,                               // a copy or a sample-buffer creation failed
        couldNotSendEmptyBufferAtOutOfBuffersEvent,   // time: out of entries and no silence entry
    };
    static ABLError noMoreBuffers(platform::MediaTime time) { return {noMoreBuffersInPool, time, {}}; }
    static ABLError noSilence(platform::MediaTime time) { return {couldNotSendEmptyBufferAtOutOfBuffersEvent, time, {}}; }
    static ABLError other(QTRError error) { return {someOtherError, platform::MediaTime::invalid(), std::move(error)}; }

    Case errorCase() const { return case_; }
    platform::MediaTime time() const { return time_; }
    const QTRError& error() const { return error_; }
    std::string description() const;

private:
    ABLError(Case c, platform::MediaTime t, QTRError e) : case_(c), time_(t), error_(std::move(e)) {}
    Case case_;
    platform::MediaTime time_;
    QTRError error_;
};

class QTR_AUDIO2_EXPORT SimpleABLBufferPool {
public:
    // Class-wide limits; a constructor clamps its size to them as they stand then.
    static inline std::atomic<int> minimumABLPoolSize{10};
    static inline std::atomic<int> maximumABLPoolSize{500};
    static inline std::atomic<int> defaultABLPoolSize{150};

    SimpleABLBufferPool(int poolSize, bool sendEmptyBufferIfABLPoolIsFull);
    ~SimpleABLBufferPool();
    SimpleABLBufferPool(const SimpleABLBufferPool&) = delete;
    SimpleABLBufferPool& operator=(const SimpleABLBufferPool&) = delete;

    // I/O thread. The list is deinterleaved 32-bit float (frames = byte size of the first
    // buffer / 4); `format` is its format. Failures are reported on errors(), never thrown.
    void queueNextBuffer(const ca::AudioBufferList* audioBuffer, const ca::AudioTimeStamp& timeStamp,
                         const AVAudioFormat& format);

    // Sample buffers, delivered on the pool thread in queue order; never completes. Each
    // subscription counts as a taker while it lasts.
    rx::Publisher<platform::AudioSampleBuffer> sampleBufferPublisher() const;
    // How many subscriptions take the sample buffers: the count now, then every change (on
    // the thread that subscribed or cancelled).
    rx::Publisher<std::size_t> takers() const { return takers_->count.publisher(); }
    std::size_t takerCount() const { return takers_->count.value(); }
    rx::Publisher<ABLError> errors() const { return errors_.publisher(); }

    int poolSize() const { return poolSize_; }
    bool sendEmptyBufferIfABLPoolIsFull() const { return sendEmptyBufferIfABLPoolIsFull_; }
    bool useDispatchDirectly() const { return true; }
    std::uint32_t poolBytesSize() const { return poolBytesSize_.load(std::memory_order_relaxed); }
    std::uint32_t poolHasFrameSize() const { return poolHasFrameSize_.load(std::memory_order_relaxed); }
    // The I/O thread's view: read it there, or while no buffer is being queued.
    const std::optional<AVAudioFormat>& poolHasFormat() const { return poolHasFormat_; }
    // Entries in use, sampled at the 1st, 101st, 201st ... queued buffer.
    std::uint32_t numberOfBuffersInUse() const { return numberOfBuffersInUse_.load(std::memory_order_relaxed); }
    std::uint32_t testingPercentageOffFramesToDrop0To100() const { return dropPercentage_.load(std::memory_order_relaxed); }
    void setTestingPercentageOffFramesToDrop0To100(std::uint32_t percent) {
        dropPercentage_.store(percent > 100 ? 100 : percent, std::memory_order_relaxed);
    }

    // Diagnostics: buffers queued so far, how many of them were silence, and reports lost
    // because the hand-over ring was full (a consumer stalled for longer than it holds).
    std::uint64_t buffersQueued() const { return buffersQueued_.load(std::memory_order_relaxed); }
    std::uint64_t silenceBuffersQueued() const { return silenceQueued_.load(std::memory_order_relaxed); }
    std::uint64_t handOverOverflows() const { return overflows_.load(std::memory_order_relaxed); }

    // Blocks until everything queued before the call has been delivered. Not from the
    // pool thread (a subscriber) and not from the I/O thread.
    void waitUntilPublished();

    // Slots in the hand-over ring: about 44 s of 512-frame buffers at 48 kHz.
    static constexpr std::size_t kHandOverSlots = 4096;

private:
    // What the I/O thread hands the pool thread: an entry to publish and/or events.
    struct Slot {
        std::shared_ptr<ABLPoolItem> item;  // null: events only
        ca::AudioTimeStamp timeStamp{};
        std::uint32_t frames = 0;           // frames to publish from the entry
        std::uint32_t events = 0;           // Event bits
        std::int32_t copyCode = 0;
        std::uint32_t copyDetails[3] = {};
        std::uint32_t resizedFrames = 0, resizedBytes = 0;
        std::uint32_t dropPercent = 0;
        std::optional<AVAudioFormat> format;             // of a rebuild
        std::vector<std::shared_ptr<ABLPoolItem>> retired;  // entries a rebuild replaced
        bool publish = false;
    };
    enum Event : std::uint32_t {
        kNoMoreBuffers = 1, kNoSilence = 2, kCopyFailed = 4, kDropped = 8, kResized = 16, kRefusedFormat = 32,
    };

    void ensurePoolHasBuffersOfExpectedSize(const ca::AudioBufferList* list, std::uint32_t frames,
                                            const AVAudioFormat& format, Slot& report);
    std::shared_ptr<ABLPoolItem> findNextBufferToUseAndMarkUsed(Slot& report);
    bool push(Slot&& slot);
    void run();
    void handle(Slot& slot);
    std::uint32_t nextRandom1To100();

    const int poolSize_;
    const bool sendEmptyBufferIfABLPoolIsFull_;

    // I/O thread only.
    std::vector<std::shared_ptr<ABLPoolItem>> pool_;
    std::shared_ptr<ABLPoolItem> silenceInCaseOfError_;
    std::optional<AVAudioFormat> poolHasFormat_;
    bool formatRefused_ = false;
    std::uint32_t refusedFrames_ = 0;
    int lastUsed_ = 0;
    std::uint32_t randomState_ = 0x9E3779B9u;

    std::atomic<std::uint32_t> poolBytesSize_{0};
    std::atomic<std::uint32_t> poolHasFrameSize_{0};
    std::atomic<std::uint32_t> numberOfBuffersInUse_{0};
    std::atomic<std::uint64_t> numberOfBuffersConsumed_{0};
    std::atomic<std::uint32_t> dropPercentage_{0};
    std::atomic<std::uint64_t> buffersQueued_{0};
    std::atomic<std::uint64_t> silenceQueued_{0};
    std::atomic<std::uint64_t> overflows_{0};

    // The hand-over ring: written by the I/O thread, read by the pool thread.
    std::vector<Slot> slots_;
    std::atomic<std::uint64_t> writeIndex_{0};
    std::atomic<std::uint64_t> readIndex_{0};
    sem_t wake_;
    std::atomic<bool> stopping_{false};
    std::mutex handledMutex_;  // pool thread and waitUntilPublished() only
    std::condition_variable handled_;

    rx::PassthroughSubject<platform::AudioSampleBuffer> sampleBuffers_;
    // Shared with the subscriptions, which may outlive the pool.
    struct Takers {
        std::mutex mutex;
        std::size_t n = 0;
        rx::CurrentValueSubject<std::size_t> count{0};
        void change(int by) {
            std::lock_guard lock(mutex);
            n = static_cast<std::size_t>(static_cast<long long>(n) + by);
            count.send(n);
        }
    };
    std::shared_ptr<Takers> takers_ = std::make_shared<Takers>();
    rx::PassthroughSubject<ABLError> errors_;
    std::thread thread_;
};

}  // namespace qtr
