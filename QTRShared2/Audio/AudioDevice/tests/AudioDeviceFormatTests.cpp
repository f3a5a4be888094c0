#include <cstdlib>

#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"

namespace qtr::testing {
namespace {

using Formats = AudioDeviceFixture;

TEST_F(Formats, SafetyOffsetIs512UnlessRunningThenTheLargerSide) {
    struct Case {
        bool running;
        uint32_t in, out, expected;
    };
    for (auto c : {Case{false, 32, 16, 512}, Case{true, 32, 16, 32}, Case{true, 8, 64, 64}}) {
        auto dev = Fake::makeDevice("dev" + std::to_string(c.in) + std::to_string(c.running), "d", 1, 1);
        dev.running = c.running;
        dev.inputSafetyOffset = c.in;
        dev.outputSafetyOffset = c.out;
        auto d = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
        EXPECT_EQ(d->safetyOffset(), c.expected) << c.running << " " << c.in << " " << c.out;
    }
    auto dev = Fake::makeDevice("failing", "d", 1, 1);
    dev.running = true;
    dev.inputSafetyOffset = 40;
    auto d = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
    hal->failCall("getSafetyOffset.output", kAudioHardwareUnspecifiedError);
    EXPECT_EQ(d->safetyOffset(), 40u) << "a failed playback offset answers the input one";
}

TEST_F(Formats, StreamDescriptionsAndChannelCounts) {
    auto inputOnly = AudioDevice::deviceForCoreAudioID(add("mic", 1, 0));
    AudioStreamBasicDescription asbd;
    EXPECT_FALSE(inputOnly->audioStreamBasicDescription(true, &asbd)) << "true selects the output side";
    EXPECT_TRUE(inputOnly->audioStreamBasicDescription(false, &asbd));
    EXPECT_EQ(asbd.channelsPerFrame, 1u);
    EXPECT_FALSE(inputOnly->audioStreamBasicDescription(false, nullptr));

    auto dev = Fake::makeDevice("multi", "two streams", 0, 0);
    dev.outputStreams = {Fake::floatFormat(2), Fake::floatFormat(2)};
    auto multi = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
    ASSERT_TRUE(multi->audioStreamBasicDescription(true, &asbd));
    EXPECT_EQ(asbd.channelsPerFrame, 4u);
    EXPECT_EQ(asbd.sampleRate, 48000);
    EXPECT_EQ(multi->numberOfChannels(false), 4u);
    EXPECT_TRUE(multi->doesDeviceHaveStreams(false));
    EXPECT_FALSE(multi->doesDeviceHaveStreams(true));
    EXPECT_EQ(multi->deviceOutputDescription(), " 4 ch,  48000 Hz, 'lpcm'");
}

TEST_F(Formats, EachStreamAnswersItsOwnCurrentFormat) {
    auto dev = Fake::makeDevice("mixed", "mixed streams", 0, 0);
    dev.outputStreams = {Fake::floatFormat(2), Fake::floatFormat(6)};
    // Available format number 1 of stream 1 is something else entirely.
    dev.availableFormats[{false, 1}] = {Fake::floatFormat(6), Fake::floatFormat(1)};
    auto d = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
    EXPECT_EQ(d->numberOfChannelsForStream(false, 0), 2u);
    EXPECT_EQ(d->numberOfChannelsForStream(false, 1), 6u);
    EXPECT_EQ(d->numberOfChannelsForStream(false, 7), 6u) << "clamped to the last stream";
    AudioStreamBasicDescription asbd;
    ASSERT_TRUE(d->audioStreamBasicDescription(true, 1, &asbd));
    EXPECT_EQ(asbd.channelsPerFrame, 6u);
}

TEST_F(Formats, BufferSizesAndRate) {
    auto dev = Fake::makeDevice("buf", "buffers", 0, 2);
    dev.ioBufferFrames = 256;
    auto d = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
    EXPECT_EQ(d->bufferSizeInFrames(), 256u);
    EXPECT_EQ(d->deviceMaxVariableBufferSizeInFrames(), 256u) << "no variable size: the I/O buffer size";
    hal->modifyDevice(d->deviceID(), [](auto& x) { x.maxVariableBufferFrames = 1024; });
    EXPECT_EQ(d->deviceMaxVariableBufferSizeInFrames(), 1024u);

    QTRError error;
    EXPECT_TRUE(d->setNominalSampleRate(44100, &error));
    EXPECT_EQ(d->nominalSampleRate(), 44100);
    hal->modifyDevice(d->deviceID(), [](auto& x) { x.sampleRateSettable = false; });
    EXPECT_FALSE(d->setNominalSampleRate(96000, &error));
    EXPECT_EQ(error.domain, "QTR Audio");
    EXPECT_NE(error.localizedDescription().find("Cannot set the nominal sample rate for buffers"), std::string::npos);
    EXPECT_FALSE(d->setNominalSampleRate(96000, nullptr));

    // The proxy has no utility object of its own.
    auto proxy = AudioDevice::proxiedDefaultSystemOutput();
    EXPECT_FALSE(proxy->setNominalSampleRate(48000, &error));
    EXPECT_EQ(error.localizedDescription(), "No device. Cannot set nominal sample rate");
}

TEST_F(Formats, CurrentTime) {
    auto d = AudioDevice::deviceForCoreAudioID(add("clock", 0, 2));
    AudioTimeStamp ts;
    QTRError error;
    EXPECT_FALSE(d->currentTime(&ts, &error)) << "not running";
    EXPECT_EQ(error.domain, "Audio");
    EXPECT_FALSE(d->currentTime(&ts, nullptr));
    hal->modifyDevice(d->deviceID(), [](auto& x) { x.running = true; });
    ASSERT_TRUE(d->currentTime(&ts, nullptr));
    EXPECT_TRUE(ts.flags & kAudioTimeStampSampleTimeValid);
    EXPECT_TRUE(ts.flags & kAudioTimeStampRateScalarValid);
    EXPECT_GT(ts.hostTime, 0u);
    try {
        d->currentTime(nullptr, nullptr);
        FAIL();
    } catch (const QTRException& e) {
        EXPECT_EQ(e.name(), "Audio");
        EXPECT_EQ(e.reason(), "No timestamp provided");
    }
}

TEST_F(Formats, DataSourcesByName) {
    auto dev = Fake::makeDevice("ports", "ports", 1, 0);
    dev.dataSources[kAudioObjectPropertyScopeInput] = {{1, "Internal Mic"}, {2, "Line In"}};
    dev.currentDataSource[kAudioObjectPropertyScopeInput] = 1;
    auto d = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
    EXPECT_EQ(d->currentRecordingDatasource(), "Internal Mic");
    EXPECT_EQ(d->currentPlaybackDatasource(), std::nullopt);
    d->setCurrentRecordingDatasource("Line In");
    EXPECT_EQ(d->currentRecordingDatasource(), "Line In");
    d->setCurrentRecordingDatasource("No Such Source");
    EXPECT_EQ(d->currentRecordingDatasource(), "Line In");
    hal->modifyDevice(d->deviceID(), [](auto& x) { x.currentDataSource[kAudioObjectPropertyScopeInput] = 0; });
    EXPECT_EQ(d->currentRecordingDatasource(), std::nullopt);
}

}  // namespace
}  // namespace qtr::testing
