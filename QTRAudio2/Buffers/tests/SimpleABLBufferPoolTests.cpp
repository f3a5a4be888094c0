#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"
#include "QTRAudio2/CoreAudio/AudioUnits/QTRAudioUtils.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

namespace qtr {
namespace {

using platform::AudioSampleBuffer;
using platform::MediaTime;

AVAudioFormat stereo48() { return *AVAudioFormat::standardFormat(48000, 2); }
AVAudioFormat mono48() { return *AVAudioFormat::standardFormat(48000, 1); }

ca::AudioTimeStamp stampAt(std::uint64_t hostNanoseconds) {
    ca::AudioTimeStamp t;
    t.hostTime = hostNanoseconds;
    t.sampleTime = 12345;  // never used for the presentation time
    t.flags = ca::kTimeStampHostTimeValid | ca::kTimeStampSampleTimeValid;
    return t;
}

// A deinterleaved list whose sample i of channel c is base + c * 1000 + i.
struct Input {
    Input(std::uint32_t channels, std::uint32_t frames, float base = 0)
        : storage(ca::AudioStreamDescription::float32(48000, channels), frames) {
        fill(base);
    }
    void fill(float base) {
        auto* list = storage.list();
        for (std::uint32_t c = 0; c < list->numberBuffers; ++c) {
            auto* s = static_cast<float*>(list->buffers[c].data);
            for (std::uint32_t i = 0; i < list->buffers[c].dataByteSize / 4; ++i)
                s[i] = base + static_cast<float>(c * 1000 + i);
        }
    }
    const ca::AudioBufferList* list() const { return storage.list(); }
    ca::AudioBufferListStorage storage;
};

// Collects what the pool publishes; can hold the pool thread inside a delivery.
class Collector {
public:
    explicit Collector(SimpleABLBufferPool& pool) {
        samplesSub_ = pool.sampleBufferPublisher().sink([this](const AudioSampleBuffer& s) { onSample(s); });
        errorsSub_ = pool.errors().sink([this](const ABLError& e) { onError(e); });
    }
    // The next delivery (sample or error) waits inside the pool thread until release().
    void holdNextDelivery() {
        std::lock_guard lock(mutex_);
        holdNext_ = true;
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [&] { return holding_; }));
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<AudioSampleBuffer> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::vector<ABLError> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    void hold(std::unique_lock<std::mutex>& lock) {
        if (!holdNext_) return;
        holdNext_ = false;
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    void onSample(const AudioSampleBuffer& s) {
        std::unique_lock lock(mutex_);
        samples_.push_back(s);
        hold(lock);
    }
    void onError(const ABLError& e) {
        std::unique_lock lock(mutex_);
        errors_.push_back(e);
        hold(lock);
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holdNext_ = false, holding_ = false, released_ = false;
    std::vector<AudioSampleBuffer> samples_;
    std::vector<ABLError> errors_;
    rx::Cancellable samplesSub_, errorsSub_;
};

bool allZero(const AudioSampleBuffer& s) {
    for (int c = 0; c < s.channels(); ++c)
        for (std::int64_t i = 0; i < s.frameCount(); ++i)
            if (s.channelData(c)[i] != 0.0f) return false;
    return true;
}

TEST(SimpleABLBufferPool, SizeIsClampedToTheLimitsInForceAtConstruction) {
    struct Case {
        int requested, minimum, maximum, expected;
    } cases[] = {{3, 10, 500, 10}, {800, 10, 500, 500}, {150, 10, 500, 150}, {20, 30, 40, 30}, {90, 30, 40, 40}};
    for (const auto& c : cases) {
        SimpleABLBufferPool::minimumABLPoolSize = c.minimum;
        SimpleABLBufferPool::maximumABLPoolSize = c.maximum;
        SimpleABLBufferPool pool(c.requested, true);
        SimpleABLBufferPool::minimumABLPoolSize = 10;
        SimpleABLBufferPool::maximumABLPoolSize = 500;
        EXPECT_EQ(pool.poolSize(), c.expected) << c.requested;
    }
    EXPECT_EQ(SimpleABLBufferPool::defaultABLPoolSize.load(), 150);
}

TEST(SimpleABLBufferPool, PublishesCopiesTimedByHostTimeAndKeepsTheLargestSize) {
    testing::LogCapture log(audioLogger(), log::Level::info);
    SimpleABLBufferPool pool(10, true);
    Collector seen(pool);

    // Nothing for a list without buffers; a zero-byte buffer records the format only.
    ca::AudioBufferListStorage none(0);
    pool.queueNextBuffer(none.list(), stampAt(1), stereo48());
    EXPECT_FALSE(pool.poolHasFormat());
    Input empty(1, 1);
    empty.storage.list()->buffers[0].dataByteSize = 0;
    pool.queueNextBuffer(empty.list(), stampAt(2), mono48());
    ASSERT_TRUE(pool.poolHasFormat());
    EXPECT_EQ(*pool.poolHasFormat(), mono48());

    Input big(2, 512, 0), small(2, 256, 0.5f);
    pool.queueNextBuffer(big.list(), stampAt(5'000'000'000), stereo48());
    EXPECT_EQ(pool.poolHasFrameSize(), 512u);
    EXPECT_EQ(pool.poolBytesSize(), 2048u);
    big.fill(7);  // the pool holds its own copy
    pool.queueNextBuffer(small.list(), stampAt(5'003'000'000), stereo48());  // not a running sample count
    EXPECT_EQ(pool.poolHasFrameSize(), 512u);  // a smaller buffer never shrinks the pool
    pool.waitUntilPublished();

    const auto samples = seen.samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].frameCount(), 512);
    EXPECT_EQ(samples[1].frameCount(), 256);
    EXPECT_EQ(samples[0].presentationTime(), MediaTime::fromHostNanoseconds(5'000'000'000));
    EXPECT_EQ(samples[1].presentationTime(), MediaTime::fromHostNanoseconds(5'003'000'000));
    ASSERT_EQ(samples[0].timings().size(), 1u);
    EXPECT_EQ(samples[0].timings()[0].duration, (MediaTime{1, 48000}));
    EXPECT_FLOAT_EQ(samples[0].channelData(1)[511], 1511.0f);
    EXPECT_FLOAT_EQ(samples[1].channelData(0)[3], 3.5f);
    EXPECT_TRUE(seen.errors().empty());
    // Resized twice: for the empty mono buffer and for the first stereo one.
    EXPECT_EQ(log.count("Resizing the ABL buffer pool to 10 buffers of 512 frames, 2048 bytes, format: 2ch 48000Hz"), 1u);
    EXPECT_EQ(log.count("Resizing the ABL buffer pool to "), 2u);
}

TEST(SimpleABLBufferPool, ExhaustionSendsAnEventAndSilenceStampedWithEachCallsTime) {
    for (const bool silence : {true, false}) {
        SCOPED_TRACE(silence);
        SimpleABLBufferPool pool(10, silence);
        Collector seen(pool);
        Input in(2, 512);
        // The first buffer's delivery holds the pool thread: nothing queued later is converted.
        seen.holdNextDelivery();
        pool.queueNextBuffer(in.list(), stampAt(1000), stereo48());
        seen.waitUntilHeld();
        for (int i = 1; i <= 10; ++i) pool.queueNextBuffer(in.list(), stampAt(1000 + i), stereo48());
        pool.queueNextBuffer(in.list(), stampAt(2000), stereo48());  // every entry in use now
        pool.queueNextBuffer(in.list(), stampAt(3000), stereo48());
        seen.release();
        pool.waitUntilPublished();

        const auto samples = seen.samples();
        ASSERT_EQ(samples.size(), silence ? 13u : 11u);
        for (int i = 0; i <= 10; ++i) EXPECT_FALSE(allZero(samples[static_cast<std::size_t>(i)]));
        if (silence) {
            // Two silences queued before either was converted keep their own times.
            EXPECT_EQ(samples[11].presentationTime(), MediaTime::fromHostNanoseconds(2000));
            EXPECT_EQ(samples[12].presentationTime(), MediaTime::fromHostNanoseconds(3000));
            EXPECT_TRUE(allZero(samples[11]) && allZero(samples[12]));
            EXPECT_EQ(samples[12].frameCount(), 512);
            EXPECT_EQ(pool.silenceBuffersQueued(), 2u);
        }
        const auto errors = seen.errors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0].errorCase(), ABLError::noMoreBuffersInPool);
        EXPECT_EQ(errors[0].time(), MediaTime::fromHostNanoseconds(2000));
        EXPECT_EQ(errors[1].time(), MediaTime::fromHostNanoseconds(3000));
    }
}

TEST(SimpleABLBufferPool, DropPercentageReplacesBuffersBySilence) {
    testing::LogCapture log(audioLogger(), log::Level::info);
    SimpleABLBufferPool pool(10, true);
    Collector seen(pool);
    Input in(2, 128);
    pool.setTestingPercentageOffFramesToDrop0To100(100);
    for (int i = 0; i < 5; ++i) pool.queueNextBuffer(in.list(), stampAt(100 + i), stereo48());
    pool.setTestingPercentageOffFramesToDrop0To100(0);
    pool.queueNextBuffer(in.list(), stampAt(200), stereo48());
    pool.waitUntilPublished();
    const auto samples = seen.samples();
    ASSERT_EQ(samples.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(allZero(samples[static_cast<std::size_t>(i)])) << i;
    EXPECT_FALSE(allZero(samples[5]));
    EXPECT_EQ(seen.errors().size(), 5u);
    EXPECT_EQ(log.count("Dropping frame, as per test setting of 100%"), 5u);
}

TEST(SimpleABLBufferPool, InUseIsSampledAtTheFirstAndEveryHundredthBuffer) {
    SimpleABLBufferPool pool(500, true);
    Collector seen(pool);
    // Hold the pool thread on an error before anything is queued: a two-buffer list
    // cannot be copied into entries of a one-channel format.
    seen.holdNextDelivery();
    Input wrong(2, 64), right(1, 64);
    pool.queueNextBuffer(wrong.list(), stampAt(1), mono48());
    seen.waitUntilHeld();

    pool.queueNextBuffer(right.list(), stampAt(2), mono48());
    EXPECT_EQ(pool.numberOfBuffersInUse(), 1u);  // sampled at the first queued buffer
    for (int i = 2; i <= 100; ++i) pool.queueNextBuffer(right.list(), stampAt(1 + i), mono48());
    EXPECT_EQ(pool.numberOfBuffersInUse(), 1u);  // 100 in use, not sampled again yet
    pool.queueNextBuffer(right.list(), stampAt(200), mono48());
    EXPECT_EQ(pool.numberOfBuffersInUse(), 101u);
    seen.release();
    pool.waitUntilPublished();
    EXPECT_EQ(seen.samples().size(), 101u);
    ASSERT_GE(seen.errors().size(), 1u);
    EXPECT_EQ(seen.errors()[0].errorCase(), ABLError::someOtherError);
    EXPECT_NE(seen.errors()[0].description().find("different mNumberBuffers"), std::string::npos);
}

TEST(SimpleABLBufferPool, FormatsThatCannotBePooledAreReportedOnceAndSkipped) {
    struct Case {
        const char* name;
        AVAudioFormat format;
        std::uint32_t bytes;
    } cases[] = {
        {"int16", *AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatInt16, 48000, 1, false), 256},
        {"interleaved", *AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatFloat32, 48000, 1, true), 256},
        {"oversized", mono48(), (AVAudioPCMBuffer::kMaximumFrameCapacity + 1) * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimpleABLBufferPool pool(10, true);
        Collector seen(pool);
        Input in(1, 64);
        in.storage.list()->buffers[0].dataByteSize = c.bytes;  // never read: nothing is pooled
        for (int i = 0; i < 3; ++i) pool.queueNextBuffer(in.list(), stampAt(10 + i), c.format);
        pool.waitUntilPublished();
        EXPECT_TRUE(seen.samples().empty());
        ASSERT_EQ(seen.errors().size(), 1u);
        EXPECT_EQ(seen.errors()[0].errorCase(), ABLError::someOtherError);

        // A usable format afterwards works again.
        Input good(1, 64);
        pool.queueNextBuffer(good.list(), stampAt(100), mono48());
        pool.waitUntilPublished();
        EXPECT_EQ(seen.samples().size(), 1u);
    }
}

// One I/O thread queueing while the pool thread converts and a subscriber checks every
// sample: run under the race checker, and a sample read while its entry is rewritten
// shows up as a torn ramp.
TEST(SimpleABLBufferPool, HandOverBetweenTheIOThreadAndThePoolThread) {
    SimpleABLBufferPool pool(10, true);
    std::atomic<int> good{0}, silent{0}, torn{0};
    std::atomic<std::int64_t> lastTime{-1};
    std::atomic<bool> ordered{true};
    auto sub = pool.sampleBufferPublisher().sink([&](const AudioSampleBuffer& s) {
        const std::int64_t t = s.presentationTime().nanoseconds();
        if (t <= lastTime.exchange(t)) ordered = false;
        if (allZero(s)) {
            ++silent;
            return;
        }
        // Buffer n holds n + c * 1000 + i.
        const float base = s.channelData(0)[0];
        bool intact = static_cast<std::int64_t>(base) == t;
        for (int c = 0; c < 2 && intact; ++c)
            for (std::int64_t i = 0; i < s.frameCount(); ++i)
                if (s.channelData(c)[i] != base + static_cast<float>(c * 1000 + i)) intact = false;
        ++(intact ? good : torn);
    });
    constexpr int kBuffers = 3000;
    std::thread io([&] {
        Input in(2, 256);
        for (int n = 1; n <= kBuffers; ++n) {
            in.fill(static_cast<float>(n));
            pool.queueNextBuffer(in.list(), stampAt(static_cast<std::uint64_t>(n)), stereo48());
        }
    });
    io.join();
    pool.waitUntilPublished();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(ordered.load());
    EXPECT_EQ(good.load() + silent.load(), kBuffers);
    EXPECT_EQ(static_cast<int>(pool.silenceBuffersQueued()), silent.load());
    EXPECT_EQ(pool.handOverOverflows(), 0u);
}

}  // namespace
}  // namespace qtr
