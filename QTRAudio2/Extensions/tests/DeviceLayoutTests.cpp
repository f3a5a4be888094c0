// Device-preferred layouts and formats, on the fake hardware.
#include <gtest/gtest.h>

#include <algorithm>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Extensions/AudioDeviceExtensions.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"

using namespace qtr;

namespace {

std::vector<AudioChannelDescription> labels(std::initializer_list<AudioChannelLabel> list) {
    std::vector<AudioChannelDescription> out;
    for (auto label : list) {
        AudioChannelDescription d;
        d.mChannelLabel = label;
        out.push_back(d);
    }
    return out;
}

const auto k51 = labels({kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center,
                         kAudioChannelLabel_LFEScreen, kAudioChannelLabel_LeftSurround, kAudioChannelLabel_RightSurround});

class DeviceLayouts : public qtr::testing::AudioDeviceFixture {
protected:
    // A device of one side whose preferred layout (tag 0) is `layout` on that side.
    AudioObjectID addWithLayout(const std::string& uid, bool input, std::vector<AudioChannelDescription> layout) {
        const auto channels = static_cast<std::uint32_t>(layout.size());
        auto device = Fake::makeDevice(uid, uid, input ? channels : 0, input ? 0 : channels);
        device.preferredLayout[input] = std::move(layout);
        return hal->addDevice(device);
    }
};

}  // namespace

TEST_F(DeviceLayouts, PreferredLayoutOfEitherSide) {
    const AudioObjectID speaker = addWithLayout("speaker", false, k51);
    const AudioObjectID mic = addWithLayout("mic", true, labels({kAudioChannelLabel_Mono}));
    const AudioObjectID plain = add("plain", 0, 2);
    const struct {
        AudioObjectID device;
        bool has;
        std::uint32_t channels;
    } cases[] = {{speaker, true, 6}, {mic, true, 1}, {plain, false, 0}};
    for (const auto& c : cases) {
        QTRError error;
        EXPECT_EQ(ChannelLayout::hasPreferredChannelLayout(c.device, &error), c.has) << c.device;
        EXPECT_TRUE(error.domain.empty()) << "no preferred layout is not an error";
        ChannelLayoutRecord record;
        EXPECT_EQ(ChannelLayout::preferredChannelLayout(c.device, &record, &error), c.has);
        auto layout = ChannelLayout::preferredChannelLayout(c.device, &error);
        EXPECT_EQ(layout != nullptr, c.has);
        if (c.has) EXPECT_EQ(layout->channelCount(), c.channels);
        else
            EXPECT_EQ(error.localizedDescription(), "kAudioHardwareUnknownPropertyError - device: " +
                                                        std::to_string(c.device) + " doesn't have a preferred channel layout");
    }
    EXPECT_EQ(ChannelLayout::preferredChannelLayout(speaker, nullptr)->describeChannelDescriptions(),
              "[Left,Right,Center,LFE Screen,Left Surround,Right Surround]");
}

TEST_F(DeviceLayouts, PreferredLayoutFailures) {
    const AudioObjectID speaker = addWithLayout("speaker", false, k51);
    QTRError error;
    EXPECT_FALSE(ChannelLayout::preferredChannelLayout(speaker, static_cast<ChannelLayoutRecord*>(nullptr), &error));
    EXPECT_EQ(error.localizedDescription(), "Cannot return a new audio channel layout, no pointer specified");

    hal->failCall("getPreferredChannelLayout", kAudioHardwareBadDeviceError);
    EXPECT_FALSE(ChannelLayout::hasPreferredChannelLayout(speaker, &error));
    EXPECT_EQ(error.localizedDescription(),
              "Unable to get the preferred device channel layout size, " + std::to_string(kAudioHardwareBadDeviceError));
    EXPECT_FALSE(ChannelLayout::preferredChannelLayout(speaker, &error));
    hal->clearFailures();

    // More channels than a layout may hold, and a layout that names no channel.
    const AudioObjectID wide = addWithLayout("wide", false, std::vector<AudioChannelDescription>(300));
    ChannelLayoutRecord record;
    EXPECT_FALSE(ChannelLayout::preferredChannelLayout(wide, &record, &error));
    EXPECT_EQ(error.localizedDescription(), "Unable to get the preferred device channel layout, -50");
    const AudioObjectID empty = addWithLayout("empty", false, {});
    EXPECT_FALSE(ChannelLayout::preferredChannelLayout(empty, &error));
    EXPECT_EQ(error.localizedDescription(), "Could not get preferred format for device, [] has no usable channels");
}

TEST_F(DeviceLayouts, DeviceForUID) {
    const AudioObjectID speaker = add("speaker", 0, 2);
    EXPECT_EQ(ChannelLayout::GetAudioDeviceForUID("speaker"), speaker);
    EXPECT_EQ(ChannelLayout::GetAudioDeviceForUID("nothing"), 0u);
    hal->failCall("getDeviceForUID", kAudioHardwareNotRunningError);
    try {
        ChannelLayout::GetAudioDeviceForUID("speaker");
        FAIL() << "a failing lookup raises";
    } catch (const QTRException& e) {
        EXPECT_EQ(e.name(), "GetAudioDeviceForUID");
        EXPECT_EQ(e.reason(), "Cannot find the deviceObject ID for uid: speaker");
    }
}

TEST_F(DeviceLayouts, Float32NonInterleavedForDevice) {
    addWithLayout("speaker", false, k51);
    QTRError error;
    const auto six = ca::AudioStreamDescription::float32(44100, 6, true);
    auto format = ChannelLayout::float32NonInterleavedFor(&six, "speaker", DefaultChannelOptionMono, &error);
    ASSERT_TRUE(format) << error.localizedDescription();
    EXPECT_TRUE(format->isStandard());
    EXPECT_EQ(format->sampleRate(), 44100);
    EXPECT_EQ(format->channelLayout()->describeChannelDescriptions(),
              "[Left,Right,Center,LFE Screen,Left Surround,Right Surround]");

    const auto two = ca::AudioStreamDescription::float32(48000, 2, true);
    format = ChannelLayout::float32NonInterleavedFor(&two, "no such device", DefaultChannelOptionMono, &error);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->channelCount(), 2u);
    EXPECT_FALSE(format->channelLayout());

    EXPECT_FALSE(ChannelLayout::float32NonInterleavedFor(&six, "no such device", DefaultChannelOptionMono, &error));
    EXPECT_EQ(error.localizedDescription(), "Cannot get the AudioDevice for device with UID no such device");
    hal->failCall("getDeviceForUID", kAudioHardwareNotRunningError);
    EXPECT_FALSE(ChannelLayout::float32NonInterleavedFor(&six, "speaker", DefaultChannelOptionMono, &error));
    EXPECT_EQ(error.localizedDescription(), "Cannot find the deviceObject ID for uid: speaker");
    EXPECT_FALSE(ChannelLayout::float32NonInterleavedFor(nullptr, "speaker", DefaultChannelOptionMono, &error));
    EXPECT_EQ(error.localizedDescription(), "No asbd given (its nil) - cannot create float32 channel layout");
}

TEST(ChannelLayoutFormats, Float32NonInterleavedForOption) {
    QTRError error;
    const struct {
        std::uint32_t channels;
        DefaultChannelOption option;
        const char* layout;
    } cases[] = {
        {1, DefaultChannelOptionDiscreteNumbered, "Mono"},
        {2, DefaultChannelOptionMono, "Stereo (L R)"},
        {6, DefaultChannelOptionStandardLayouts, "[Discrete 0,Discrete 1,Discrete 2,Discrete 3,Discrete 4,Discrete 5]"},
        {4, DefaultChannelOptionLeftRightAlternating, "[Left,Right,Left,Right]"},
        {3, DefaultChannelOptionStandardLayouts, "MPEG 3.0 A (L R C)"},
    };
    for (const auto& c : cases) {
        const auto asbd = ca::AudioStreamDescription::float32(32000, c.channels, true);
        auto format = ChannelLayout::float32NonInterleavedFor(&asbd, c.option, &error);
        ASSERT_TRUE(format) << c.layout;
        EXPECT_TRUE(format->isStandard());
        EXPECT_EQ(format->sampleRate(), 32000);
        EXPECT_EQ(format->channelCount(), c.channels);
        EXPECT_EQ(format->channelLayout()->describeChannelDescriptions(), c.layout);
    }
    const auto none = ca::AudioStreamDescription::float32(48000, 0);
    EXPECT_FALSE(ChannelLayout::float32NonInterleavedFor(&none, DefaultChannelOptionStandardLayouts, &error));
    EXPECT_EQ(error.localizedDescription(), "Cannot create a float32NonInterleavedFor for 0 channels");
    EXPECT_FALSE(ChannelLayout::float32NonInterleavedFor(nullptr, DefaultChannelOptionStandardLayouts, &error));
    EXPECT_EQ(error.localizedDescription(), "No asbd specific (its nil) in call. Failed.");
    const auto tooMany = ca::AudioStreamDescription::float32(48000, 300);
    EXPECT_FALSE(ChannelLayout::float32NonInterleavedFor(&tooMany, DefaultChannelOptionStandardLayouts, &error));
}

TEST_F(DeviceLayouts, DevicePreferredFormats) {
    const AudioObjectID speaker = addWithLayout("speaker", false, k51);
    const AudioObjectID plain = add("plain", 0, 4);
    QTRError error;
    const auto native = ca::AudioStreamDescription::float32(48000, 6, true);

    auto f32 = AVAudioFormat::preferredFloat32FormatFromDevice(speaker, native, DefaultChannelOptionMono, &error);
    ASSERT_TRUE(f32) << error.localizedDescription();
    EXPECT_TRUE(f32->isStandard());
    EXPECT_EQ(f32->channelCount(), 6u);
    auto own = AVAudioFormat::preferredNativeFormatFromDevice(speaker, native, DefaultChannelOptionMono, &error);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->streamDescription(), native);
    EXPECT_EQ(own->channelLayout()->channelCount(), 6u);

    // No preferred layout: the option's default for the description's channel count.
    const auto four = ca::AudioStreamDescription::float32(48000, 4, true);
    auto fallback = AVAudioFormat::preferredFloat32FormatFromDevice(plain, four, DefaultChannelOptionStandardLayouts, &error);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->channelLayout()->layoutTag(), kAudioChannelLayoutTag_Quadraphonic);

    EXPECT_FALSE(AVAudioFormat::preferredNativeFormatFromDevice(4242, native, DefaultChannelOptionMono, &error));
    EXPECT_EQ(error.localizedDescription(), "No device exists for ID: 4242");
    // A description whose channels differ from the device's layout makes no format.
    EXPECT_FALSE(AVAudioFormat::preferredNativeFormatFromDevice(speaker, four, DefaultChannelOptionMono, &error));
}

TEST_F(DeviceLayouts, DeviceOutputFormatWithDefaultLayout) {
    auto speaker = AudioDevice::deviceForCoreAudioID(addWithLayout("speaker", false, labels({kAudioChannelLabel_Left, kAudioChannelLabel_Right})));
    auto mic = AudioDevice::deviceForCoreAudioID(add("mic", 2, 0));
    QTRError error;
    auto format = deviceOutputFormatWithDefaultLayout(*speaker, DefaultChannelOptionStandardLayouts, &error);
    ASSERT_TRUE(format) << error.localizedDescription();
    EXPECT_EQ(format->channelCount(), 2u);
    EXPECT_EQ(format->channelLayout()->describeChannelDescriptions(), "[Left,Right]");
    EXPECT_FALSE(deviceOutputFormatWithDefaultLayout(*mic, DefaultChannelOptionStandardLayouts, &error));
}

TEST_F(DeviceLayouts, NonCaptureAudioDevices) {
    add("speaker", 0, 2);
    add("QTRAudioCapture:3", 0, 2);
    add("ViviruRarirUdovar:0", 0, 2);
    add("mic", 1, 0);
    add("headphones", 0, 2);
    const auto uids = [](const std::vector<AudioDevicePtr>& devices) {
        std::vector<std::string> out;
        for (auto& d : devices) out.push_back(d->deviceUID());
        return out;
    };
    EXPECT_EQ(uids(nonCaptureAudioDevices(false)), (std::vector<std::string>{"speaker", "headphones"}));
    const auto withProxy = nonCaptureAudioDevices(true);
    ASSERT_EQ(withProxy.size(), 3u);
    EXPECT_TRUE(withProxy.front()->isProxyDefaultOutput());
    EXPECT_EQ(uids({withProxy.begin() + 1, withProxy.end()}), (std::vector<std::string>{"speaker", "headphones"}));
}
