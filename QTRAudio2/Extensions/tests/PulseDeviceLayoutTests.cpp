// Device layouts of the test environment's PulseAudio server: a stereo null sink, a mono
// null sink and a mono sine source.
#include <gtest/gtest.h>

#include <cstdlib>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Extensions/AudioDeviceExtensions.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "platform/pulse/PulseAudioHal.h"

using namespace qtr;

namespace {

class PulseDeviceLayouts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test environment's PulseAudio server";
        auto pulse = platform::PulseAudioHal::create();
        ASSERT_TRUE(pulse->isConnected()) << pulse->lastError();
        qtr::testing::resetAudioDevices(pulse);
    }
    void TearDown() override { qtr::testing::resetAudioDevices(nullptr); }

    AudioDevicePtr device(const std::string& uid) {
        auto d = AudioDevice::deviceForCoreAudioUID(uid);
        EXPECT_TRUE(d) << uid;
        return d;
    }
};

}  // namespace

TEST_F(PulseDeviceLayouts, SinksAndSourcesReportTheirChannelMaps) {
    const struct {
        const char* uid;
        const char* channels;
    } cases[] = {{"test_out", "[Left,Right]"}, {"test_mic_sink", "[Mono]"}, {"test_sine", "[Mono]"}};
    for (const auto& c : cases) {
        auto d = device(c.uid);
        if (!d) continue;
        QTRError error;
        EXPECT_TRUE(ChannelLayout::hasPreferredChannelLayout(d->deviceID(), &error)) << c.uid;
        auto layout = ChannelLayout::preferredChannelLayout(d->deviceID(), &error);
        ASSERT_TRUE(layout) << c.uid << ": " << error.localizedDescription();
        EXPECT_EQ(layout->describeChannelDescriptions(), c.channels);
    }
}

TEST_F(PulseDeviceLayouts, OutputFormatAndMixMapFromRealDevices) {
    auto out = device("test_out");
    auto sine = device("test_sine");
    ASSERT_TRUE(out && sine);
    QTRError error;
    auto format = deviceOutputFormatWithDefaultLayout(*out, DefaultChannelOptionStandardLayouts, &error);
    ASSERT_TRUE(format) << error.localizedDescription();
    EXPECT_EQ(format->channelCount(), 2u);
    EXPECT_EQ(format->sampleRate(), 48000);
    EXPECT_FALSE(deviceOutputFormatWithDefaultLayout(*sine, DefaultChannelOptionStandardLayouts, &error));

    // The mono source reaches both sides of the stereo sink at full level.
    auto map = MatrixMixerMap::createAudioLayout(ChannelLayout::preferredChannelLayout(sine->deviceID(), &error),
                                                 format->channelLayout(), &error);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->dumpToString(), "1.00 1.00 \n");
}
