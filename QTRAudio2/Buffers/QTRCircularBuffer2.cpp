#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Timing/QTRTimer2.h"
#include "QTRShared2/Utils/Statistics.h"

namespace qtr {

const char* const kqtrAudioRingLatency = "qtrAudioRingLatency";

namespace {
LoggerPtr audioLog() {
    static const auto logger = Logging::loggerWithID("audio");
    return logger;
}
constexpr std::uint32_t kMaximumChannels = 256;
constexpr std::uint64_t kMinimumSetLatency = 768;

// Sample memory of the scratch list starts at this alignment after the list itself.
constexpr std::size_t kScratchAlignment = 16;
std::size_t scratchHeaderBytes(std::uint32_t channels) {
    return (ca::AudioBufferList::sizeFor(channels) + kScratchAlignment - 1) / kScratchAlignment * kScratchAlignment;
}
}  // namespace

LockFreeMovingAverage::LockFreeMovingAverage(std::uint32_t window)
    : window_(std::max<std::uint32_t>(window, 1)), samples_(new std::atomic<double>[window_]) {
    for (std::uint32_t i = 0; i < window_; ++i) samples_[i].store(0.0, std::memory_order_relaxed);
}

void LockFreeMovingAverage::addSample(double value) {
    const std::uint64_t slot = count_.fetch_add(1, std::memory_order_acq_rel);
    samples_[slot % window_].store(value, std::memory_order_release);
}

void LockFreeMovingAverage::clear() {
    count_.store(0, std::memory_order_release);
    for (std::uint32_t i = 0; i < window_; ++i) samples_[i].store(0.0, std::memory_order_relaxed);
}

double LockFreeMovingAverage::average() const {
    const std::uint64_t held = std::min<std::uint64_t>(count_.load(std::memory_order_acquire), window_);
    if (held == 0) return 0.0;
    double sum = 0;
    for (std::uint64_t i = 0; i < held; ++i) sum += samples_[i].load(std::memory_order_acquire);
    return sum / static_cast<double>(held);
}

bool LockFreeMovingAverage::isFull() const { return count_.load(std::memory_order_acquire) >= window_; }

QTRCircularBuffer2::QTRCircularBuffer2(const ca::AudioStreamDescription& format, std::uint32_t sizeInFrames,
                                       std::string name, std::uint32_t dequeueLatency, std::uint32_t maWindowSize,
                                       bool statistics)
    : name_(std::move(name)),
      logName_("[" + name_ + "]: "),
      statistics_(statistics),
      format_(format),
      channels_(format.channelsPerFrame),
      dequeueLatencyInFrames_(dequeueLatency),
      framesInBufferAverage_(maWindowSize),
      pointerDistanceAverage_(maWindowSize) {
    if (statistics) setStatistics(true);
    // The stored audio is one float buffer per channel; a format that is not that (or has
    // no or too many channels) gets no ring rather than a ring of the wrong shape.
    if (!format.isFloat32() || !format.isNonInterleaved() || format.bytesPerFrame != sizeof(float) || channels_ == 0 ||
        channels_ > kMaximumChannels || !(format.sampleRate > 0) || !std::isfinite(format.sampleRate)) {
        QTR_LOG_ERROR(audioLog(), "{} Cannot make a ring for a format of {} channels at {} Hz (flags 0x{:x})", logName_,
                      channels_, format.sampleRate, format.formatFlags);
        return;
    }
    const auto hundredMs = static_cast<std::uint64_t>(format.sampleRate / 10.0);
    const std::uint64_t wanted = static_cast<std::uint64_t>(sizeInFrames) + dequeueLatency;
    const std::uint64_t capacity = std::max(hundredMs, wanted);
    if (capacity > (1u << 30)) {
        QTR_LOG_ERROR(audioLog(), "{} Refusing a ring of {} frames", logName_, capacity);
        return;
    }
    ring_ = std::make_unique<ca::CARingBuffer>();
    ring_->Allocate(channels_, format.bytesPerFrame, static_cast<std::uint32_t>(capacity));
    QTR_LOG_INFO(audioLog(), "{} Allocating a buffer for format: {} ch {} Hz (100ms={}, requested+latency={}) with {} frames",
                 logName_, channels_, format.sampleRate, hundredMs, wanted, ring_->capacityFrames());
}

QTRCircularBuffer2::~QTRCircularBuffer2() {
    std::lock_guard lock(statisticsTimerMutex_);
    statisticsTimer_.reset();
}

std::int64_t QTRCircularBuffer2::numberOfFramesInBuffer() const {
    if (!ring_) return -1;
    if (lastStoredFrameNumber_.load() == 0) return 0;
    return std::min(capacityInFrames(), pointerDistance());
}

std::int32_t QTRCircularBuffer2::translateCARingErrorToOurError(int ringError) {
    switch (ringError) {
        case ca::CARingBuffer::kTooMuch: return kCircularTooMuch;
        case ca::CARingBuffer::kCPUOverload: return kCircularCollision;
        default: return kCircularOtherRingError;
    }
}

void QTRCircularBuffer2::leadInBlockWriter() {
    // A block writer's first block goes one latency into the ring, behind silence: the reader
    // can begin with that block (and read it whole) instead of waiting a latency for more.
    if (writerBlockFrames_.load(std::memory_order_relaxed) == 0 || lastStoredFrameNumber_.load(std::memory_order_relaxed) != 0)
        return;
    lastStoredFrameNumber_.store(static_cast<std::int64_t>(dequeueLatencyInFrames_.load()), std::memory_order_release);
}

std::int32_t QTRCircularBuffer2::storeSamples(const ca::AudioBufferList* list, std::uint32_t numberOfFrames,
                                              BufferFunction function, void* context) {
    leadInBlockWriter();
    storeCount_.fetch_add(1, std::memory_order_relaxed);
    storesPerSecond_.add(1);
    if (function) function(context, list);
    std::int32_t result = 0;
    if (!ring_) {
        failedStores_.fetch_add(1, std::memory_order_relaxed);
        result = kCircularOtherRingError;
    } else if (!list) {
        failedStores_.fetch_add(1, std::memory_order_relaxed);
        result = kCircularOtherRingError;
    } else {
        const int e = ring_->Store(list, numberOfFrames, lastStoredFrameNumber_.load(std::memory_order_relaxed));
        if (e != ca::CARingBuffer::kOK) {
            failedStores_.fetch_add(1, std::memory_order_relaxed);
            result = translateCARingErrorToOurError(e);
        } else {
            storedFrames_.fetch_add(numberOfFrames, std::memory_order_relaxed);
        }
    }
    // The write position follows the producer's timeline even when a store failed.
    lastStoredFrameNumber_.fetch_add(numberOfFrames, std::memory_order_acq_rel);
    framesInBufferAverage_.addSample(static_cast<double>(numberOfFramesInBuffer()));
    return result;
}

void QTRCircularBuffer2::noteCaptureTime(std::uint64_t hostTimeNs) {
    if (hostTimeNs == 0) return;
    const std::uint64_t sequence = anchorSequence_.load(std::memory_order_relaxed);
    anchorSequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    anchorFrame_.store(lastStoredFrameNumber_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    anchorHostNs_.store(hostTimeNs, std::memory_order_relaxed);
    anchorSequence_.store(sequence + 2, std::memory_order_release);
}

std::int32_t QTRCircularBuffer2::storeSamplesCapturedAt(const ca::AudioBufferList* list, std::uint32_t numberOfFrames,
                                                        std::uint64_t hostTimeNs) {
    leadInBlockWriter();
    noteCaptureTime(hostTimeNs);
    return storeSamples(list, numberOfFrames);
}

std::uint64_t QTRCircularBuffer2::hostTimeOfReadPosition() const {
    const double rate = format_.sampleRate;
    if (!(rate > 0)) return 0;
    const auto anchor = readAnchor();
    if (!anchor || anchor->hostNs == 0) return 0;
    // A reader that has not begun will begin one latency behind the writer.
    std::int64_t reading = managedDequeueFrameNumber_.load();
    if (reading == 0)
        reading = lastStoredFrameNumber_.load() - static_cast<std::int64_t>(dequeueLatencyInFrames_.load());
    const double offset = static_cast<double>(reading - anchor->frame) * 1e9 / rate;
    const double time = static_cast<double>(anchor->hostNs) + offset;
    return time > 0 ? static_cast<std::uint64_t>(time) : 0;
}

ca::AudioBufferList* QTRCircularBuffer2::allocateABLForSample(std::uint32_t channels, std::uint32_t frames) {
    const std::size_t header = scratchHeaderBytes(channels);
    const std::size_t size = header + static_cast<std::size_t>(channels) * frames * sizeof(float);
    if (size > internalABLSize_) {
        // The only allocation of the sample path: a larger sample than any before.
        QTR_LOG_INFO(audioLog(), "{} Reallocating ABL to size: {}", logName_, size);
        internalABL_.reset(new (std::nothrow) std::byte[size]);
        internalABLSize_ = internalABL_ ? size : 0;
        if (!internalABL_) return nullptr;
    }
    std::memset(internalABL_.get(), 0, header);
    auto* list = reinterpret_cast<ca::AudioBufferList*>(internalABL_.get());
    list->numberBuffers = channels;
    auto* samples = reinterpret_cast<float*>(internalABL_.get() + header);
    for (std::uint32_t c = 0; c < channels; ++c) {
        list->buffers[c].numberChannels = 1;
        list->buffers[c].dataByteSize = frames * static_cast<std::uint32_t>(sizeof(float));
        list->buffers[c].data = samples + static_cast<std::size_t>(c) * frames;
    }
    return list;
}

std::int32_t QTRCircularBuffer2::storeInterleavedSamples(const float* samples, std::size_t sampleCount, long channels,
                                                         BufferFunction function, void* context) {
    // -1 is the sample store's no-ring answer; -2 belongs to the fetch.
    if (!ring_) return kCircularNoList;
    // Only a sample in the ring's own shape can be stored: the ring holds exactly its
    // channels, and a partial frame or an overlong sample has no frame count.
    const bool usable = samples && channels > 0 && static_cast<std::uint64_t>(channels) == channels_ &&
                        sampleCount % static_cast<std::size_t>(channels) == 0 &&
                        sampleCount / static_cast<std::size_t>(channels) <= UINT32_MAX / sizeof(float);
    ca::AudioBufferList* list = nullptr;
    std::uint32_t frames = 0;
    if (usable) {
        frames = static_cast<std::uint32_t>(sampleCount / static_cast<std::size_t>(channels));
        list = allocateABLForSample(channels_, frames);
    }
    if (!list) {
        failedStores_.fetch_add(1, std::memory_order_relaxed);
        return kCircularNoSampleList;
    }
    for (std::uint32_t c = 0; c < channels_; ++c) {
        auto* out = static_cast<float*>(list->buffers[c].data);
        for (std::uint32_t f = 0; f < frames; ++f) out[f] = samples[static_cast<std::size_t>(f) * channels_ + c];
    }
    return storeSamples(list, frames, function, context);
}

std::int32_t QTRCircularBuffer2::storePlanarSamples(const float* const* planes, long channels, std::int64_t frames,
                                                    BufferFunction function, void* context,
                                                    std::uint64_t capturedHostTimeNs) {
    if (!ring_) return kCircularNoList;
    const bool usable = planes && channels > 0 && static_cast<std::uint64_t>(channels) == channels_ && frames > 0 &&
                        static_cast<std::uint64_t>(frames) <= UINT32_MAX / sizeof(float);
    ca::AudioBufferList* list = usable ? allocateABLForSample(channels_, static_cast<std::uint32_t>(frames)) : nullptr;
    for (std::uint32_t c = 0; list && c < channels_; ++c)
        if (!planes[c]) list = nullptr;
    if (!list) {
        failedStores_.fetch_add(1, std::memory_order_relaxed);
        return kCircularNoSampleList;
    }
    for (std::uint32_t c = 0; c < channels_; ++c)
        std::copy_n(planes[c], frames, static_cast<float*>(list->buffers[c].data));
    leadInBlockWriter();
    noteCaptureTime(capturedHostTimeNs);
    return storeSamples(list, static_cast<std::uint32_t>(frames), function, context);
}

std::int32_t QTRCircularBuffer2::resetDequeue() {
    pointerDistanceAverage_.clear();
    const std::int64_t position =
        lastStoredFrameNumber_.load() - static_cast<std::int64_t>(dequeueLatencyInFrames_.load());
    managedDequeueFrameNumber_.store(position);
    rebase_.store(true);
    pointerDistanceAverage_.addSample(static_cast<double>(pointerDistance()));
    if (position < 0) {
        resetsBadDequeueNum_.fetch_add(1);
        managedDequeueFrameNumber_.store(0);
        return kCircularBadDequeueNumber;
    }
    return 0;
}

double QTRCircularBuffer2::distanceForAverage(std::uint64_t readerHostTimeNs) {
    const auto frames = static_cast<double>(pointerDistance());
    const double rate = format_.sampleRate;
    const std::int64_t reading = managedDequeueFrameNumber_.load();
    if (writerBlockFrames_.load(std::memory_order_relaxed) == 0 || readerHostTimeNs == 0 || reading == 0 || !(rate > 0))
        return frames;
    const auto anchor = readAnchor();
    if (!anchor || anchor->hostNs == 0) return frames;
    // The frame being captured at the reader's time, on the latest store's time line.
    const double captured = static_cast<double>(anchor->frame) +
                            (static_cast<double>(readerHostTimeNs) - static_cast<double>(anchor->hostNs)) * rate / 1e9;
    const double timed = captured - static_cast<double>(reading);
    if (rebase_.exchange(false)) timedBaseline_ = timed - frames;
    return timed - timedBaseline_;
}

std::optional<QTRCircularBuffer2::Anchor> QTRCircularBuffer2::readAnchor() const {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint64_t before = anchorSequence_.load(std::memory_order_acquire);
        if (before & 1) continue;
        const Anchor anchor{anchorFrame_.load(std::memory_order_relaxed), anchorHostNs_.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (anchorSequence_.load(std::memory_order_relaxed) == before) return anchor;
    }
    return std::nullopt;
}

std::int32_t QTRCircularBuffer2::finishFetch(std::int32_t result, std::uint64_t readerHostTimeNs) {
    pointerDistanceAverage_.addSample(distanceForAverage(readerHostTimeNs));
    framesInBufferAverage_.addSample(static_cast<double>(numberOfFramesInBuffer()));
    return result;
}

std::int32_t QTRCircularBuffer2::fetchSamples(ca::AudioBufferList* list, std::uint32_t frameCount) {
    return fetchSamples(list, frameCount, 0);
}

std::int32_t QTRCircularBuffer2::fetchSamples(ca::AudioBufferList* list, std::uint32_t frameCount,
                                              std::uint64_t readerHostTimeNs) {
    if (!list) {
        failedFetches_.fetch_add(1);
        return kCircularNoList;
    }
    if (!ring_) {
        failedFetches_.fetch_add(1);
        clear(list);
        return kCircularNoRing;
    }
    if (list->numberBuffers != channels_) {
        failedFetches_.fetch_add(1);
        clear(list);
        return kCircularChannelMismatch;
    }
    if (frameCount == 0) {
        clear(list);
        return 0;
    }
    const auto latency = static_cast<std::int64_t>(dequeueLatencyInFrames_.load());
    const std::int64_t inBuffer = numberOfFramesInBuffer();
    fetchCount_.fetch_add(1, std::memory_order_relaxed);
    fetchesPerSecond_.add(1);
    const std::int64_t distance = pointerDistance();
    pointerDistanceAverage_.addSample(distanceForAverage(readerHostTimeNs));
    // Value first, then the count that announces it (the poster reads them the other way round).
    statFetchDistance_.store(distance, std::memory_order_relaxed);
    statFetches_.fetch_add(1, std::memory_order_release);

    if (managedDequeueFrameNumber_.load() > 0) {
        if (distance > capacityInFrames()) {
            statLagDistance_.store(distance, std::memory_order_relaxed);
            resetsLagging_.fetch_add(1, std::memory_order_release);
            if (resetDequeue() == kCircularBadDequeueNumber) return finishFetch(kCircularBadDequeueNumber, readerHostTimeNs);
        } else if (distance < static_cast<std::int64_t>(frameCount)) {
            // Caught up with a writer that has stored nothing since the last time: it has
            // stopped (its device went away). Going back by the latency again would replay
            // the same stale frames for ever; the reader hears silence and waits instead.
            const std::int64_t stored = lastStoredFrameNumber_.load();
            if (stored == storedAtLastTooFastReset_) {
                stalledWriterFetches_.fetch_add(1, std::memory_order_relaxed);
                clear(list);
                return finishFetch(0, readerHostTimeNs);
            }
            storedAtLastTooFastReset_ = stored;
            statFastDistance_.store(distance, std::memory_order_relaxed);
            resetsTooFast_.fetch_add(1, std::memory_order_release);
            if (resetDequeue() == kCircularBadDequeueNumber) return finishFetch(kCircularBadDequeueNumber, readerHostTimeNs);
        }
    }
    if (managedDequeueFrameNumber_.load() == 0) {
        // A block writer's ring begins once (most of) its first block is in: one latency of
        // lead-in and the block.
        const std::int64_t begin = latency + writerBlockFrames_.load(std::memory_order_relaxed) / 2;
        if (inBuffer <= begin || lastStoredFrameNumber_.load() == 0) {
            clear(list);
            return finishFetch(0, readerHostTimeNs);
        }
        if (resetDequeue() == kCircularBadDequeueNumber) return finishFetch(kCircularBadDequeueNumber, readerHostTimeNs);
    }

    // The list's buffers must hold the request; a short buffer gets only what fits.
    std::uint32_t frames = frameCount;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) {
        if (!list->buffers[i].data) {
            failedFetches_.fetch_add(1);
            clear(list);
            return finishFetch(kCircularChannelMismatch, readerHostTimeNs);
        }
        frames = std::min(frames, list->buffers[i].dataByteSize / static_cast<std::uint32_t>(sizeof(float)));
    }
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) list->buffers[i].dataByteSize = frames * sizeof(float);
    fetchedFramesPerSecond_.add(frames);
    const int e = ring_->Fetch(list, frames, managedDequeueFrameNumber_.load());
    if (e != ca::CARingBuffer::kOK) {
        clear(list);
        failedFetches_.fetch_add(1);
    }
    const std::int64_t delivered = list->buffers[0].dataByteSize / sizeof(float);
    fetchedFrames_.fetch_add(static_cast<std::uint64_t>(delivered), std::memory_order_relaxed);
    managedDequeueFrameNumber_.fetch_add(delivered);
    return finishFetch(static_cast<std::int32_t>(delivered), readerHostTimeNs);
}

void QTRCircularBuffer2::reset() { reset(nullptr, 0, nullptr, {}); }

void QTRCircularBuffer2::reset(const char* file, int line, const char* selector, const std::string& reason) {
    failedStores_.store(0);
    failedFetches_.store(0);
    storeCount_.store(0);
    fetchCount_.store(0);
    lastStoredFrameNumber_.store(0);
    managedDequeueFrameNumber_.store(0);
    anchorHostNs_.store(0);  // frame numbers start again: the old time no longer fits them
    rebase_.store(true);
    if (ring_) ring_->Clear();
    if (file)
        QTR_LOG_DEBUG(audioLog(), "Buffer for {} reset, [{}:{}] {} - {}", name_, file, line, selector ? selector : "",
                      reason);
    else
        QTR_LOG_DEBUG(audioLog(), "Buffer for {} reset", name_);
}

void QTRCircularBuffer2::setDequeueLatency(std::uint64_t frames) {
    std::uint64_t value = std::max(frames, kMinimumSetLatency);
    // The reader sits `latency` frames behind the writer and reads a pull's worth from
    // there: a latency the ring cannot hold would read overwritten audio or reset for ever.
    if (ring_) {
        const auto capacity = static_cast<std::uint64_t>(capacityInFrames());
        const std::uint64_t largest = std::max(kMinimumSetLatency, capacity - std::min<std::uint64_t>(1024, capacity / 2));
        if (value > largest) {
            QTR_LOG_WARNING(audioLog(), "{} A dequeue latency of {} frames does not fit a ring of {} frames; using {}",
                            logName_, value, capacity, largest);
            value = largest;
        }
    }
    if (value == dequeueLatencyInFrames_.load()) return;
    dequeueLatencyInFrames_.store(value);
    reset(__FILE__, __LINE__, "setDequeueLatency:", "setting new dequeue latency of " + std::to_string(value));
}

double QTRCircularBuffer2::latencyMultiplier() {
    const double stored = UserDefaults::standard().doubleForKey(kqtrAudioRingLatency);
    if (!std::isfinite(stored)) return 1.1;
    return std::clamp(stored, 1.1, 10.0);
}

bool QTRCircularBuffer2::computeDequeueLatency(std::uint32_t deviceSafetyOffset, std::uint32_t deviceBufferFrames,
                                               std::uint32_t otherBufferPlusSafety) {
    const double frames = latencyMultiplier() * (static_cast<double>(otherBufferPlusSafety) + deviceSafetyOffset +
                                                 deviceBufferFrames);
    setDequeueLatency(static_cast<std::uint64_t>(frames));
    return true;
}

bool QTRCircularBuffer2::computeDequeueLatencyFor(const AudioDevicePtr& device, std::uint32_t otherBufferPlusSafety,
                                                  QTRError* error) {
    if (!device) {
        QTRError::create(error, "No audio device given, cannot compute new latency");
        return false;
    }
    return computeDequeueLatency(device->safetyOffset(), device->bufferSizeInFrames(), otherBufferPlusSafety);
}

std::unique_ptr<QTRCircularBuffer2> QTRCircularBuffer2::makeForCaptureDevice(const ca::AudioStreamDescription& format,
                                                                           const AudioDevicePtr& device,
                                                                           std::uint32_t otherBufferPlusSafety,
                                                                           std::uint32_t standardFrames,
                                                                           const std::string& name, QTRError* error) {
    if (!device) {
        QTRError::create(error, "No audio device given, cannot compute new latency");
        return nullptr;
    }
    constexpr std::uint32_t kStandardLatencyRoom = 1024;  // what the standard ring keeps beyond its frames
    const std::uint32_t block = device->inputDeliveryFrames();
    const double longest = kLongestCaptureLatencySeconds * (format.sampleRate > 0 ? format.sampleRate : 48000);
    const double wanted = latencyMultiplier() * (static_cast<double>(otherBufferPlusSafety) +
                                                 std::max(device->safetyOffset(), block) + device->bufferSizeInFrames());
    if (block == 0 || wanted <= standardFrames) {
        auto ring = std::make_unique<QTRCircularBuffer2>(format, standardFrames, name);
        ring->computeDequeueLatencyFor(device, otherBufferPlusSafety, error);
        return ring;
    }
    // The reader sits `latency` behind the writer, and a block that arrives while it is
    // about to catch up lands a whole block further ahead: both, and some room, are held.
    const auto latency = static_cast<std::uint32_t>(std::min(wanted, longest));
    const auto room = static_cast<std::uint32_t>(std::min<double>(block, longest)) + standardFrames;
    auto ring = std::make_unique<QTRCircularBuffer2>(format, room, name, latency + kStandardLatencyRoom);
    ring->setDequeueLatency(latency);
    ring->setWriterBlockFrames(block);
    QTR_LOG_INFO(audioLog(), "[{}]: The device delivers its sound in blocks of up to {} frames: reading {} frames behind",
                 name, block, ring->dequeueLatency());
    return ring;
}

void QTRCircularBuffer2::setStatistics(bool on) {
    statistics_.store(on);
    std::lock_guard lock(statisticsTimerMutex_);
    if (!on) {
        statisticsTimer_.reset();
        return;
    }
    if (statisticsTimer_) return;
    statisticsTimer_ = std::make_unique<QTRTimer2>([this] { postStatistics(); }, kStatisticsInterval);
    statisticsTimer_->start();
}

void QTRCircularBuffer2::postStatistics() {
    // Each exchange claims the values once, also when a request races the timer.
    const std::uint64_t fetches = statFetches_.load(std::memory_order_acquire);
    if (postedFetches_.exchange(fetches) != fetches)
        StatisticsBridge::addStatAsync("AQ: " + name_, static_cast<double>(statFetchDistance_.load()));
    const std::int64_t lagging = resetsLagging_.load(std::memory_order_acquire);
    if (postedLagging_.exchange(lagging) != lagging)
        StatisticsBridge::addStatAsync("AE: Lag " + name_, static_cast<double>(statLagDistance_.load()));
    const std::int64_t tooFast = resetsTooFast_.load(std::memory_order_acquire);
    if (postedTooFast_.exchange(tooFast) != tooFast)
        StatisticsBridge::addStatAsync("AE: Fast " + name_, static_cast<double>(statFastDistance_.load()));
}

void QTRCircularBuffer2::clear(ca::AudioBufferList* list) {
    if (!list) return;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i)
        if (list->buffers[i].data) std::memset(list->buffers[i].data, 0, list->buffers[i].dataByteSize);
}

float QTRCircularBuffer2::computeAveragePower(const ca::AudioBufferList* list) {
    if (!list || list->numberBuffers == 0 || !list->buffers[0].data) return 0.0f;
    const auto* samples = static_cast<const float*>(list->buffers[0].data);
    const std::uint32_t n = list->buffers[0].dataByteSize / sizeof(float);
    if (n == 0) return 0.0f;
    double sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) sum += samples[i];
    return static_cast<float>(sum / n * 1000.0);
}

}  // namespace qtr
