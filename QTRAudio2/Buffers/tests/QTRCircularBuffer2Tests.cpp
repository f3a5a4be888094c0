#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Utils/Statistics.h"
#include "platform/media/SampleBuffer.h"
#include "platform/pulse/FakeAudioHal.h"

using namespace qtr;
using ca::AudioBufferListStorage;
using ca::AudioStreamDescription;

namespace {
AudioStreamDescription stereo48() { return AudioStreamDescription::float32(48000, 2); }

// Fills a stereo list with a ramp that continues frame numbers: channel c of frame f is f + c/10.
void fillRamp(AudioBufferListStorage& s, std::uint32_t frames, std::int64_t first) {
    s.setFrameLength(frames);
    for (std::uint32_t c = 0; c < s.list()->numberBuffers; ++c) {
        auto* p = static_cast<float*>(s.list()->buffers[c].data);
        for (std::uint32_t i = 0; i < frames; ++i) p[i] = static_cast<float>(first + i) + 0.1f * c;
    }
}
float sampleAt(AudioBufferListStorage& s, std::uint32_t channel, std::uint32_t i) {
    return static_cast<float*>(s.list()->buffers[channel].data)[i];
}
}  // namespace

TEST(QTRCircularBuffer2, CapacityIsNeverBelowHundredMilliseconds) {
    QTRCircularBuffer2 buffer(stereo48(), 1024, "cap", 1024);
    ASSERT_TRUE(buffer.hasRing());
    // 4800 frames requested (rounded up by the ring), not 2048.
    EXPECT_GE(buffer.capacityInFrames(), 4800);
    EXPECT_EQ(buffer.numberOfFramesInBuffer(), 0);
}

TEST(QTRCircularBuffer2, SilenceUntilMoreThanLatencyThenReadsOneLatencyBehind) {
    QTRCircularBuffer2 buffer(stereo48(), 4096, "fill", 1024);
    AudioBufferListStorage in(stereo48(), 512), out(stereo48(), 256);
    fillRamp(in, 512, 0);
    ASSERT_EQ(buffer.storeSamples(in.list(), 512), 0);
    fillRamp(in, 512, 512);
    ASSERT_EQ(buffer.storeSamples(in.list(), 512), 0);
    fillRamp(out, 256, 77);
    EXPECT_EQ(buffer.fetchSamples(out.list(), 256), 0);  // exactly the latency is not enough
    EXPECT_EQ(sampleAt(out, 0, 0), 0.0f);
    fillRamp(in, 512, 1024);
    ASSERT_EQ(buffer.storeSamples(in.list(), 512), 0);
    out.setFrameLength(256);
    EXPECT_EQ(buffer.fetchSamples(out.list(), 256), 256);
    // Write position 1536, latency 1024: reading starts at frame 512.
    EXPECT_FLOAT_EQ(sampleAt(out, 0, 0), 512.0f);
    EXPECT_FLOAT_EQ(sampleAt(out, 1, 255), 767.1f);
    EXPECT_EQ(buffer.managedDequeueFrameNumber(), 768);
}

TEST(QTRCircularBuffer2, RefusedStoreStillAdvancesWritePosition) {
    QTRCircularBuffer2 buffer(stereo48(), 1024, "big", 1024);
    const auto tooMany = static_cast<std::uint32_t>(buffer.capacityInFrames()) + 1;
    AudioBufferListStorage in(stereo48(), tooMany);
    EXPECT_EQ(buffer.storeSamples(in.list(), tooMany), kCircularTooMuch);
    EXPECT_EQ(buffer.lastStoredFrameNumber(), tooMany);
    EXPECT_EQ(buffer.failedStores(), 1u);
}

TEST(QTRCircularBuffer2, FetchRefusesBadLists) {
    QTRCircularBuffer2 buffer(stereo48(), 1024, "bad", 1024);
    EXPECT_EQ(buffer.fetchSamples(nullptr, 10), kCircularNoList);
    AudioBufferListStorage mono(AudioStreamDescription::float32(48000, 1), 64);
    static_cast<float*>(mono.list()->buffers[0].data)[0] = 3.0f;
    EXPECT_EQ(buffer.fetchSamples(mono.list(), 64), kCircularChannelMismatch);
    EXPECT_EQ(static_cast<float*>(mono.list()->buffers[0].data)[0], 0.0f);
    AudioBufferListStorage empty(2);  // right count, no sample memory
    AudioBufferListStorage in(stereo48(), 2048);
    buffer.storeSamples(in.list(), 2048);
    EXPECT_EQ(buffer.fetchSamples(empty.list(), 64), kCircularChannelMismatch);
    EXPECT_EQ(buffer.failedFetches(), 3u);
}

TEST(QTRCircularBuffer2, FormatsWithoutUsableShapeGetNoRing) {
    AudioStreamDescription interleaved = AudioStreamDescription::float32(48000, 2, true);
    AudioStreamDescription none = AudioStreamDescription::float32(48000, 0);
    AudioStreamDescription many = AudioStreamDescription::float32(48000, 257);
    AudioStreamDescription integer = AudioStreamDescription::float32(48000, 2);
    integer.formatFlags &= ~ca::kFormatFlagIsFloat;
    // Float samples whose frames claim another size: the ring would copy that many bytes
    // per frame into lists of one float per frame.
    AudioStreamDescription wideFrames = stereo48(), narrowFrames = stereo48();
    wideFrames.bytesPerFrame = wideFrames.bytesPerPacket = 8;
    narrowFrames.bytesPerFrame = narrowFrames.bytesPerPacket = 2;
    for (const auto& f : {interleaved, none, many, integer, wideFrames, narrowFrames}) {
        QTRCircularBuffer2 buffer(f, 1024);
        EXPECT_FALSE(buffer.hasRing());
        EXPECT_EQ(buffer.numberOfFramesInBuffer(), -1);
        AudioBufferListStorage out(stereo48(), 16);
        EXPECT_EQ(buffer.fetchSamples(out.list(), 16), kCircularNoRing);
        EXPECT_EQ(buffer.storeSamples(out.list(), 16), kCircularOtherRingError);
    }
}

TEST(QTRCircularBuffer2, TooFastAndLaggingReadersAreRepositioned) {
    QTRCircularBuffer2 buffer(stereo48(), 1024, "repos", 1024);
    AudioBufferListStorage in(stereo48(), 1024), out(stereo48(), 1024);
    for (int i = 0; i < 2; ++i) buffer.storeSamples(in.list(), 1024);
    ASSERT_EQ(buffer.fetchSamples(out.list(), 512), 512);  // starts at 1024, now 1536
    out.setFrameLength(1024);
    // Distance 512 < 1024 requested: too fast.
    EXPECT_EQ(buffer.fetchSamples(out.list(), 1024), 1024);
    EXPECT_EQ(buffer.numberOfAutomaticResetsTooFast(), 1);
    const auto stores = buffer.capacityInFrames() / 1024 + 2;
    for (int i = 0; i < stores; ++i) buffer.storeSamples(in.list(), 1024);
    out.setFrameLength(256);
    EXPECT_EQ(buffer.fetchSamples(out.list(), 256), 256);
    EXPECT_EQ(buffer.numberOfAutomaticResetsLagging(), 1);
    EXPECT_EQ(buffer.pointerDistance(), 1024 - 256);
}

TEST(QTRCircularBuffer2, AStoppedWriterIsFollowedBySilenceNotByReplays) {
    QTRCircularBuffer2 buffer(stereo48(), 4096, "stopped", 1024);
    AudioBufferListStorage in(stereo48(), 1024), out(stereo48(), 512);
    for (int i = 0; i < 4; ++i) {
        fillRamp(in, 1024, i * 1024);
        buffer.storeSamples(in.list(), 1024);
    }
    // Reads 3072 ... 4095, then catches up once (repositioned by the latency, as with a
    // writer that is only late), then hears silence while nothing new comes.
    std::vector<float> heard;
    for (int i = 0; i < 8; ++i) {
        out.setFrameLength(512);
        buffer.fetchSamples(out.list(), 512);
        heard.push_back(sampleAt(out, 0, 0));
    }
    EXPECT_EQ(heard, (std::vector<float>{3072, 3584, 3072, 3584, 0, 0, 0, 0}));
    EXPECT_EQ(buffer.numberOfAutomaticResetsTooFast(), 1);
    EXPECT_EQ(buffer.stalledWriterFetches(), 4);
    // The writer comes back: reading goes on from where it stopped.
    fillRamp(in, 1024, 4096);
    buffer.storeSamples(in.list(), 1024);
    out.setFrameLength(512);
    ASSERT_EQ(buffer.fetchSamples(out.list(), 512), 512);
    EXPECT_FLOAT_EQ(sampleAt(out, 0, 0), 4096.0f);
}

TEST(QTRCircularBuffer2, ResetDequeueWithTooLittleStoredIsABadNumber) {
    QTRCircularBuffer2 buffer(stereo48(), 1024, "early", 1024);
    AudioBufferListStorage in(stereo48(), 100);
    buffer.storeSamples(in.list(), 100);
    EXPECT_EQ(buffer.resetDequeue(), kCircularBadDequeueNumber);
    EXPECT_EQ(buffer.numberOfAutomaticResetsBadDequeueNum(), 1);
    EXPECT_EQ(buffer.managedDequeueFrameNumber(), 0);
}

TEST(QTRCircularBuffer2, SetDequeueLatencyHasAFloorAndResets) {
    QTRCircularBuffer2 buffer(stereo48(), 1024, "lat", 1024);
    AudioBufferListStorage in(stereo48(), 512);
    buffer.storeSamples(in.list(), 512);
    buffer.setDequeueLatency(100);
    EXPECT_EQ(buffer.dequeueLatency(), 768u);
    EXPECT_EQ(buffer.lastStoredFrameNumber(), 0);
    buffer.storeSamples(in.list(), 512);
    buffer.setDequeueLatency(768);  // unchanged: no reset
    EXPECT_EQ(buffer.lastStoredFrameNumber(), 512);
}

TEST(QTRCircularBuffer2, ALatencyTheRingCannotHoldIsClampedAndStillPlays) {
    // A device input's ring (4096 + 1024 frames asked, 8192 made). Ten times a 4096-frame
    // device buffer would put the reader far behind anything the ring keeps.
    QTRCircularBuffer2 buffer(stereo48(), 4096, "big", 1024);
    const auto capacity = buffer.capacityInFrames();
    ASSERT_GE(capacity, 5120);
    ASSERT_LT(capacity, 46080);
    UserDefaults::standard().set(kqtrAudioRingLatency, 10);
    buffer.computeDequeueLatency(0, 4096, 512);
    UserDefaults::standard().remove(kqtrAudioRingLatency);
    EXPECT_EQ(buffer.dequeueLatency(), static_cast<std::uint64_t>(capacity - 1024));
    // Writer and reader in step at 512 frames: once past the latency, the reader gets the
    // ramp back, not silence or overwritten frames.
    AudioBufferListStorage in(stereo48(), 512), out(stereo48(), 512);
    const int rounds = static_cast<int>(capacity / 512) + 10;
    for (int i = 0; i < rounds; ++i) {
        fillRamp(in, 512, static_cast<std::int64_t>(i) * 512);
        ASSERT_EQ(buffer.storeSamples(in.list(), 512), 0);
        // Silence (0 frames) until the ring holds the latency, then whole reads.
        ASSERT_EQ(buffer.fetchSamples(out.list(), 512), (i + 1) * 512 > capacity - 1024 ? 512 : 0) << i;
    }
    EXPECT_FLOAT_EQ(sampleAt(out, 0, 0), static_cast<float>(rounds * 512 - (capacity - 1024)));
}

TEST(QTRCircularBuffer2, LatencyMultiplierIsClamped) {
    auto& defaults = UserDefaults::standard();
    defaults.set(kqtrAudioRingLatency, 0.5);
    EXPECT_DOUBLE_EQ(QTRCircularBuffer2::latencyMultiplier(), 1.1);
    defaults.set(kqtrAudioRingLatency, 25);
    EXPECT_DOUBLE_EQ(QTRCircularBuffer2::latencyMultiplier(), 10.0);
    defaults.set(kqtrAudioRingLatency, 2);
    QTRCircularBuffer2 buffer(stereo48(), 1024, "dev", 1024);
    buffer.computeDequeueLatency(100, 512, 388);
    EXPECT_EQ(buffer.dequeueLatency(), 2000u);
    defaults.remove(kqtrAudioRingLatency);
}

TEST(QTRCircularBuffer2, AveragePowerIsMeanOfFirstBufferTimesThousand) {
    AudioBufferListStorage s(AudioStreamDescription::float32(48000, 1), 4);
    auto* p = static_cast<float*>(s.list()->buffers[0].data);
    p[0] = 0.5f, p[1] = 0.5f, p[2] = -0.25f, p[3] = 0.25f;
    EXPECT_FLOAT_EQ(QTRCircularBuffer2::computeAveragePower(s.list()), 250.0f);
    EXPECT_EQ(QTRCircularBuffer2::computeAveragePower(nullptr), 0.0f);
}

namespace {
// Reads a ramp (see fillRamp) until the writer is done and the ring drained to its
// latency; every delivered frame must continue the ramp except across a counted
// repositioning.
struct RampReading {
    std::uint64_t delivered = 0, badFrames = 0;
};
// The reader gives up after a minute (a failure): a writer that never finishes, or a ring
// that refuses every fetch, then ends the test instead of hanging it. Giving up raises
// `abandon`, which releases a writer waiting for room.
RampReading readRamp(QTRCircularBuffer2& buffer, const std::atomic<bool>& done, std::uint32_t chunk,
                     std::atomic<bool>& abandon) {
    RampReading r;
    AudioBufferListStorage out(stereo48(), chunk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done || buffer.pointerDistance() > static_cast<std::int64_t>(buffer.dequeueLatency() + chunk)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the reader gave up after a minute with " << r.delivered << " frames delivered";
            abandon = true;
            break;
        }
        out.setFrameLength(chunk);
        const auto start = buffer.managedDequeueFrameNumber();
        const std::int32_t got = buffer.fetchSamples(out.list(), chunk);
        EXPECT_GE(got, 0);
        if (got <= 0) {
            std::this_thread::yield();
            continue;
        }
        const auto first = static_cast<std::int64_t>(sampleAt(out, 0, 0));
        if (start != 0 && first != start) {
            // Only a repositioning may move the reader.
            EXPECT_GT(buffer.numberOfAutomaticResetsTooFast() + buffer.numberOfAutomaticResetsLagging(), 0);
        }
        for (std::int32_t i = 0; i < got; ++i) {
            if (sampleAt(out, 0, i) != static_cast<float>(first + i) ||
                std::fabs(sampleAt(out, 1, i) - (static_cast<float>(first + i) + 0.1f)) > 0.01f)
                ++r.badFrames;
        }
        r.delivered += static_cast<std::uint64_t>(got);
    }
    return r;
}

// Keeps the producer within half a ring of the consumer so the reader is never lapped.
// False when the reader gave up.
bool waitForRoom(const QTRCircularBuffer2& buffer, const std::atomic<bool>& abandon) {
    while (buffer.pointerDistance() > buffer.capacityInFrames() / 2) {
        if (abandon) return false;
        std::this_thread::yield();
    }
    return true;
}

// Raises the flag when the writer's scope ends, however it ends, so the reader's loop
// always finishes.
struct RaiseOnExit {
    std::atomic<bool>& flag;
    ~RaiseOnExit() { flag = true; }
};

// The shape of the media layer's audio sample: interleaved floats and a channel count.
struct InterleavedSample {
    std::vector<float> interleaved;
    int channels = 2;
};

// A stereo ramp sample as fillRamp makes it, interleaved.
InterleavedSample rampSample(std::uint32_t frames, std::int64_t first) {
    InterleavedSample s;
    s.interleaved.resize(static_cast<std::size_t>(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        s.interleaved[2 * i] = static_cast<float>(first + i);
        s.interleaved[2 * i + 1] = static_cast<float>(first + i) + 0.1f;
    }
    return s;
}
}  // namespace

// One writer and one reader thread, as a capture callback and an I/O thread use it.
TEST(QTRCircularBuffer2, WriterAndReaderThreads) {
    QTRCircularBuffer2 buffer(stereo48(), 8192, "threads", 1024);
    constexpr std::uint32_t kChunk = 256;
    constexpr int kChunks = 3000;
    std::atomic<bool> done{false}, abandon{false};
    std::thread writer([&] {
        RaiseOnExit finished{done};
        AudioBufferListStorage in(stereo48(), kChunk);
        for (int i = 0; i < kChunks; ++i) {
            if (!waitForRoom(buffer, abandon)) return;
            fillRamp(in, kChunk, static_cast<std::int64_t>(i) * kChunk);
            ASSERT_EQ(buffer.storeSamples(in.list(), kChunk), 0) << "chunk " << i;
        }
    });
    const RampReading r = readRamp(buffer, done, kChunk, abandon);
    writer.join();
    EXPECT_EQ(r.badFrames, 0u);
    EXPECT_GT(r.delivered, static_cast<std::uint64_t>(kChunks) * kChunk / 2);
    EXPECT_EQ(buffer.failedFetches(), 0u);
    EXPECT_EQ(buffer.failedStores(), 0u);
}

TEST(QTRCircularBuffer2, SampleStoreSpreadsInterleavedChannels) {
    QTRCircularBuffer2 buffer(stereo48(), 4096, "sample", 1024);
    ASSERT_EQ(buffer.storeSamples(rampSample(1024, 0)), 0);
    ASSERT_EQ(buffer.storeSamples(rampSample(512, 1024)), 0);
    EXPECT_EQ(buffer.lastStoredFrameNumber(), 1536);
    AudioBufferListStorage out(stereo48(), 256);
    ASSERT_EQ(buffer.fetchSamples(out.list(), 256), 256);
    EXPECT_FLOAT_EQ(sampleAt(out, 0, 0), 512.0f);
    EXPECT_FLOAT_EQ(sampleAt(out, 1, 0), 512.1f);
    EXPECT_FLOAT_EQ(sampleAt(out, 1, 255), 767.1f);
}

TEST(QTRCircularBuffer2, PlanarMediaSamplesAreStoredByChannel) {
    QTRCircularBuffer2 buffer(stereo48(), 4096, "planar", 1024);
    for (const std::int64_t first : {0, 1024}) {
        const auto ramp = rampSample(1024, first);
        const auto sample = platform::AudioSampleBuffer::fromInterleaved(ramp.interleaved.data(), 1024, 2, 48000,
                                                                         platform::MediaTime::zero());
        ASSERT_EQ(buffer.storeSamples(sample), 0);
    }
    AudioBufferListStorage out(stereo48(), 256);
    ASSERT_EQ(buffer.fetchSamples(out.list(), 256), 256);
    EXPECT_FLOAT_EQ(sampleAt(out, 0, 0), 1024.0f);
    EXPECT_FLOAT_EQ(sampleAt(out, 1, 255), 1279.1f);

    const platform::AudioSampleBuffer mono(1, 48000, 64, platform::MediaTime::zero()), empty(2, 48000, 0, {});
    EXPECT_EQ(buffer.storeSamples(mono), kCircularNoSampleList);
    EXPECT_EQ(buffer.storeSamples(empty), kCircularNoSampleList);
    EXPECT_EQ(buffer.lastStoredFrameNumber(), 2048) << "nothing more was stored";
}

TEST(QTRCircularBuffer2, SampleScratchListGrowsOnlyForLargerSamples) {
    QTRCircularBuffer2 buffer(stereo48(), 4096, "scratch", 1024);
    EXPECT_EQ(buffer.internalABLSize(), 0u);
    ASSERT_EQ(buffer.storeSamples(rampSample(256, 0)), 0);
    const auto first = buffer.internalABLSize();
    EXPECT_GE(first, 2u * 256 * sizeof(float));
    ASSERT_EQ(buffer.storeSamples(rampSample(128, 256)), 0);
    EXPECT_EQ(buffer.internalABLSize(), first);
    ASSERT_EQ(buffer.storeSamples(rampSample(512, 384)), 0);
    EXPECT_GT(buffer.internalABLSize(), first);
}

TEST(QTRCircularBuffer2, SampleStoreRefusesWhatItCannotHold) {
    QTRCircularBuffer2 buffer(stereo48(), 1024, "refuse", 1024);
    InterleavedSample mono{std::vector<float>(64, 0.5f), 1};
    InterleavedSample partialFrame{std::vector<float>(63, 0.5f), 2};
    InterleavedSample noChannels{std::vector<float>(64, 0.5f), 0};
    for (const auto* s : {&mono, &partialFrame, &noChannels}) EXPECT_EQ(buffer.storeSamples(*s), kCircularNoSampleList);
    EXPECT_EQ(buffer.lastStoredFrameNumber(), 0) << "nothing was stored";
    EXPECT_EQ(buffer.failedStores(), 3u);
    const auto tooMany = static_cast<std::uint32_t>(buffer.capacityInFrames()) + 1;
    EXPECT_EQ(buffer.storeSamples(rampSample(tooMany, 0)), kCircularTooMuch);
    EXPECT_EQ(buffer.lastStoredFrameNumber(), tooMany);

    QTRCircularBuffer2 noRing(AudioStreamDescription::float32(48000, 0), 1024);
    EXPECT_EQ(noRing.storeSamples(rampSample(16, 0)), kCircularNoList) << "a sample store without a ring answers -1";
}

TEST(QTRCircularBuffer2, DequeueLatencyFromADevice) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    auto hal = std::make_shared<platform::FakeAudioHal>();
    qtr::testing::resetAudioDevices(hal);
    auto dev = platform::FakeAudioHal::makeDevice("ring-dev", "ring device", 2, 0);
    dev.running = true;
    dev.ioBufferFrames = 512;
    dev.inputSafetyOffset = 100;
    auto device = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
    ASSERT_TRUE(device);

    UserDefaults::standard().set(kqtrAudioRingLatency, 2);
    QTRCircularBuffer2 buffer(stereo48(), 1024, "dev", 1024);
    QTRError error;
    ASSERT_TRUE(buffer.computeDequeueLatencyFor(device, 388, &error));
    EXPECT_EQ(buffer.dequeueLatency(), 2000u);  // 2 x (388 + 100 + 512)
    EXPECT_FALSE(buffer.computeDequeueLatencyFor(nullptr, 388, &error));
    EXPECT_EQ(error.localizedDescription(), "No audio device given, cannot compute new latency");
    EXPECT_EQ(buffer.dequeueLatency(), 2000u);
    UserDefaults::standard().remove(kqtrAudioRingLatency);

    device.reset();
    main->runUntilIdle();
    qtr::testing::resetAudioDevices(nullptr);
    setMainQueue(nullptr);
}

class RingStatistics : public ::testing::Test {
protected:
    void SetUp() override {
        setMainQueue(main);
        Statistics::shared().setChangeInterval(0);
        Statistics::shared().enabled = true;
        Statistics::shared().clear();
    }
    void TearDown() override {
        Statistics::shared().enabled = false;
        setMainQueue(nullptr);
    }
    static std::size_t count(const std::string& series) {
        auto s = Statistics::shared().getSeries(series);
        return s ? s->stats.size() : 0;
    }
    static double last(const std::string& series) { return Statistics::shared().getSeries(series)->stats.back().value.value; }
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
};

TEST_F(RingStatistics, PostedOnRequestOncePerNewValue) {
    QTRCircularBuffer2 buffer(stereo48(), 1024, "req", 1024);
    AudioBufferListStorage in(stereo48(), 1024), out(stereo48(), 1024);
    for (int i = 0; i < 2; ++i) buffer.storeSamples(in.list(), 1024);
    ASSERT_EQ(buffer.fetchSamples(out.list(), 512), 512);  // distance 2048 when asked
    buffer.postStatistics();
    main->runUntilIdle();
    ASSERT_EQ(count("AQ: req"), 1u);
    EXPECT_EQ(last("AQ: req"), 2048);
    buffer.postStatistics();  // nothing new
    main->runUntilIdle();
    EXPECT_EQ(count("AQ: req"), 1u);
    EXPECT_EQ(count("AE: Fast req"), 0u);

    out.setFrameLength(1024);
    ASSERT_EQ(buffer.fetchSamples(out.list(), 1024), 1024);  // distance 512 < 1024: too fast
    buffer.postStatistics();
    main->runUntilIdle();
    EXPECT_EQ(count("AQ: req"), 2u);
    ASSERT_EQ(count("AE: Fast req"), 1u);
    EXPECT_EQ(last("AE: Fast req"), 512);
    EXPECT_EQ(count("AE: Lag req"), 0u);
}

TEST_F(RingStatistics, TimerPostsWhileStatisticsAreOn) {
    QTRCircularBuffer2 buffer(stereo48(), 1024, "timed", 1024, 50, true);
    EXPECT_TRUE(buffer.statistics());
    AudioBufferListStorage in(stereo48(), 1024), out(stereo48(), 256);
    for (int i = 0; i < 2; ++i) buffer.storeSamples(in.list(), 1024);
    ASSERT_EQ(buffer.fetchSamples(out.list(), 256), 256);
    EXPECT_TRUE(main->runUntil([] { return count("AQ: timed") == 1; }, std::chrono::seconds(5)));

    buffer.setStatistics(false);
    out.setFrameLength(256);
    ASSERT_EQ(buffer.fetchSamples(out.list(), 256), 256);
    main->runFor(std::chrono::milliseconds(600));
    EXPECT_EQ(count("AQ: timed"), 1u) << "no timer while statistics are off";
}

// The sample-buffer store on the writer thread, fetches on the reader thread, and the
// statistics timer reading both sides' values on the global queue.
TEST_F(RingStatistics, SampleWriterReaderAndStatisticsThreads) {
    QTRCircularBuffer2 buffer(stereo48(), 8192, "sthreads", 1024, 50, true);
    constexpr std::uint32_t kChunk = 256;
    constexpr int kChunks = 2000;
    std::atomic<bool> done{false}, abandon{false};
    std::thread writer([&] {
        RaiseOnExit finished{done};
        std::int64_t next = 0;
        for (int i = 0; i < kChunks; ++i) {
            if (!waitForRoom(buffer, abandon)) return;
            const std::uint32_t frames = kChunk / 2 + static_cast<std::uint32_t>(i % 3) * kChunk / 2;
            ASSERT_EQ(buffer.storeSamples(rampSample(frames, next)), 0) << "chunk " << i;
            next += frames;
        }
    });
    std::thread requester([&] {
        while (!done) {
            buffer.postStatistics();
            // Requests about as often as a real-time statistics timer's, racing the writer.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const RampReading r = readRamp(buffer, done, kChunk, abandon);
    writer.join();
    requester.join();
    EXPECT_EQ(r.badFrames, 0u);
    EXPECT_GT(r.delivered, static_cast<std::uint64_t>(kChunks) * kChunk / 2);
    EXPECT_EQ(buffer.failedStores(), 0u);
    main->runUntilIdle();
    EXPECT_GE(count("AQ: sthreads"), 1u);
}

// The reader learns when the frames it reads were captured: the latest timed store's time,
// counted on to the read position at the ring's rate; nothing before a timed store, before
// the reader begins, or after a reset.
TEST(QTRCircularBuffer2, ReadPositionCarriesTheCaptureTimeOfItsFrames) {
    QTRCircularBuffer2 buffer(stereo48(), 4096, "timed", 1024);
    AudioBufferListStorage in(stereo48(), 480), out(stereo48(), 256);
    constexpr std::uint64_t kStart = 7'000'000'000;  // the first frame's capture time
    auto captureOf = [](std::int64_t frame) { return kStart + static_cast<std::uint64_t>(frame) * 1'000'000'000 / 48000; };
    fillRamp(in, 480, 0);
    ASSERT_EQ(buffer.storeSamples(in.list(), 480), 0);  // untimed
    EXPECT_EQ(buffer.hostTimeOfReadPosition(), 0u);
    for (std::int64_t first = 480; first < 480 * 4; first += 480) {
        fillRamp(in, 480, first);
        // Each store's time is its first frame's, jittered as a capture thread measures it.
        ASSERT_EQ(buffer.storeSamplesCapturedAt(in.list(), 480, captureOf(first) + (first % 960 ? 300'000 : 0)), 0);
    }
    // The reader has not begun: it will begin one latency (1024 frames) behind the writer.
    EXPECT_NEAR(static_cast<double>(buffer.hostTimeOfReadPosition()), static_cast<double>(captureOf(1920 - 1024)) + 300'000,
                1000);
    out.setFrameLength(256);
    ASSERT_EQ(buffer.fetchSamples(out.list(), 256), 256);
    const auto read = static_cast<std::int64_t>(sampleAt(out, 0, 0)) + 256;  // the next frame to read
    // The latest store (frame 1440, measured 300 us late) times the read position.
    const double expected = static_cast<double>(captureOf(read)) + 300'000;
    EXPECT_NEAR(static_cast<double>(buffer.hostTimeOfReadPosition()), expected, 1000);
    // A timed planar sample times the ring by its presentation time.
    platform::AudioSampleBuffer sample(2, 48000, 480, platform::MediaTime::fromHostNanoseconds(
                                                          static_cast<std::int64_t>(captureOf(1920)) + 2'000'000));
    ASSERT_EQ(buffer.storeSamples(sample), 0);
    EXPECT_NEAR(static_cast<double>(buffer.hostTimeOfReadPosition()), static_cast<double>(captureOf(read)) + 2'000'000,
                1000);
    buffer.reset();
    EXPECT_EQ(buffer.hostTimeOfReadPosition(), 0u);
}
