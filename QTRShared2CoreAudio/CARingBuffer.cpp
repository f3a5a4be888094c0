#include "QTRShared2CoreAudio/CARingBuffer.h"

#include <algorithm>
#include <cstring>

namespace qtr::ca {
namespace {

std::uint32_t nextPowerOfTwo(std::uint32_t v) {
    if (v <= 1) return 1;
    --v;
    for (unsigned shift = 1; shift < 32; shift <<= 1) v |= v >> shift;
    return v + 1;
}

void zeroRange(AudioBufferList* list, std::size_t destOffset, std::size_t bytes) {
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) {
        auto& b = list->buffers[i];
        if (!b.data || destOffset >= b.dataByteSize) continue;
        std::memset(static_cast<std::uint8_t*>(b.data) + destOffset, 0,
                    std::min<std::size_t>(bytes, b.dataByteSize - destOffset));
    }
}

}  // namespace

CARingBuffer::~CARingBuffer() = default;

void CARingBuffer::Allocate(std::uint32_t channels, std::uint32_t bytesPerFrame, std::uint32_t capacityFrames) {
    Deallocate();
    if (channels == 0 || bytesPerFrame == 0 || capacityFrames == 0 || capacityFrames > (1u << 30)) return;
    channels_ = channels;
    bytesPerFrame_ = bytesPerFrame;
    capacityFrames_ = nextPowerOfTwo(capacityFrames);
    capacityFramesMask_ = capacityFrames_ - 1;
    capacityBytes_ = static_cast<std::size_t>(capacityFrames_) * bytesPerFrame;
    buffers_.reserve(channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
        buffers_.emplace_back(new std::uint8_t[capacityBytes_]());
    }
    setTimeBounds(0, 0);
}

void CARingBuffer::Deallocate() {
    buffers_.clear();
    channels_ = bytesPerFrame_ = capacityFrames_ = capacityFramesMask_ = 0;
    capacityBytes_ = 0;
    setTimeBounds(0, 0);
}

void CARingBuffer::Clear() {
    for (auto& b : buffers_) std::memset(b.get(), 0, capacityBytes_);
    setTimeBounds(0, 0);
}

void CARingBuffer::setTimeBounds(SampleTime start, SampleTime end) {
    const std::uint64_t next = boundsGeneration_.load(std::memory_order_relaxed) + 1;
    Bounds& slot = bounds_[next % kBoundsSlots];
    slot.generation.store(0, std::memory_order_release);  // being written
    slot.start.store(start, std::memory_order_release);
    slot.end.store(end, std::memory_order_release);
    slot.generation.store(next, std::memory_order_release);
    boundsGeneration_.store(next, std::memory_order_release);
}
int CARingBuffer::GetTimeBounds(SampleTime& startTime, SampleTime& endTime) const {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto generation = boundsGeneration_.load(std::memory_order_acquire);
        const Bounds& slot = bounds_[generation % kBoundsSlots];
        if (slot.generation.load(std::memory_order_acquire) != generation) continue;
        // Acquire loads keep the second generation read after the range reads.
        const SampleTime start = slot.start.load(std::memory_order_acquire);
        const SampleTime end = slot.end.load(std::memory_order_acquire);
        // The slot was not reused while we read it.
        if (slot.generation.load(std::memory_order_relaxed) == generation) {
            startTime = start;
            endTime = end;
            return kOK;
        }
    }
    return kCPUOverload;
}

int CARingBuffer::Store(const AudioBufferList* list, std::uint32_t frames, SampleTime startFrame) {
    if (frames == 0) return kOK;
    if (buffers_.empty()) return kNotAllocated;
    if (frames > capacityFrames_) return kTooMuch;
    if (!list || list->numberBuffers < channels_ || startFrame < 0) return kBadArguments;

    SampleTime start = 0, end = 0;
    if (GetTimeBounds(start, end) != kOK) return kCPUOverload;  // only this thread writes: cannot happen
    const SampleTime endFrame = startFrame + frames;
    if (startFrame < end && startFrame < start) return kTooMuch;  // before what the ring still holds

    if (startFrame > end) {
        // Zero the gap so a reader of it gets silence, not stale samples. A gap wider than
        // the ring empties the whole ring.
        const SampleTime gapStart = std::max(end, endFrame - static_cast<SampleTime>(capacityFrames_));
        for (SampleTime f = gapStart; f < startFrame;) {
            const std::size_t offset = frameOffset(f);
            const SampleTime run = std::min<SampleTime>(startFrame - f, static_cast<SampleTime>((capacityBytes_ - offset) / bytesPerFrame_));
            for (auto& b : buffers_) std::memset(b.get() + offset, 0, static_cast<std::size_t>(run) * bytesPerFrame_);
            f += run;
        }
    }

    // Copy, wrapping once at most.
    const std::size_t offset = frameOffset(startFrame);
    const std::size_t bytes = static_cast<std::size_t>(frames) * bytesPerFrame_;
    const std::size_t firstPart = std::min(bytes, capacityBytes_ - offset);
    for (std::uint32_t c = 0; c < channels_; ++c) {
        const auto& src = list->buffers[c];
        const auto* from = static_cast<const std::uint8_t*>(src.data);
        const std::size_t available = from ? std::min<std::size_t>(src.dataByteSize, bytes) : 0;
        auto* ring = buffers_[c].get();
        // Copy what the source holds, zero the rest.
        const std::size_t copy1 = std::min(available, firstPart);
        if (copy1) std::memcpy(ring + offset, from, copy1);
        if (copy1 < firstPart) std::memset(ring + offset + copy1, 0, firstPart - copy1);
        if (bytes > firstPart) {
            const std::size_t second = bytes - firstPart;
            const std::size_t copy2 = available > firstPart ? available - firstPart : 0;
            if (copy2) std::memcpy(ring, from + firstPart, copy2);
            if (copy2 < second) std::memset(ring + copy2, 0, second - copy2);
        }
    }

    // Frames more than a capacity behind the new end are gone; a gap counts as stored
    // silence.
    const SampleTime newStart = std::max(start, endFrame - static_cast<SampleTime>(capacityFrames_));
    setTimeBounds(newStart, std::max(end, endFrame));
    return kOK;
}

int CARingBuffer::Fetch(AudioBufferList* list, std::uint32_t frames, SampleTime startFrame) const {
    if (frames == 0) return kOK;
    if (!list) return kBadArguments;
    const std::size_t bytes = static_cast<std::size_t>(frames) * bytesPerFrame_;
    if (buffers_.empty()) {
        zeroRange(list, 0, static_cast<std::size_t>(frames) * 4);
        return kNotAllocated;
    }
    if (list->numberBuffers < channels_) return kBadArguments;
    if (frames > capacityFrames_) {
        zeroRange(list, 0, bytes);
        return kTooMuch;
    }

    SampleTime start = 0, end = 0;
    if (GetTimeBounds(start, end) != kOK) {
        zeroRange(list, 0, bytes);
        return kCPUOverload;
    }
    const SampleTime endFrame = startFrame + frames;
    const SampleTime readStart = std::clamp(startFrame, start, end);
    const SampleTime readEnd = std::clamp(endFrame, start, end);

    // Zeros before and after the stored range.
    const std::size_t leadBytes = static_cast<std::size_t>(readStart - startFrame) * bytesPerFrame_;
    if (leadBytes) zeroRange(list, 0, leadBytes);
    const std::size_t tailOffset = static_cast<std::size_t>(readEnd - startFrame) * bytesPerFrame_;
    if (readEnd < endFrame) zeroRange(list, tailOffset, bytes - tailOffset);

    if (readEnd > readStart) {
        const std::size_t offset = frameOffset(readStart);
        const std::size_t n = static_cast<std::size_t>(readEnd - readStart) * bytesPerFrame_;
        const std::size_t firstPart = std::min(n, capacityBytes_ - offset);
        for (std::uint32_t c = 0; c < channels_; ++c) {
            auto& dst = list->buffers[c];
            if (!dst.data || dst.dataByteSize < leadBytes + n) {
                if (dst.data) std::memset(dst.data, 0, dst.dataByteSize);
                continue;
            }
            auto* to = static_cast<std::uint8_t*>(dst.data) + leadBytes;
            const auto* ring = buffers_[c].get();
            std::memcpy(to, ring + offset, firstPart);
            if (n > firstPart) std::memcpy(to + firstPart, ring, n - firstPart);
        }
    }
    for (std::uint32_t c = 0; c < list->numberBuffers; ++c) {
        list->buffers[c].dataByteSize = static_cast<std::uint32_t>(bytes);
    }

    // If the producer moved the start past what we read, part of it may be overwritten.
    SampleTime start2 = 0, end2 = 0;
    if (GetTimeBounds(start2, end2) != kOK || start2 > readStart) {
        zeroRange(list, 0, bytes);
        return kCPUOverload;
    }
    return kOK;
}

}  // namespace qtr::ca
