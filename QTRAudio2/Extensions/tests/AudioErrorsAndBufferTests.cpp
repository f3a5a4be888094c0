#include <gtest/gtest.h>

#include <cmath>

#include "QTRAudio2/Buffers/ABLPoolItemUtils.h"
#include "QTRAudio2/Extensions/AudioErrors.h"

using namespace qtr;

TEST(AudioErrors, TextFormAndCodes) {
    EXPECT_STREQ(AudioErrors(AudioErrors::noBusses).what(), "noBusses");
    EXPECT_EQ(AudioErrors::status(-50).textForm(), "osStatusError(-50)");
    EXPECT_EQ(AudioErrors::noDeviceNamed("Mic").textForm(), "mixerCannotRemoveNoDeviceWithThisName(name: \"Mic\")");
    EXPECT_EQ(AudioErrors(AudioErrors::cannotPerformOperationDuringReconnection).asError().code, 24);
    EXPECT_EQ(AudioErrors::status(1).asError().domain, AudioErrors::kDomain);
    const auto stereo = AVAudioFormat::standardFormat(48000, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo));
    const auto single = AudioErrors::singleChannelFormatFrom(*stereo);
    EXPECT_EQ(single.textForm(), "cannotCreateSingleChannelFormatFrom(2ch 48000Hz, float32, deinterleaved, [Stereo (L R)])");
    EXPECT_TRUE(single.format() && *single.format() == *stereo);
    EXPECT_EQ(single.asError().code, 0);
}

TEST(AudioErrors, Bridges) {
    QTRError error;
    EXPECT_FALSE(bridgeThrownToErrorAndBool(&error, [] { throw AudioErrors(AudioErrors::noAudioUnit); }));
    EXPECT_EQ(error.localizedDescription(), "Failed to call func: noAudioUnit");
    EXPECT_TRUE(bridgeThrownToErrorAndBool(nullptr, [] {}));
    try {
        bridgeErrorToThrown<int>([](QTRError* e) {
            *e = QTRError::errorWithMessage("bad");
            return 3;
        });
        FAIL();
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::errorCallingAudioMethod);
    }
    EXPECT_EQ(bridgeErrorToThrown<int>([](QTRError*) { return 7; }), 7);
}

TEST(ABLPoolItemUtils, CopyChecksEveryBufferFirst) {
    const auto stereo = ca::AudioStreamDescription::float32(48000, 2);
    const auto three = ca::AudioStreamDescription::float32(48000, 3);
    ca::AudioBufferListStorage a(stereo, 16), b(three, 16), c(stereo, 16);
    QTRError error;
    static_cast<float*>(a.list()->buffers[0].data)[0] = 0.5f;
    EXPECT_FALSE(ABLPoolItem_Utils::copyAudioBuffers(a.list(), b.list(), &error));
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(static_cast<float*>(b.list()->buffers[0].data)[0], 0.0f);
    c.list()->buffers[1].dataByteSize -= 1;
    EXPECT_FALSE(ABLPoolItem_Utils::copyAudioBuffers(a.list(), c.list(), &error));
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.localizedDescription(), "source is larger than dest mDataByteSize. Index: 1, src: 64, dest: 63");
    EXPECT_EQ(static_cast<float*>(c.list()->buffers[0].data)[0], 0.0f);
    EXPECT_FALSE(ABLPoolItem_Utils::copyAudioBuffers(nullptr, c.list(), &error));
    EXPECT_EQ(error.code, 1);
    ca::AudioBufferListStorage noData(2);
    EXPECT_FALSE(ABLPoolItem_Utils::copyAudioBuffers(noData.list(), noData.list(), &error));
    EXPECT_EQ(error.code, 4);
    c.setFrameLength(16);
    ASSERT_TRUE(ABLPoolItem_Utils::copyAudioBuffers(a.list(), c.list(), &error));
    EXPECT_EQ(static_cast<float*>(c.list()->buffers[0].data)[0], 0.5f);
}

TEST(ABLPoolItemUtils, MaximumPower) {
    ca::AudioBufferListStorage mono(ca::AudioStreamDescription::float32(48000, 1), 2);
    static_cast<float*>(mono.list()->buffers[0].data)[0] = 0.5f;
    static_cast<float*>(mono.list()->buffers[0].data)[1] = -0.75f;
    EXPECT_FLOAT_EQ(AudioBufferListPowerExtensions::maximumPower(mono.list()), 0.75f);
    ca::AudioBufferListStorage many(ca::AudioStreamDescription::float32(48000, 257), 2);
    EXPECT_EQ(AudioBufferListPowerExtensions::maximumPower(many.list()), 0.0f);
    EXPECT_TRUE(std::isnan(AudioBufferListPowerExtensions::maximumPower(nullptr, 0)));
}
