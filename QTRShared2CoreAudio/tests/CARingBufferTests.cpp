#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "QTRShared2CoreAudio/CARingBuffer.h"

using qtr::ca::AudioBufferListStorage;
using qtr::ca::AudioStreamDescription;
using qtr::ca::CARingBuffer;

namespace {

// Two channels; channel c of frame f holds f + c * 0.5.
AudioBufferListStorage ramp(std::int64_t firstFrame, std::uint32_t frames) {
    AudioBufferListStorage storage(AudioStreamDescription::float32(48000, 2), frames);
    for (std::uint32_t c = 0; c < 2; ++c) {
        auto* samples = static_cast<float*>(storage.list()->buffers[c].data);
        for (std::uint32_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(firstFrame + i) + 0.5f * c;
    }
    return storage;
}

float sampleAt(const AudioBufferListStorage& s, std::uint32_t channel, std::uint32_t frame) {
    return static_cast<const float*>(s.list()->buffers[channel].data)[frame];
}

}  // namespace

TEST(CARingBuffer, CapacityRoundsUpToAPowerOfTwo) {
    CARingBuffer ring;
    ring.Allocate(2, 4, 4800);
    EXPECT_EQ(ring.capacityFrames(), 8192u);
}

TEST(CARingBuffer, StoresAndFetchesAcrossTheWrap) {
    CARingBuffer ring;
    ring.Allocate(2, 4, 1024);
    std::int64_t frame = 0;
    for (int i = 0; i < 5; ++i) {  // 5 x 300 frames wraps the 1024-frame ring
        auto block = ramp(frame, 300);
        ASSERT_EQ(ring.Store(block.list(), 300, frame), CARingBuffer::kOK);
        frame += 300;
    }
    std::int64_t start = 0, end = 0;
    ring.GetTimeBounds(start, end);
    EXPECT_EQ(end, 1500);
    EXPECT_EQ(start, 1500 - 1024);

    AudioBufferListStorage out(AudioStreamDescription::float32(48000, 2), 600);
    ASSERT_EQ(ring.Fetch(out.list(), 600, 800), CARingBuffer::kOK);
    for (std::uint32_t i = 0; i < 600; i += 97) {
        EXPECT_EQ(sampleAt(out, 0, i), 800.0f + i);
        EXPECT_EQ(sampleAt(out, 1, i), 800.5f + i);
    }
}

TEST(CARingBuffer, FramesOutsideTheStoredRangeComeOutAsZeros) {
    CARingBuffer ring;
    ring.Allocate(2, 4, 1024);
    auto block = ramp(100, 100);
    ring.Store(block.list(), 100, 100);  // a gap [0,100) is zero-filled and in range
    AudioBufferListStorage out(AudioStreamDescription::float32(48000, 2), 64);
    ASSERT_EQ(ring.Fetch(out.list(), 64, 180), CARingBuffer::kOK);  // 20 stored frames then zeros
    EXPECT_EQ(sampleAt(out, 0, 0), 180.0f);
    EXPECT_EQ(sampleAt(out, 0, 19), 199.0f);
    EXPECT_EQ(sampleAt(out, 0, 20), 0.0f);
    EXPECT_EQ(sampleAt(out, 1, 63), 0.0f);
}

TEST(CARingBuffer, RefusesTooMuchAndBadShapes) {
    CARingBuffer ring;
    AudioBufferListStorage block(AudioStreamDescription::float32(48000, 2), 2048);
    EXPECT_EQ(ring.Store(block.list(), 16, 0), CARingBuffer::kNotAllocated);
    ring.Allocate(2, 4, 1024);
    EXPECT_EQ(ring.Store(block.list(), 2048, 0), CARingBuffer::kTooMuch);
    AudioBufferListStorage mono(AudioStreamDescription::float32(48000, 1), 16);
    EXPECT_EQ(ring.Store(mono.list(), 16, 0), CARingBuffer::kBadArguments);
    EXPECT_EQ(ring.Fetch(nullptr, 16, 0), CARingBuffer::kBadArguments);
}

TEST(CARingBuffer, ClearEmptiesTheRange) {
    CARingBuffer ring;
    ring.Allocate(1, 4, 256);
    AudioBufferListStorage block(AudioStreamDescription::float32(48000, 1), 100);
    ring.Store(block.list(), 100, 0);
    ring.Clear();
    std::int64_t start = -1, end = -1;
    ring.GetTimeBounds(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
}

// One producer and one consumer on their own threads: every frame the consumer gets
// within the stored range is exactly what was stored (run under ThreadSanitizer too).
// The producer stays within half a ring of the consumer, as a real source running at the
// consumer's rate does; a producer lapping the reader is the overload case the ring
// reports with kCPUOverload.
TEST(CARingBuffer, OneWriterOneReaderSeeConsistentFrames) {
    CARingBuffer ring;
    ring.Allocate(2, 4, 4096);
    constexpr std::int64_t kTotal = 48000 * 2;
    std::atomic<std::int64_t> written{0};
    std::atomic<std::int64_t> consumed{0};
    std::atomic<bool> mismatch{false};
    std::atomic<int> failedStores{0}, failedFetches{0};

    std::thread writer([&] {
        std::int64_t frame = 0;
        while (frame < kTotal) {
            if (frame - consumed.load(std::memory_order_acquire) > 2048) {
                std::this_thread::yield();
                continue;
            }
            auto block = ramp(frame, 256);
            if (ring.Store(block.list(), 256, frame) != CARingBuffer::kOK) ++failedStores;
            frame += 256;
            written.store(frame, std::memory_order_release);
            std::this_thread::yield();
        }
    });
    std::thread reader([&] {
        AudioBufferListStorage out(AudioStreamDescription::float32(48000, 2), 128);
        std::int64_t readPos = 0;
        while (readPos < kTotal - 128) {
            const std::int64_t avail = written.load(std::memory_order_acquire);
            if (avail - readPos < 128) { std::this_thread::yield(); continue; }
            // The range was stored and the writer never laps the reader: the fetch must
            // succeed, and a refused fetch counts as a failure, not as a skipped check.
            if (ring.Fetch(out.list(), 128, readPos) != CARingBuffer::kOK) {
                ++failedFetches;
            } else {
                for (std::uint32_t i = 0; i < 128; ++i) {
                    if (sampleAt(out, 0, i) != static_cast<float>(readPos + i) ||
                        sampleAt(out, 1, i) != static_cast<float>(readPos + i) + 0.5f) {
                        mismatch = true;
                    }
                }
            }
            readPos += 128;
            consumed.store(readPos, std::memory_order_release);
        }
    });
    writer.join();
    reader.join();
    EXPECT_FALSE(mismatch.load());
    EXPECT_EQ(failedStores.load(), 0);
    EXPECT_EQ(failedFetches.load(), 0);
}
