#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QTRShared2/Audio/AudioDevice/AudioChannel.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRAudio2/Extensions/ChannelLayout.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_UnitNodes.h"
#include "QTRAudio2/Mixing/AudioUnit/QTRMatrixMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/tests/MatrixMixerFixture.h"

using namespace qtr;
using qtr::testing::kMono48;
using qtr::testing::kStereo48;
using qtr::testing::MixerFixture;

TEST(DebugRenderFlags, NamesSetFlagsInOrder) {
    EXPECT_EQ(debugRenderFlags(0), "");
    EXPECT_EQ(debugRenderFlags(0x8 | 0x4), "kAudioUnitRenderAction_PreRender, kAudioUnitRenderAction_PostRender");
    EXPECT_EQ(debugRenderFlags(0x100), "** kAudioUnitRenderAction_PostRenderError **");
}

TEST(AU_MatrixMixerBase, SilentAfterInitialisationUntilMasterAndCrosspointsSet) {
    MixerFixture f;
    ASSERT_TRUE(f.make(2)) << f.error.localizedDescription();
    ca::AudioBufferListStorage out(kStereo48, 256);
    ASSERT_EQ(f.node.audioUnitRender(256, out.list()), 0);
    EXPECT_EQ(static_cast<float*>(out.list()->buffers[0].data)[10], 0.0f);
    EXPECT_FLOAT_EQ(f.node.mixer()->masterVolume(), 0.0f);
    ASSERT_TRUE(f.node.setInputOutputAndMasterVolume(1.0f, &f.error));
    f.node.setVolume(0, 0, 1.5f);   // clamped to 1
    f.node.setVolume(0, 1, 0.5f);
    f.node.setVolume(0, 1, std::numeric_limits<float>::quiet_NaN());  // refused: stays 0.5
    f.node.setVolume(1, 1, -0.2f);  // clamped to 0
    EXPECT_FLOAT_EQ(f.node.mixer()->getCrosspoint(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(f.node.mixer()->getCrosspoint(1, 1), 0.0f);
    EXPECT_FLOAT_EQ(f.node.mixer()->getCrosspoint(2, 0), 0.0f);  // beyond the inputs
    out.setFrameLength(256);
    ASSERT_EQ(f.node.audioUnitRender(256, out.list()), 0);
    // Only input bus 0 has the pull block as its source; bus 1 is silent.
    EXPECT_NEAR(static_cast<float*>(out.list()->buffers[0].data)[10], 0.1f, 1e-6);
    EXPECT_NEAR(static_cast<float*>(out.list()->buffers[1].data)[10], 0.05f, 1e-6);
}

// A device's record channels give the mixer's input volumes: a channel that is off is
// silent, one the device cannot set itself keeps its own volume.
TEST(AU_MatrixMixerBase, InputVolumesFollowTheDevicesRecordChannels) {
    MixerFixture f;
    ASSERT_TRUE(f.make(3)) << f.error.localizedDescription();
    // A device of three record channels, none with a volume control of its own.
    struct ThreeInputs final : AudioDevice {
        ThreeInputs() : AudioDevice(ProxyTag{}) {}
        std::vector<AudioChannelPtr> recordChannels() override { return channels; }
        std::vector<AudioChannelPtr> channels;
    };
    auto device = std::make_shared<ThreeInputs>();
    for (int i = 0; i < 3; ++i) device->channels.push_back(std::make_shared<AudioChannel>(device, i));
    auto& channels = device->channels;
    for (auto& c : channels) ASSERT_FALSE(c->canSetInputVolume());
    channels[0]->setEnabled(false);
    channels[0]->setVolume(0.9f);
    channels[1]->setVolume(0.4f);
    channels[2]->setVolume(0.7f);
    f.node.mixer()->setVolumesAndEnabledFrom(*device);
    const std::vector<float> expected{0.0f, 0.4f, 0.7f};
    for (std::uint32_t i = 0; i < 3; ++i) {
        float v = -1;
        ASSERT_EQ(f.node.audioUnit()->getParameter(au::kMatrixMixerParamVolume, au::kScopeInput, i, v), 0);
        EXPECT_FLOAT_EQ(v, expected[i]) << "input channel " << i;
    }
}

TEST(AU_MatrixMixerBase, RenderArgumentsAndTimeStamp) {
    MixerFixture f;
    ASSERT_TRUE(f.make(1));
    EXPECT_EQ(f.node.audioUnitRender(512, nullptr), 1);
    ca::AudioBufferListStorage empty(2);
    EXPECT_EQ(f.node.audioUnitRender(512, empty.list()), 2);
    ca::AudioBufferListStorage out(kStereo48, 256);  // 1024 bytes a buffer
    ASSERT_EQ(f.node.audioUnitRender(512, out.list()), 0);
    EXPECT_EQ(f.node.lastRenderTimestamp().sampleTime, 512);
    // More frames than the unit renders per call are refused, not written past the buffers.
    ca::AudioBufferListStorage big(kStereo48, au::kDefaultMaximumFramesPerSlice + 1);
    EXPECT_EQ(f.node.audioUnitRender(au::kDefaultMaximumFramesPerSlice + 1, big.list()), au::kErrTooManyFramesToProcess);
    EXPECT_EQ(f.node.lastRenderTimestamp().sampleTime, 512);
    // A list whose shape does not match the output format is refused.
    ca::AudioBufferListStorage mono(kMono48, 256);
    EXPECT_NE(f.node.audioUnitRender(256, mono.list()), 0);
}

TEST(AU_MatrixMixerBase, VolumesNeedAnInitialisedUnitAndObserverSeesPasses) {
    AU_MatrixMixerBase node("bare");
    QTRError error;
    EXPECT_FALSE(node.setInputOutputAndMasterVolume(1.0f, &error));
    EXPECT_EQ(error.localizedDescription(), "AU is not initialized");
    EXPECT_FALSE(node.initializeAU(nullptr, &error));
    EXPECT_EQ(error.localizedDescription(), "No output format specific om mixer");
    EXPECT_EQ(node.describeMatrixLayout(), "<uninitialized>");

    MixerFixture f;
    ASSERT_TRUE(f.make(1));
    int pre = 0, post = 0;
    f.node.setRenderObserver([&](std::uint32_t flags, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t, ca::AudioBufferList*) {
        if (flags & ca::kRenderActionPreRender) ++pre;
        if (flags & ca::kRenderActionPostRender) ++post;
    });
    ca::AudioBufferListStorage out(kStereo48, 128);
    f.node.audioUnitRender(128, out.list());
    EXPECT_EQ(pre, 1);
    EXPECT_EQ(post, 1);
    EXPECT_EQ(f.node.describeMatrixLayout().rfind("In:1, Out:2\nGlobal Volume: 0.000\n", 0), 0u);
}

TEST(ChannelLayouts, FactoryOptionsAndValidation) {
    QTRError error;
    auto six = CustomChannelLayoutFactory::factoryWithLayoutType(DefaultChannelOptionStandardLayouts).createLayout(6, &error);
    ASSERT_TRUE(six);
    EXPECT_EQ(six.get()->mChannelLayoutTag, 0u);
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(six.get()->mChannelDescriptions[i].mChannelLabel, kAudioChannelLabel_Discrete_0 + i);
    EXPECT_EQ(ChannelLayout::readableDescription(six.get(), &error), "6 Discrete Channels");
    for (std::uint32_t bad : {0u, 257u}) {
        auto record = ChannelLayoutRecord::withTag(kAudioChannelLayoutTag_Unknown | bad);
        EXPECT_FALSE(CustomChannelLayoutFactory::validateLayout(record.get(), record.size(), &error));
        EXPECT_EQ(error.localizedDescription(),
                  "Invalid layout with tag: kAudioChannelLayoutTag_Unknown, has channels: " + std::to_string(bad % 65536));
    }
    EXPECT_FALSE(CustomChannelLayoutFactory::factoryWithLayoutType(DefaultChannelOptionDiscreteNumbered).createLayout(0, &error));
    EXPECT_FALSE(CustomChannelLayoutFactory::factoryWithLayoutType(DefaultChannelOptionDiscreteNumbered).createLayout(300, &error));
    EXPECT_FALSE(CustomChannelLayoutFactory::validateLayout(nullptr, 0, &error));
    EXPECT_EQ(error.localizedDescription(), "No layout provided (its nil), not valid");
    // A description count that does not fit the record is a structural problem.
    ChannelLayoutRecord shortRecord(1);
    shortRecord.get()->mNumberChannelDescriptions = 5;
    EXPECT_FALSE(CustomChannelLayoutFactory::validateLayout(shortRecord.get(), shortRecord.size(), &error));
    EXPECT_EQ(error.localizedDescription(),
              "The channel layout is invalid: kAudio_ParamError: there is a structural problem with the layout");
}

TEST(ChannelLayouts, DescriptionsNameLabels) {
    ChannelLayoutRecord lr(2);
    lr.get()->mNumberChannelDescriptions = 2;
    lr.get()->mChannelDescriptions[0].mChannelLabel = kAudioChannelLabel_Left;
    lr.get()->mChannelDescriptions[1].mChannelLabel = 77;
    EXPECT_EQ(ChannelLayout::channelDescriptionsFor(lr.get()), "[Left,(77 for 1)]");
    EXPECT_EQ(ChannelLayout::channelDescriptionsFor(nullptr), "[nil layout provided]");
}

TEST(MatrixMixerMap, DiscreteDefaultAndMixerApplication) {
    QTRError error;
    auto in3 = CustomChannelLayoutFactory::factoryWithLayoutType(DefaultChannelOptionDiscreteNumbered).createLayout(3, &error);
    auto stereo = ChannelLayoutRecord::withTag(kAudioChannelLayoutTag_Stereo);
    auto map = MatrixMixerMap::createAudioLayout(in3.get(), stereo.get(), &error);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->dumpToString(), "1.00 0.00 \n0.00 1.00 \n1.00 0.00 \n");
    EXPECT_FLOAT_EQ(map->volumeFor(9, 9), 0.0f);  // clamped to (2, 1)
    EXPECT_FALSE(MatrixMixerMap::emptyMapFor(nullptr, stereo.get(), &error));
    EXPECT_EQ(error.localizedDescription(), "Cannot construct map - input layout is nil");
    auto none = ChannelLayoutRecord::withTag(kAudioChannelLayoutTag_Unknown);
    EXPECT_FALSE(MatrixMixerMap::emptyMapFor(stereo.get(), none.get(), &error));
    EXPECT_EQ(error.localizedDescription(), "Number of output channels is 0, something is wrong with the output layout");

    MixerFixture f;
    ASSERT_TRUE(f.make(3));
    f.node.applyAudioLayout(*map, 0, false);
    EXPECT_FLOAT_EQ(f.node.mixer()->getCrosspoint(2, 0), 1.0f);
    EXPECT_FLOAT_EQ(f.node.mixer()->getCrosspoint(1, 0), 0.0f);
    f.node.applyAudioLayout(*map, 0, true);
    EXPECT_FLOAT_EQ(f.node.mixer()->getCrosspoint(2, 0), 0.0f);
}

TEST(UnitNodes, ConverterDefaultCallbackIsSilentAndCounted) {
    AU_AudioConverterBase node(ca::AudioStreamDescription::float32(44100, 1), kStereo48);
    EXPECT_EQ(node.auClassInstance()->maximumFramesToRender(nullptr), 2048u);
    ca::AudioBufferListStorage out(kStereo48, 256);
    static_cast<float*>(out.list()->buffers[0].data)[0] = 1.0f;
    std::uint32_t flags = 0;
    ca::AudioTimeStamp ts{};
    ASSERT_EQ(node.converterAudioUnit()->render(&flags, &ts, 0, 256, out.list()), 0);
    EXPECT_EQ(static_cast<float*>(out.list()->buffers[0].data)[0], 0.0f);
    EXPECT_GE(node.stats().audioRenderCallCount.load(), 1u);
}

TEST(UnitNodes, RefusedFormatsGiveNoNode) {
    const auto none = ca::AudioStreamDescription::float32(48000, 0);
    EXPECT_THROW(AU_AudioConverterBase(none, kStereo48), QTRAudioException);
    EXPECT_THROW(AU_VarispeedBase{none}, QTRAudioException);
    auto nanRate = kStereo48;
    nanRate.sampleRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(AU_VarispeedBase{nanRate}, QTRAudioException);
    AU_SplitterBase splitter(kStereo48);
    EXPECT_EQ(splitter.splitterAudioUnit()->elementCount(au::kScopeOutput), 2u);
    EXPECT_EQ(splitter.auClassInstance()->outputFormat(1), kStereo48);
}

TEST(UnitNodes, GenericOutputStartsAndConnectableNodesGuardInvalidUnits) {
    AU_GenericOutputBase output(kStereo48);
    QTRError error;
    EXPECT_TRUE(output.start(&error));
    EXPECT_TRUE(output.auClassInstance()->isAudioUnitRunning());
    EXPECT_TRUE(output.stop(&error));
    AU_VarispeedBase vari(kStereo48);
    vari.auClassInstance()->uninitialize();
    EXPECT_TRUE(vari.stop(&error));
    QTRError untouched;
    EXPECT_FALSE(vari.connect(nullptr, 0, 0, &untouched));
    EXPECT_TRUE(untouched.domain.empty());
    EXPECT_FALSE(vari.start(&error));
    EXPECT_NE(error.localizedDescription().find("hasn't been initialized"), std::string::npos);
}

TEST(UnitNodes, SensibleMaxFramesCanBeLeftToTheHost) {
    AU_SplitterBase splitter(kStereo48);
    ASSERT_TRUE(splitter.auUninitialize(nullptr));
    ASSERT_TRUE(splitter.setMaxFramesToRender(512, nullptr));
    ignoreSettingOfMaxFPS = true;
    EXPECT_TRUE(splitter.setMaximumFramesToRenderToSensibleValue(nullptr));
    EXPECT_EQ(splitter.maximumFramesToRender(nullptr), 512u);
    ignoreSettingOfMaxFPS = false;
    EXPECT_TRUE(splitter.setMaximumFramesToRenderToSensibleValue(nullptr));
    EXPECT_EQ(splitter.maximumFramesToRender(nullptr), 2048u);
}

#include "QTRAudio2/Mixing/AudioUnit/AU_AudioConverter.h"

namespace {
struct CountingSource : QTRAU_Renderable {
    int calls = 0;
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                             ca::AudioBufferList* io) override {
        ++calls;
        auto* p = static_cast<float*>(io->buffers[0].data);
        for (std::uint32_t i = 0; i < frames; ++i) p[i] = 0.25f;
        return calls > 3 ? -1 : 0;
    }
};
}  // namespace

TEST(AU_AudioConverter, PullsItsSourceAndCountsFailures) {
    auto source = std::make_shared<CountingSource>();
    AU_AudioConverter converter(kMono48, kStereo48, source);
    EXPECT_EQ(converter.nativeAudioFormat(), kMono48);
    EXPECT_EQ(converter.producesAudioInFormat(), kStereo48);
    ca::AudioBufferListStorage out(kStereo48, 128);
    ca::AudioTimeStamp ts{};
    std::uint32_t flags = 0;
    ASSERT_EQ(converter.audioUnit()->render(&flags, &ts, 0, 128, out.list()), 0);
    EXPECT_FLOAT_EQ(static_cast<float*>(out.list()->buffers[1].data)[5], 0.25f);  // mono spread to both
    EXPECT_GE(source->calls, 1);
    for (int i = 0; i < 4; ++i) {
        ts.sampleTime += 128;
        out.setFrameLength(128);
        converter.audioUnit()->render(&flags, &ts, 0, 128, out.list());
    }
    EXPECT_EQ(converter.stats().audioLastPostRenderError.load(), -1);
    EXPECT_EQ(converter.stats().audioRenderCallCount.load(), static_cast<std::uint64_t>(source->calls));
}
