#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Levels/AudioLevel.h"
#include "QTRAudio2/Levels/AudioLevelBallistics.h"
#include "QTRAudio2/Levels/AudioLevelPowerMonitor.h"
#include "platform/media/SampleBuffer.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

using namespace qtr;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- AudioLevel and the conversions ----

struct EqualityCase {
    AudioLevel a, b;
    bool equal, less;
};

TEST(AudioLevel, EqualityToleranceAndOrdering) {
    const EqualityCase cases[] = {
        {AudioLevel(1.0f), AudioLevel(1.005f), true, true},
        {AudioLevel(1.0f), AudioLevel(1.01f), true, true},  // float 1.01 - 1.0 lies just below float 0.01
        {AudioLevel(1.0f), AudioLevel(1.02f), false, true},
        {AudioLevel(-kInf), AudioLevel(-kInf), true, false},
        {AudioLevel(kNaN), AudioLevel(kNaN), false, false},
        {AudioLevel(0.5f, true), AudioLevel(0.5f, false), false, false},  // reset differs
        {AudioLevel(0.2f, true), AudioLevel(0.9f, false), false, true},   // ordering ignores reset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.description() + " vs " + c.b.description());
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a < c.b, c.less);
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash());  // equal values hash alike
        }
    }
    EXPECT_NE(AudioLevel(), AudioLevel::minimum());
    EXPECT_TRUE(AudioLevel::minimum().reset);
    EXPECT_EQ(AudioLevel::minimum().level, -kInf);
}

TEST(AudioPower, ConversionsAndAverages) {
    using P = AudioPower::Power;
    EXPECT_EQ(P::powerToDecibels(0), -kInf);
    EXPECT_FLOAT_EQ(P::powerToDecibels(1), 0);
    EXPECT_FLOAT_EQ(P::decibelsToLinear0To1(0), 1);
    EXPECT_EQ(P::decibelsToLinear0To1(-kInf), 0);
    EXPECT_NEAR(P::decibelsToLinear0To1(6), 1.995f, 0.001f);
    EXPECT_NEAR(P::decibelsToPower(-20), 0.01f, 1e-6f);
    EXPECT_NEAR(P::decibelsToLinear0To1(P::powerToDecibels(0.25f)), 0.5f, 1e-6f);

    AudioPower mixed("mic", {std::make_shared<P>(0.01f), std::make_shared<P>(0.0f)});  // -20 dB and -inf
    EXPECT_NEAR(mixed.averageDB(), -10, 1e-5);
    EXPECT_NEAR(AudioLevel(mixed).level, -10, 1e-5);
    EXPECT_EQ(mixed.description().rfind("AudioPower(mic)=db:-10", 0), 0u);

    AudioPower none("x", {});
    EXPECT_TRUE(std::isnan(none.averageDB()));
    EXPECT_TRUE(std::isnan(AudioLevel(none).level));
}

TEST(AudioPower, MeasuresEachChannelOfABuffer) {
    auto format = AVAudioFormat::standardFormat(48000, 2);
    ASSERT_TRUE(format);
    auto buffer = AVAudioPCMBuffer::make(*format, 4);
    ASSERT_TRUE(buffer);
    buffer->setFrameLength(4);
    const float left[] = {0.5f, -0.5f, 0.5f, -0.5f};  // mean square 0.25
    std::memcpy(buffer->floatChannelData()[0], left, sizeof(left));
    AudioPower power(*buffer, "dev");
    ASSERT_EQ(power.channelCount(), 2);
    EXPECT_FLOAT_EQ(power.channels[0]->power, 0.25f);
    EXPECT_NEAR(power.channels[0]->db, -6.0206f, 1e-3f);
    EXPECT_EQ(power.channels[1]->db, -kInf);  // silent channel

    // A buffer without float data: one silent entry per channel.
    auto intFormat = AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatInt16, 48000, 3, true);
    ASSERT_TRUE(intFormat);
    auto ints = AVAudioPCMBuffer::make(*intFormat, 4);
    ASSERT_TRUE(ints);
    AudioPower silent(*ints, "dev");
    ASSERT_EQ(silent.channelCount(), 3);
    for (const auto& c : silent.channels) {
        EXPECT_EQ(c->power, 0);
        EXPECT_EQ(c->db, -kInf);
    }
}

// ---- AudioLevelPowerMonitor ----

struct OneBuffer {
    explicit OneBuffer(std::vector<float> samples) : storage(1), data(std::move(samples)) {
        storage.list()->buffers[0].numberChannels = 1;
        storage.list()->buffers[0].dataByteSize = static_cast<std::uint32_t>(data.size() * sizeof(float));
        storage.list()->buffers[0].data = data.data();
    }
    const ca::AudioBufferList* list() { return storage.list(); }
    ca::AudioBufferListStorage storage;
    std::vector<float> data;
};

struct Recorder {
    std::mutex m;
    std::vector<float> values;
    void add(float v) { std::lock_guard l(m); values.push_back(v); }
    std::vector<float> get() { std::lock_guard l(m); return values; }
};

TEST(AudioLevelPowerMonitor, PublishesTheLatestPeakOnceAndTruncatesToFourDecimals) {
    AudioLevelPowerMonitor monitor("test");
    EXPECT_EQ(monitor.queueLabel(), "com.qtr.stream.output.power.test");
    Recorder seen;
    auto sub = monitor.peakPower.publisher().sink([&](float v) { seen.add(v); });
    ASSERT_EQ(seen.get().size(), 1u);
    EXPECT_TRUE(std::isnan(seen.get()[0]));  // the initial value

    monitor.publishTick();  // nothing measured yet: nothing sent
    EXPECT_EQ(seen.get().size(), 1u);

    OneBuffer loud({0.8f, -0.3f}), quiet({0.2f, 0.1f}), odd({0.123456f}), silence({0, 0});
    EXPECT_FLOAT_EQ(monitor.computeNewPowerFor(loud.list()), 0.8f);
    EXPECT_FLOAT_EQ(monitor.computeNewPowerFor(quiet.list()), 0.2f);
    monitor.publishTick();  // the latest, not the largest
    monitor.publishTick();  // unchanged: not sent again
    monitor.computeNewPowerFor(odd.list());
    EXPECT_EQ(monitor.currentPeakPowerTimes10000(), 1234);
    monitor.publishTick();
    EXPECT_TRUE(std::isnan(monitor.computeNewPowerFor(nullptr)));  // held value stays
    EXPECT_EQ(monitor.currentPeakPowerTimes10000(), 1234);
    monitor.computeNewPowerFor(silence.list());
    monitor.publishTick();
    monitor.publishTick();

    const auto values = seen.get();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_FLOAT_EQ(values[1], 0.2f);
    EXPECT_FLOAT_EQ(values[2], 0.1234f);
    EXPECT_EQ(values[3], 0.0f);
}

TEST(AudioLevelPowerMonitor, NonFinitePeaksPublishNothing) {
    AudioLevelPowerMonitor monitor("inf");
    Recorder seen;
    auto sub = monitor.peakPower.publisher().sink([&](float v) { seen.add(v); });
    OneBuffer inf({kInf, 0.1f});
    monitor.computeNewPowerFor(inf.list());
    EXPECT_EQ(monitor.currentPeakPowerTimes10000(), AudioLevelPowerMonitor::kNothingMeasured);
    monitor.publishTick();
    EXPECT_EQ(seen.get().size(), 1u);
}

TEST(AudioLevelPowerMonitor, SampleBufferPathAndBadSampleBuffers) {
    AudioLevelPowerMonitor monitor("sb");
    const float frames[] = {0.1f, -0.6f, 0.2f, 0.3f};
    auto sb = platform::AudioSampleBuffer::fromInterleaved(frames, 2, 2, 48000, platform::MediaTime::zero());
    // Mean over the planes of each plane's largest magnitude: (0.2 + 0.6) / 2.
    EXPECT_FLOAT_EQ(monitor.computeNewPowerFor(sb), 0.4f);
    EXPECT_EQ(monitor.currentPeakPowerTimes10000(), 4000);

    platform::AudioSampleBuffer bad;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(std::isnan(monitor.computeNewPowerFor(bad)));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Could not get the size of the ABL, status: "),
              std::string::npos);
    EXPECT_EQ(monitor.currentPeakPowerTimes10000(), 4000);  // unchanged
}

TEST(AudioLevelPowerMonitor, TimerPublishesAndRestartsOnlyWhenStopped) {
    AudioLevelPowerMonitor monitor("timer");
    Recorder seen;
    auto sub = monitor.peakPower.publisher().sink([&](float v) { seen.add(v); });
    OneBuffer half({0.5f});
    monitor.computeNewPowerFor(half.list());
    EXPECT_FALSE(monitor.isRunning());
    monitor.start(0.01f);
    EXPECT_TRUE(monitor.isRunning());
    monitor.start(5.0f);  // kept: the running timer stays
    ASSERT_TRUE(::qtr::testing::eventually([&] { return seen.get().size() >= 2; }, std::chrono::milliseconds(1000)));
    // The monitor's timer runs in real time: five more of its turns send nothing new.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(seen.get().size(), 2u);  // first tick sent 0.5, later ticks nothing
    EXPECT_FLOAT_EQ(seen.get()[1], 0.5f);
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    OneBuffer quarter({0.25f});
    monitor.computeNewPowerFor(quarter.list());
    monitor.start(0.01f);
    ASSERT_TRUE(::qtr::testing::eventually([&] { return seen.get().size() >= 3; }, std::chrono::milliseconds(1000)));
    ASSERT_EQ(seen.get().size(), 3u);
    EXPECT_FLOAT_EQ(seen.get()[2], 0.25f);
}

// ---- ballistics on a stepped clock ----

struct FakeClock {
    double t = 100;
    BallisticsClock fn() { return [this] { return t; }; }
};

TEST(AudioLevelBallistics, RangeFallAndLitState) {
    FakeClock clock;
    AudioLevelBallistics b("meter", 30, false, clock.fn());
    EXPECT_EQ(b.normalizedLastDBValue(), 0);
    EXPECT_FALSE(b.isLit());
    EXPECT_EQ(b.linearValueForComputedDB(0, 1), 0);

    b.acceptNewAudioLevel(-20);
    EXPECT_EQ(b.lowestValue, -20);
    EXPECT_EQ(b.peakValue, -20);
    EXPECT_EQ(b.linearValueForComputedDB(0, 1), 0);  // no range

    std::vector<bool> litChanges;
    auto sub = b.isLitPublisher().sink([&](bool v) { litChanges.push_back(v); });
    b.resetBounds();
    b.acceptNewAudioLevel(-40);
    b.acceptNewAudioLevel(-10);
    EXPECT_EQ(b.lastValueInDB, -10);
    EXPECT_EQ(b.normalizedLastDBValue(), 1);
    EXPECT_TRUE(b.isLit());
    clock.t += 1;
    b.acceptNewAudioLevel(-30);  // falls 30 dB from -10 but not below -40
    EXPECT_EQ(b.lastValueInDB, -40);
    EXPECT_EQ(b.normalizedLastDBValue(), 0);
    EXPECT_FALSE(b.isLit());
    EXPECT_EQ(litChanges, (std::vector<bool>{false, true, false}));  // real changes only
    EXPECT_EQ(b.computationCount, 4);
}

TEST(AudioLevelBallistics, LinearValueAndResetAndNonFiniteInput) {
    FakeClock clock;
    AudioLevelBallistics b(std::nullopt, 30, false, clock.fn());
    b.acceptNewAudioLevel(-kInf);  // counts as 0 dB on a fresh tracker
    EXPECT_EQ(b.lowestValue, 0);
    EXPECT_EQ(b.peakValue, 0);
    EXPECT_EQ(b.lastValueInDB, 0);
    b.acceptNewAudioLevel(-40);
    clock.t += 0.5;
    b.acceptNewAudioLevel(AudioLevel(-20, true));  // clears the range first
    EXPECT_EQ(b.lowestValue, -20);
    b.acceptNewAudioLevel(-60);
    b.lastValueInDB = -20;
    EXPECT_NEAR(b.linearValueForComputedDB(0, 1), 0.5f, 1e-6f);  // base 2
    b.lastValueInDB = 0;
    EXPECT_EQ(b.linearValueForComputedDB(0, 1), 1);
}

TEST(LinearBallistics, FallsInProportionPerCall) {
    FakeClock clock;
    LinearBallistics lin("m", 3, false, clock.fn());
    clock.t += 0.1;
    lin.acceptNewAudioLevel(0.8f);
    EXPECT_NEAR(lin.lastValue, 0.56f, 1e-5f);
    clock.t += 0.1;
    lin.acceptNewAudioLevel(0);
    EXPECT_NEAR(lin.lastValue, 0.392f, 1e-5f);
    clock.t += 0.1;
    lin.acceptNewAudioLevel(kNaN);  // NaN and negative count as silence
    EXPECT_NEAR(lin.lastValue, 0.2744f, 1e-5f);
    clock.t += 0.5;  // more than 1/weight seconds: 0 whatever the input
    lin.acceptNewAudioLevel(1.7f);
    EXPECT_EQ(lin.lastValue, 0);
}

TEST(Ballistics, SmoothingFunctions) {
    EXPECT_FLOAT_EQ(ballisticPowerValue(0.5f, 0.8f, 0.25f, 1), 0.8f);
    EXPECT_FLOAT_EQ(ballisticPowerValue(0.5f, 0.2f, 0.25f, 1), 0.425f);
    EXPECT_FLOAT_EQ(ballisticPowerValue(0.5f, 0.2f, 2, 1), 0.2f);
    EXPECT_FLOAT_EQ(ballisticPowerValue(0.5f, 0.2f, kNaN, 1), 0.5f);
    OneBuffer b({0.001f, 0.003f});
    EXPECT_FLOAT_EQ(ballisticPower(b.list(), 0.5f, 0.02f, 1000), 2.0f);
    ca::AudioBufferListStorage empty(1);  // no sample memory
    EXPECT_FLOAT_EQ(ballisticPower(empty.list(), 0.5f, 0.02f, 1000), 0.49f);
}

}  // namespace
