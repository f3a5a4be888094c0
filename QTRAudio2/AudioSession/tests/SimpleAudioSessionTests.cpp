// The capture session on the fake sound hardware and a hand-clocked null device: what it
// asks the device for, its preview output, and what a failed change of device leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

#include "QTRAudio2/AudioSession/SimpleAudioSession.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "platform/pulse/FakeAudioHal.h"
#include "platform/pulse/NullIoBackend.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

using namespace qtr;

namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        hal = std::make_shared<platform::FakeAudioHal>();
        auto mic = platform::FakeAudioHal::makeDevice("mic", "Mic", 2, 0);
        mic.sampleRate = 44100;
        hal->addDevice(mic);
        hal->addDevice(platform::FakeAudioHal::makeDevice("out", "Out", 0, 2));
        qtr::testing::resetAudioDevices(hal);
        backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::manual);
        platform::io::NullBackend::Device d;
        d.name = "mic";
        d.generator = [](float* interleaved, std::uint32_t frames, std::uint32_t channels, const platform::io::IoTime&) {
            for (std::uint32_t i = 0; i < frames * channels; ++i) interleaved[i] = 0.5f;
        };
        backend->addDevice(d);
        backend->addDevice({"out", 0, {}, {}, false});
        // A microphone whose every sample is its own frame number, and the host time of frame 0.
        auto counting = platform::FakeAudioHal::makeDevice("count", "Count", 1, 0);
        counting.sampleRate = 44100;
        hal->addDevice(counting);
        qtr::testing::resetAudioDevices(hal);
        platform::io::NullBackend::Device c;
        c.name = "count";
        c.generator = [this](float* interleaved, std::uint32_t frames, std::uint32_t, const platform::io::IoTime& time) {
            if (time.sampleTime == 0) firstHostNs = time.hostTimeNs;
            for (std::uint32_t i = 0; i < frames; ++i) interleaved[i] = static_cast<float>(time.sampleTime) + i;
        };
        backend->addDevice(c);
        platform::io::installIoBackend(backend);
    }
    void TearDown() override {
        platform::io::installIoBackend(nullptr);
        qtr::testing::resetAudioDevices(nullptr);
    }
    static CaptureDevice device(const std::string& uid) {
        CaptureDevice c;
        c.uniqueID = uid;
        c.localizedName = uid;
        c.mediaTypes = {MediaType::audio};
        return c;
    }
    std::shared_ptr<platform::FakeAudioHal> hal;
    std::shared_ptr<platform::io::NullBackend> backend;
    std::atomic<std::uint64_t> firstHostNs{0};
};

}  // namespace

TEST_F(SessionTest, ForcedFloatUsesTheTargetRateOrTheDevicesOwn) {
    struct Case {
        bool force;
        std::optional<double> target;
        std::optional<double> expectedRate;  // none: no settings at all
    };
    for (const Case& c : {Case{false, 48000.0, std::nullopt}, Case{true, std::nullopt, 44100.0}, Case{true, 48000.0, 48000.0}}) {
        SimpleAudioSession session(device("mic"), c.force, c.target);
        ASSERT_EQ(session.outputSettings().has_value(), c.expectedRate.has_value());
        if (c.expectedRate) {
            EXPECT_EQ(session.outputSettings()->sampleRate, *c.expectedRate);
            EXPECT_EQ(session.outputSettings()->numberOfChannels, 2u);
            EXPECT_EQ(session.outputSettings()->formatID, ca::kAudioFormatLinearPCM);
        }
    }
    try {
        SimpleAudioSession missing(device("nothing"), true, 48000.0);
        FAIL() << "a device that does not exist was opened";
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::noAudioDevice);
    }
}

TEST_F(SessionTest, DeliversWhileRunningAndKeepsItsDeviceWhenAChangeFails) {
    std::atomic<std::int64_t> frames{0};
    std::atomic<float> last{0};
    SimpleAudioSession session(device("mic"), true, 44100.0, [&](const platform::AudioSampleBuffer& b) {
        // The sample first: once the count shows a block, its sample is there to read.
        last = b.channelData(1)[0];
        frames += b.frameCount();
    });
    session.start();
    EXPECT_TRUE(session.isRunning());
    backend->advance(4410);
    EXPECT_TRUE(::qtr::testing::eventually([&] { return frames.load() >= 4320; }, std::chrono::milliseconds(1000)))
        << frames.load();
    EXPECT_FLOAT_EQ(last.load(), 0.5f);

    EXPECT_THROW(session.setInputDevice(device("nothing")), AudioErrors);
    EXPECT_EQ(session.inputDevice().uniqueID, "mic");
    EXPECT_TRUE(session.isRunning()) << "a failed change leaves the old device recording";
    session.stop();
    EXPECT_FALSE(session.isRunning());
}

TEST_F(SessionTest, PreviewOutputVolume) {
    SimpleAudioSession session(device("mic"), true, 44100.0);
    EXPECT_EQ(session.volume(), 1.0f);
    session.setVolume(0.3f);  // no preview: nothing changes
    EXPECT_EQ(session.volume(), 1.0f);
    session.setPreviewOutputDevice(nullptr);  // none to remove
    EXPECT_FALSE(session.hasPreviewOutput());

    auto out = AudioDevice::deviceForCoreAudioUID("out");
    ASSERT_TRUE(out);
    session.setPreviewOutputDevice(out);
    EXPECT_TRUE(session.hasPreviewOutput());
    session.setVolume(0.3f);
    EXPECT_FLOAT_EQ(session.volume(), 0.3f);
    session.setPreviewOutputDevice(out);  // a fresh preview at volume 1
    EXPECT_EQ(session.volume(), 1.0f);
    session.setPreviewOutputDevice(nullptr);
    EXPECT_FALSE(session.hasPreviewOutput());
    EXPECT_EQ(session.previewDevice(), nullptr);
}

// The capture writes on while the session hands its blocks over: every block carries the
// capture time of its own first frame, never that of frames written after the session read it.
TEST_F(SessionTest, EveryDeliveredBlockCarriesTheTimeOfItsOwnFirstFrame) {
    struct Block {
        double firstFrame;
        std::int64_t ns;
        std::int64_t frames;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Block> blocks;
    std::int64_t deliveredFrames = 0;
    SimpleAudioSession session(device("count"), true, 44100.0, [&](const platform::AudioSampleBuffer& b) {
        std::lock_guard lock(mutex);
        blocks.push_back({b.channelData(0)[0], b.presentationTime().nanoseconds(), b.frameCount()});
        deliveredFrames += b.frameCount();
        arrived.notify_all();
    });
    session.start();
    // Writes go on all the time the session delivers, a tenth of a second ahead at most.
    std::int64_t advanced = 0;
    for (;;) {
        std::unique_lock lock(mutex);
        if (blocks.size() >= 150) break;
        if (advanced - deliveredFrames >= 4410) {
            const std::size_t before = blocks.size();
            ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return blocks.size() > before; }));
            continue;
        }
        lock.unlock();
        backend->advance(64);
        advanced += 64;
    }
    session.stop();
    std::lock_guard lock(mutex);
    int wrong = 0;
    for (const auto& b : blocks) {
        const double expected = static_cast<double>(firstHostNs.load()) + b.firstFrame * 1e9 / 44100.0;
        if (std::abs(static_cast<double>(b.ns) - expected) > 1000) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "of " << blocks.size() << " blocks timed by another block's frames";
    EXPECT_EQ(session.droppedFrames(), 0u);
}

TEST(AbstractManualRendering, StartsWithoutBufferOrDevice) {
    AbstractManualRendering base;
    EXPECT_EQ(base.previewPCMBuffer, nullptr);
    EXPECT_EQ(base.device, nullptr);
    EXPECT_EQ(base.renderFormat.sampleRate(), 48000);
    EXPECT_EQ(base.renderFormat.channelCount(), 2u);
}
