#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"

#include <algorithm>
#include <cerrno>

#include <pthread.h>

#include <QUuid>
#include <fmt/format.h>

#include "QTRAudio2/Buffers/ABLPoolItemUtils.h"
#include "QTRAudio2/Buffers/SampleBufferExtensions.h"
#include "QTRAudio2/CoreAudio/AudioUnits/QTRAudioUtils.h"
#include "QTRShared2/LoggingBridge/Logger.h"

namespace qtr {

// ---- ABLPoolItem ----------------------------------------------------------------------

ABLPoolItem::ABLPoolItem(AVAudioPCMBufferPtr audio, bool isSilence)
    : id_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()),
      audio_(std::move(audio)), isSilence_(isSilence) {}

std::shared_ptr<ABLPoolItem> ABLPoolItem::make(const AVAudioFormat& format, std::uint32_t frameCapacity, bool isSilence) {
    auto audio = AVAudioPCMBuffer::make(format, frameCapacity);
    if (!audio) return nullptr;
    audio->setFrameLength(audio->frameCapacity());
    if (isSilence) ABLPoolItem_Utils::clearAudioBuffers(audio->mutableAudioBufferList());
    return std::shared_ptr<ABLPoolItem>(new ABLPoolItem(std::move(audio), isSilence));
}

ABLPoolItem::~ABLPoolItem() {
    QTR_LOG_INFO(audioLogger(), "ABLPoolItem {} is being deallocated (inUse: {}, (isSilence: {})", id_,
                 inUse.load(std::memory_order_relaxed), isSilence_);
}

int ABLPoolItem::copyFromRealtime(const ca::AudioBufferList* buffer, const ca::AudioTimeStamp& timeStamp,
                                  std::uint32_t* details) {
    // Offer the whole capacity, copy, then shorten to what came in.
    audio_->setFrameLength(audio_->frameCapacity());
    const auto failure = ABLPoolItem_Utils::copyAudioBuffersRealtime(buffer, audio_->mutableAudioBufferList());
    if (failure.code != 0) {
        if (details) {
            details[0] = failure.index;
            details[1] = failure.source;
            details[2] = failure.dest;
        }
        return failure.code;
    }
    const std::uint32_t frames = buffer->numberBuffers ? buffer->buffers[0].dataByteSize >> 2 : 0;
    audio_->setFrameLength(std::min(frames, audio_->frameCapacity()));
    timeStamp_ = timeStamp;
    return 0;
}

bool ABLPoolItem::copyFrom(const ca::AudioBufferList* buffer, const ca::AudioTimeStamp& timeStamp, QTRError* error) {
    std::uint32_t details[3] = {};
    const int code = copyFromRealtime(buffer, timeStamp, details);
    if (code == 0) return true;
    if (error) *error = ABLPoolItem_Utils::errorFor({code, details[0], details[1], details[2]});
    return false;
}

// ---- ABLError -------------------------------------------------------------------------

std::string ABLError::description() const {
    switch (case_) {
    case noMoreBuffersInPool: return fmt::format("noMoreBuffersInPool(time: {})", time_.description());
    case couldNotFindBufferWithIDInPool: return "couldNotFindBufferWithIDInPool";
    case someOtherError: return fmt::format("someOtherError({})", error_.localizedDescription());
    case couldNotSendEmptyBufferAtOutOfBuffersEvent:
        return fmt::format("couldNotSendEmptyBufferAtOutOfBuffersEvent(time: {})", time_.description());
    }
    return "unknown";
}

// ---- SimpleABLBufferPool --------------------------------------------------------------

namespace {
int clampedPoolSize(int requested) {
    int size = std::max(requested, SimpleABLBufferPool::minimumABLPoolSize.load());
    return std::min(size, SimpleABLBufferPool::maximumABLPoolSize.load());
}
}  // namespace

SimpleABLBufferPool::SimpleABLBufferPool(int poolSize, bool sendEmptyBufferIfABLPoolIsFull)
    : poolSize_(clampedPoolSize(poolSize)), sendEmptyBufferIfABLPoolIsFull_(sendEmptyBufferIfABLPoolIsFull),
      slots_(kHandOverSlots) {
    pool_.reserve(static_cast<std::size_t>(poolSize_));
    sem_init(&wake_, 0, 0);
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "rivuzov.pool.q");
}

SimpleABLBufferPool::~SimpleABLBufferPool() {
    stopping_.store(true, std::memory_order_release);
    sem_post(&wake_);
    thread_.join();
    sem_destroy(&wake_);
}

std::uint32_t SimpleABLBufferPool::nextRandom1To100() {
    // xorshift32: no lock, no allocation.
    std::uint32_t x = randomState_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState_ = x;
    return 1 + x % 100;
}

void SimpleABLBufferPool::queueNextBuffer(const ca::AudioBufferList* audioBuffer, const ca::AudioTimeStamp& timeStamp,
                                          const AVAudioFormat& format) {
    const std::uint32_t frames =
        (audioBuffer && audioBuffer->numberBuffers > 0) ? audioBuffer->buffers[0].dataByteSize >> 2 : 0;
    Slot report;
    report.timeStamp = timeStamp;
    ensurePoolHasBuffersOfExpectedSize(audioBuffer, frames, format, report);
    if (frames == 0 || formatRefused_) {
        if (report.events) push(std::move(report));
        return;
    }

    std::shared_ptr<ABLPoolItem> entry = findNextBufferToUseAndMarkUsed(report);
    if (entry) {
        const int code = entry->copyFromRealtime(audioBuffer, timeStamp, report.copyDetails);
        if (code != 0) {
            entry->inUse.store(false, std::memory_order_release);
            report.events |= kCopyFailed;
            report.copyCode = code;
            push(std::move(report));
            return;
        }
        report.frames = entry->audio()->frameLength();
    } else {
        report.events |= kNoMoreBuffers;
        if (!sendEmptyBufferIfABLPoolIsFull_) {
            push(std::move(report));
            return;
        }
        if (!silenceInCaseOfError_) {
            report.events |= kNoSilence;
            push(std::move(report));
            return;
        }
        // The shared silence entry is never written again; this call's time stamp travels
        // in the slot, so silences queued back to back each keep their own time.
        entry = silenceInCaseOfError_;
        report.frames = entry->audio()->frameCapacity();
    }

    const bool silence = entry->isSilence();
    entry->inUse.store(true, std::memory_order_relaxed);
    report.item = entry;
    report.publish = true;
    if (!push(std::move(report))) {
        if (!silence) entry->inUse.store(false, std::memory_order_release);
        return;
    }
    buffersQueued_.fetch_add(1, std::memory_order_relaxed);
    if (silence) silenceQueued_.fetch_add(1, std::memory_order_relaxed);

    const std::uint64_t before = numberOfBuffersConsumed_.fetch_add(1, std::memory_order_relaxed);
    if (before % 100 == 0) {
        std::uint32_t inUse = 0;
        for (const auto& item : pool_)
            if (item->inUse.load(std::memory_order_acquire)) ++inUse;
        numberOfBuffersInUse_.store(inUse, std::memory_order_relaxed);
    }
}

void SimpleABLBufferPool::ensurePoolHasBuffersOfExpectedSize(const ca::AudioBufferList* list, std::uint32_t frames,
                                                             const AVAudioFormat& format, Slot& report) {
    if (!list || list->numberBuffers == 0) return;
    const std::uint32_t bytes = list->buffers[0].dataByteSize;
    // A refused shape stays refused (without a new report) for as long as it comes back.
    if (formatRefused_ && poolHasFormat_ && *poolHasFormat_ == format && frames >= refusedFrames_) return;
    if (poolHasFrameSize_.load(std::memory_order_relaxed) >= frames &&
        poolBytesSize_.load(std::memory_order_relaxed) >= bytes && poolHasFormat_ && *poolHasFormat_ == format)
        return;

    // Rebuild. Entries still being converted stay alive in their slots; the others are
    // handed to the pool thread with this report and end there.
    report.retired.swap(pool_);
    if (silenceInCaseOfError_) report.retired.push_back(std::move(silenceInCaseOfError_));
    silenceInCaseOfError_.reset();
    pool_.reserve(static_cast<std::size_t>(poolSize_));
    poolHasFrameSize_.store(frames, std::memory_order_relaxed);
    poolBytesSize_.store(bytes, std::memory_order_relaxed);
    poolHasFormat_ = format;
    formatRefused_ = false;
    report.events |= kResized;
    report.resizedFrames = frames;
    report.resizedBytes = bytes;
    report.format = format;
    if (frames == 0) return;  // nothing to hold yet; the first real buffer builds the entries

    // The pool holds deinterleaved 32-bit float only: its frame count is bytes / 4.
    if (format.isStandard()) {
        for (int i = 0; i < poolSize_; ++i) {
            auto item = ABLPoolItem::make(format, frames, false);
            if (!item) break;
            pool_.push_back(std::move(item));
        }
        if (static_cast<int>(pool_.size()) == poolSize_) silenceInCaseOfError_ = ABLPoolItem::make(format, frames, true);
    }
    if (!silenceInCaseOfError_) {
        // Nothing of this shape can be pooled: report once, then skip such buffers.
        for (auto& item : pool_) report.retired.push_back(std::move(item));
        pool_.clear();
        formatRefused_ = true;
        // Another format is refused at any size; a format we pool only from this size up.
        refusedFrames_ = format.isStandard() ? frames : 0;
        poolHasFrameSize_.store(0, std::memory_order_relaxed);
        poolBytesSize_.store(0, std::memory_order_relaxed);
        report.events |= kRefusedFormat;
    }
}

std::shared_ptr<ABLPoolItem> SimpleABLBufferPool::findNextBufferToUseAndMarkUsed(Slot& report) {
    const std::uint32_t percent = dropPercentage_.load(std::memory_order_relaxed);
    if (percent != 0 && nextRandom1To100() <= percent) {
        report.events |= kDropped;
        report.dropPercent = percent;
        return nullptr;
    }
    const int count = static_cast<int>(pool_.size());
    if (count == 0) return nullptr;
    for (int i = 0; i < count; ++i) {
        const int index = (lastUsed_ + i) % count;
        auto& item = pool_[static_cast<std::size_t>(index)];
        // Acquire: the pool thread's reads of this entry finished before it was released.
        if (!item->inUse.load(std::memory_order_acquire)) {
            lastUsed_ = index;
            item->inUse.store(true, std::memory_order_relaxed);
            return item;
        }
    }
    return nullptr;
}

bool SimpleABLBufferPool::push(Slot&& slot) {
    const std::uint64_t write = writeIndex_.load(std::memory_order_relaxed);
    const std::uint64_t read = readIndex_.load(std::memory_order_acquire);
    if (write - read >= slots_.size()) {
        overflows_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    slots_[write % slots_.size()] = std::move(slot);
    writeIndex_.store(write + 1, std::memory_order_release);
    sem_post(&wake_);
    return true;
}

void SimpleABLBufferPool::run() {
    for (;;) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) {
        }
        std::uint64_t read = readIndex_.load(std::memory_order_relaxed);
        while (read < writeIndex_.load(std::memory_order_acquire)) {
            Slot& slot = slots_[read % slots_.size()];
            handle(slot);
            slot = Slot{};  // entries and retired buffers end here, not on the I/O thread
            readIndex_.store(++read, std::memory_order_release);
            {
                std::lock_guard lock(handledMutex_);
            }
            handled_.notify_all();
        }
        if (stopping_.load(std::memory_order_acquire) && read == writeIndex_.load(std::memory_order_acquire)) return;
    }
}

void SimpleABLBufferPool::handle(Slot& slot) {
    const auto time = AudioTimeStampTimes::toPresentationTime(slot.timeStamp);
    if (slot.events & kResized)
        QTR_LOG_INFO(audioLogger(), "Resizing the ABL buffer pool to {} buffers of {} frames, {} bytes, format: {}",
                     poolSize_, slot.resizedFrames, slot.resizedBytes,
                     slot.format ? slot.format->complexFormat() : std::string("none"));
    if (slot.events & kRefusedFormat) {
        const auto error = QTRError::make(
            "SimpleABLBufferPool", 1,
            fmt::format("Cannot make pool buffers of {} frames for format {} (32-bit float, deinterleaved only)",
                        slot.resizedFrames, slot.format ? slot.format->complexFormat() : std::string("none")));
        QTR_LOG_ERROR(audioLogger(), "Failed to copy audio buffer to pool: {}", error.localizedDescription());
        errors_.send(ABLError::other(error));
    }
    if (slot.events & kDropped)
        QTR_LOG_INFO(audioLogger(), "Dropping frame, as per test setting of {}%", slot.dropPercent);
    if (slot.events & kCopyFailed) {
        const auto error = ABLPoolItem_Utils::errorFor(
            {slot.copyCode, slot.copyDetails[0], slot.copyDetails[1], slot.copyDetails[2]});
        errors_.send(ABLError::other(error));
        QTR_LOG_ERROR(audioLogger(), "Failed to copy audio buffer to pool: {}", error.localizedDescription());
    }
    if (slot.events & kNoMoreBuffers) errors_.send(ABLError::noMoreBuffers(time));
    if (slot.events & kNoSilence) errors_.send(ABLError::noSilence(time));
    if (!slot.publish || !slot.item) return;

    std::optional<platform::AudioSampleBuffer> sample;
    try {
        const auto& audio = *slot.item->audio();
        // The entry's list offers its frame length; a silence entry always its capacity.
        sample = SampleBufferExtensions::createAndCopyFromAudioBufferList(audio.format(), slot.timeStamp, audio);
    } catch (const std::exception& e) {
        errors_.send(ABLError::other(QTRError::make("CMSampleBufferCreateErrors", 0, e.what())));
        QTR_LOG_ERROR(audioLogger(), "Failed to create CMSampleBuffer from ABL: {}", e.what());
    }
    slot.item->inUse.store(false, std::memory_order_release);
    if (sample) sampleBuffers_.send(*sample);
}

void SimpleABLBufferPool::waitUntilPublished() {
    const std::uint64_t target = writeIndex_.load(std::memory_order_acquire);
    std::unique_lock lock(handledMutex_);
    handled_.wait(lock, [&] { return readIndex_.load(std::memory_order_acquire) >= target; });
}


rx::Publisher<platform::AudioSampleBuffer> SimpleABLBufferPool::sampleBufferPublisher() const {
    auto inner = sampleBuffers_.publisher();
    auto takers = takers_;
    return rx::Publisher<platform::AudioSampleBuffer>([inner, takers](rx::Observer<platform::AudioSampleBuffer> o) {
        auto subscription = std::make_shared<rx::Cancellable>(inner.subscribe(std::move(o)));
        takers->change(+1);
        auto counted = std::make_shared<std::atomic<bool>>(true);
        return rx::Cancellable([subscription, takers, counted] {
            subscription->cancel();
            if (counted->exchange(false)) takers->change(-1);
        });
    });
}

}  // namespace qtr
