#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Extensions/FormatExtensions.h"
#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioUnit.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCrosspoints.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "platform/coreaudio/MatrixMixerUnit.h"

using namespace qtr;

namespace {

float param(const AVAudioUnit& node, std::uint32_t id, au::AudioUnitScope scope, std::uint32_t element) {
    float v = -1;
    EXPECT_EQ(node.audioUnit()->getParameter(id, scope, element, v), 0);
    return v;
}

TEST(MatrixMixerNode, SetupGivesOneEnabledBusEachSideInTheFormat) {
    AVAudioUnit node(std::make_unique<au::MatrixMixerUnit>());
    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    node.matrixMixer_setup(stereo);
    ASSERT_EQ(node.inputBusses().size(), 1u);
    ASSERT_EQ(node.outputBusses().size(), 1u);
    EXPECT_TRUE(node.inputBusses()[0].enabled);
    EXPECT_TRUE(node.outputBusses()[0].enabled);
    EXPECT_EQ(node.formatForBus(false, 0)->streamDescription(), stereo.streamDescription());
    EXPECT_EQ(node.audioUnit()->maximumFramesPerSlice(), 2048u);
    EXPECT_TRUE(node.audioUnit()->isInitialized());
    EXPECT_EQ(param(node, au::kMatrixMixerParamEnable, au::kScopeInput, 0), 1.0f);
    EXPECT_EQ(param(node, au::kMatrixMixerParamEnable, au::kScopeOutput, 0), 1.0f);
    EXPECT_EQ(dumpAUParameterTree(node).rfind("Group: matrixMixer, Matrix Mixer\n", 0), 0u);
}

TEST(MatrixMixerNode, CrosspointsOfAnInputStartAtItsChannelOffset) {
    AVAudioUnit node(std::make_unique<au::MatrixMixerUnit>());
    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    node.matrixMixer_Prop_SetInputBusCount(2);
    node.matrixMixer_Prop_SetOutputBusCount(1);
    node.wrapAUAndThrow([&](au::AudioUnitBase* u) { return u->setStreamFormat(au::kScopeInput, 0, stereo.streamDescription()); });
    node.wrapAUAndThrow([&](au::AudioUnitBase* u) { return u->setStreamFormat(au::kScopeInput, 1, stereo.streamDescription()); });
    node.matrixMixer_Prop_SetOutputFormat(stereo);
    node.wrapAUAndThrow([](au::AudioUnitBase* u) { return u->initialize(); });
    node.matrixMixer_ApplyVolumeLayout(ChannelLayout::sensibleCreateDefaultAVLayout(DefaultChannelOptionStandardLayouts, 2), 2);
    // Stereo onto stereo: left to left, right to right, written at inputs 2 and 3.
    EXPECT_EQ(param(node, au::kMatrixMixerParamVolume, au::kScopeGlobal, 2 * 65536 + 0), 1.0f);
    EXPECT_EQ(param(node, au::kMatrixMixerParamVolume, au::kScopeGlobal, 2 * 65536 + 1), 0.0f);
    EXPECT_EQ(param(node, au::kMatrixMixerParamVolume, au::kScopeGlobal, 3 * 65536 + 0), 0.0f);
    EXPECT_EQ(param(node, au::kMatrixMixerParamVolume, au::kScopeGlobal, 3 * 65536 + 1), 1.0f);
    EXPECT_EQ(param(node, au::kMatrixMixerParamVolume, au::kScopeGlobal, 0 * 65536 + 0), 0.0f);  // untouched

    for (auto [in, out] : {std::pair{1.7f, 1.0f}, {-0.3f, 0.0f}, {NAN, 0.0f}, {0.25f, 0.25f}})
        EXPECT_EQ(clampedCrosspointVolume(in), out);
}

TEST(MatrixMixerNode, OutputFormatNeedsAnEnabledBus) {
    AVAudioUnit node(std::make_unique<au::MatrixMixerUnit>());
    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    node.matrixMixer_Prop_SetOutputBusCount(1);
    node.setBusEnabled(false, 0, false);
    try {
        node.matrixMixer_Prop_SetOutputFormat(stereo);
        FAIL();
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::busIsNotEnabled);
    }
    node.matrixMixer_Prop_SetOutputBusCount(0);
    try {
        node.matrixMixer_Prop_SetOutputFormat(stereo);
        FAIL();
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::noBusses);
    }
}

TEST(FormatExtensions, LayoutsFormatsAndChannelPower) {
    EXPECT_EQ(createUsingCustomLayout(2, DefaultChannelOptionStandardLayouts)->channelCount(), 2u);
    EXPECT_EQ(createUsingCustomLayout(6, DefaultChannelOptionStandardLayouts)->layoutTag(), 0u);  // by descriptions
    EXPECT_FALSE(readableDescription(*createUsingCustomLayout(1, DefaultChannelOptionStandardLayouts)).empty());

    AudioStreamBasicDescription s16{};
    s16.sampleRate = 44100;
    s16.formatID = ca::kAudioFormatLinearPCM;
    s16.formatFlags = ca::kFormatFlagIsSignedInteger | ca::kFormatFlagIsPacked;
    s16.bytesPerPacket = s16.bytesPerFrame = 4;
    s16.framesPerPacket = 1;
    s16.channelsPerFrame = 2;
    s16.bitsPerChannel = 16;
    const auto f = float32NonInterleavedInputFormat(s16, DefaultChannelOptionStandardLayouts);
    EXPECT_EQ(f.sampleRate(), 44100);
    EXPECT_EQ(f.channelCount(), 2u);
    EXPECT_FALSE(f.isInterleaved());
    ASSERT_TRUE(f.channelLayout());
    AudioStreamBasicDescription none{};
    EXPECT_THROW(float32NonInterleavedInputFormat(none, DefaultChannelOptionStandardLayouts), AudioErrors);

    auto buffer = AVAudioPCMBuffer::make(*AVAudioFormat::standardFormat(48000, 2), 2);
    buffer->setFrameLength(2);
    buffer->floatChannelData()[1][0] = 0.5f;
    buffer->floatChannelData()[1][1] = 0.5f;
    EXPECT_FLOAT_EQ(powerForChannel(*buffer, 5), 0.25f);  // clamped to channel 1
    EXPECT_FLOAT_EQ(powerForChannel(*buffer, -1), 0.0f);  // clamped to channel 0
}

TEST(Crosspoints, LayoutsAreGivenOrDefaultedAndLogged) {
    qtr::testing::LogCapture log(Shared2::audio());
    const auto stereoOut = *AVAudioFormat::standardFormat(48000, 2);
    const auto mono = ChannelLayout::sensibleCreateDefaultAVLayout(DefaultChannelOptionStandardLayouts, 1);
    const auto stereo = ChannelLayout::sensibleCreateDefaultAVLayout(DefaultChannelOptionStandardLayouts, 2);

    auto m = createCrosspointsFrom(stereoOut, 1, mono, 2, stereo);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->inputChannels(), 1u);
    EXPECT_EQ(m->outputChannels(), 2u);
    EXPECT_GT(m->volumeFor(0, 0), 0);  // mono reaches both sides
    EXPECT_GT(m->volumeFor(0, 1), 0);

    auto d = createCrosspointsFrom(stereoOut, 3, nullptr, 7, nullptr);
    EXPECT_EQ(d->inputChannels(), 3u);
    EXPECT_EQ(d->outputChannels(), 2u);  // the mixer's output count, not 7

    const auto lines = log.lines();
    bool specified = false, defaulted = false;
    for (const auto& l : lines) {
        if (l.find("Using Specified Input layout: ") != std::string::npos && l.find(" -> Specified Output: ") != std::string::npos)
            specified = true;
        if (l.find("Using SensibleDefault Input layout: ") != std::string::npos &&
            l.find(" -> SensibleDefault (Hmm, check this) Output: ") != std::string::npos)
            defaulted = true;
    }
    EXPECT_TRUE(specified);
    EXPECT_TRUE(defaulted);

    try {
        createCrosspointsFrom(std::nullopt, 1, mono, 2, stereo);
        FAIL();
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::noOutputFormatSetup);
    }
    // A layout of no channels cannot be mapped.
    const auto empty = AVAudioChannelLayout::layoutWithLayoutTag(0);
    if (empty) {
        try {
            createCrosspointsFrom(stereoOut, 0, empty, 2, stereo);
            FAIL();
        } catch (const AudioErrors& e) {
            EXPECT_EQ(e.errorCase(), AudioErrors::errorCallingAudioMethod);
        }
    }
}

}  // namespace

#include "QTRAudio2/Extensions/MatrixMixerVolumes.h"

namespace {

TEST(MatrixMixerVolumes, SnapshotOfAnIdentityMixerAndItsTable) {
    auto node = std::make_shared<AVAudioUnit>(std::make_unique<au::MatrixMixerUnit>());
    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    node->matrixMixer_Prop_SetInputBusCount(1);
    node->matrixMixer_Prop_SetOutputBusCount(1);
    node->wrapAUAndThrow([&](au::AudioUnitBase* u) { return u->setStreamFormat(au::kScopeInput, 0, stereo.streamDescription()); });
    node->matrixMixer_Prop_SetOutputFormat(stereo);
    node->wrapAUAndThrow([](au::AudioUnitBase* u) { return u->initialize(); });
    for (std::uint32_t i = 0; i < 2; ++i) {
        node->wrapAUAndThrow([&](au::AudioUnitBase* u) {
            return u->setParameter(au::kMatrixMixerParamVolume, au::kScopeGlobal, i * 65536 + i, 1.0f);
        });
        node->wrapAUAndThrow([&](au::AudioUnitBase* u) { return u->setParameter(au::kMatrixMixerParamVolume, au::kScopeInput, i, 1.0f); });
        node->wrapAUAndThrow([&](au::AudioUnitBase* u) { return u->setParameter(au::kMatrixMixerParamVolume, au::kScopeOutput, i, 1.0f); });
    }
    node->wrapAUAndThrow([](au::AudioUnitBase* u) { return u->setParameter(au::kMatrixMixerParamVolume, au::kScopeGlobal, 0xFFFFFFFF, 1.0f); });
    MatrixMixerVolumes v(node);
    EXPECT_EQ(v.numInputs, 2);
    EXPECT_EQ(v.numOutputs, 2);
    EXPECT_EQ(v.crossPoints, (std::vector<std::vector<float>>{{1, 0}, {0, 1}}));
    EXPECT_EQ(v.inputVolumes, (std::vector<float>{1, 1}));
    EXPECT_EQ(v.outputVolumes, (std::vector<float>{1, 1}));
    EXPECT_EQ(v.globalVolume, 1);
    const auto table = v.describeMatrixMixerVolumes(true);
    EXPECT_EQ(table.rfind("In: 2, Out: 2\nGlobal Volume: 1\n\n\tch:01: [1.00] -  (1) (0)\n", 0), 0u) << table;
    EXPECT_NE(v.describeMatrixMixerVolumes(false).find("Input Channels: 2, Output Channels: 2\n"), std::string::npos);
}

TEST(MatrixMixerVolumes, OneInputNoOutputBlockAndBadBlocks) {
    MatrixMixerVolumes v;
    v.applyLevelsBlock(1, 0, {0.5f, 0.8f});  // input gain, master
    EXPECT_EQ(v.inputVolumes, (std::vector<float>{0.5f}));
    EXPECT_EQ(v.globalVolume, 0.8f);
    ASSERT_EQ(v.crossPoints.size(), 1u);
    EXPECT_TRUE(v.crossPoints[0].empty());
    EXPECT_TRUE(v.outputVolumes.empty());
    EXPECT_THROW(v.applyLevelsBlock(2, 2, {1, 2, 3}), AudioErrors);  // shorter than 9
    MatrixMixerVolumes none;
    EXPECT_THROW(none.populateVolumes(), AudioErrors);  // no node
    auto uninitialised = std::make_shared<AVAudioUnit>(std::make_unique<au::MatrixMixerUnit>());
    EXPECT_THROW(MatrixMixerVolumes{uninitialised}, AudioErrors);
}

}  // namespace
