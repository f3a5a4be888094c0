#include <gtest/gtest.h>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUClass.h"

using namespace qtr;

TEST(QTRAudioUtils, SetErrorWithSuccessTouchesNothing) {
    QTRError error;
    error.domain = "untouched";
    EXPECT_TRUE(QTRAudioUtils::setError(&error, 0, "never"));
    EXPECT_EQ(error.domain, "untouched");
    EXPECT_FALSE(QTRAudioUtils::setError(nullptr, -50, "failed"));
}

TEST(QTRAudioUtils, ExclusiveAccessWrapsTheMessage) {
    QTRError error;
    EXPECT_FALSE(QTRAudioUtils::setError(&error, au::kErrDeviceExclusivelyHeld, "Couldn't start audio unit for X"));
    EXPECT_EQ(error.domain, "QTR");
    EXPECT_EQ(error.localizedDescription(),
              "some other application already has exclusive access to the device (Couldn't start audio unit for X): "
              "code: " + std::to_string(static_cast<std::int32_t>(0xE00002C5)));
}

TEST(QTRAudioUtils, CheckErrorRaisesNamedExceptionAndCutsLongMessages) {
    try {
        QTRAudioUtils::checkError(-10868, std::string(2000, 'x'));
        FAIL();
    } catch (const QTRAudioException& e) {
        EXPECT_EQ(e.name(), "QTRAudio");
        EXPECT_EQ(e.reason(), std::string(1023, 'x') + ", -10868");
    }
    EXPECT_NO_THROW(QTRAudioUtils::checkError(0, "fine"));
}

TEST(QTRAudioUtils, FormatTexts) {
    const auto f = ca::AudioStreamDescription::float32(48000, 2);
    EXPECT_EQ(QTRAudioUtils::describeFormat(&f),
              " 2 ch,  48000 Hz, 'lpcm' (0x00000029) 32-bit little-endian float, deinterleaved");
    EXPECT_EQ(QTRAudioUtils::shortDescribeFormat(f), " 2 ch,  48000 Hz, 'lpcm'");
    ca::AudioStreamDescription s16{44100, ca::kAudioFormatLinearPCM,
                                   ca::kFormatFlagIsSignedInteger | ca::kFormatFlagIsPacked, 4, 1, 4, 2, 16};
    EXPECT_EQ(QTRAudioUtils::describeFormat(&s16),
              " 2 ch,  44100 Hz, 'lpcm' (0x0000000C) 16-bit little-endian signed integer, interleaved");
    ca::AudioStreamDescription s24in32{48000, ca::kAudioFormatLinearPCM, ca::kFormatFlagIsSignedInteger | ca::kFormatFlagIsAlignedHigh,
                                       8, 1, 8, 2, 24};
    EXPECT_EQ(QTRAudioUtils::describeFormat(&s24in32),
              " 2 ch,  48000 Hz, 'lpcm' (0x00000014) 24-bit little-endian signed integer, unpacked in 4 bytes high-aligned, "
              "interleaved");
    ca::AudioStreamDescription alac{44100, ca::kAudioFormatAppleLossless, 1, 0, 4096, 0, 2, 0};
    EXPECT_EQ(QTRAudioUtils::describeFormat(&alac), " 2 ch,  44100 Hz, 'alac' (0x00000001) 16-bits, 4096 frames/packet");
    ca::AudioStreamDescription zeroChannels{48000, ca::kAudioFormatLinearPCM, ca::kFormatFlagIsFloat, 0, 1, 0, 0, 32};
    EXPECT_EQ(QTRAudioUtils::describeFormat(&zeroChannels), " 0 ch,  48000 Hz, 'lpcm' (0x00000001) 32-bit float, interleaved");
}

TEST(QTRAUClass, OpensNamesAndClosesOnce) {
    QTRSplitter splitter(std::string("split"));
    EXPECT_TRUE(splitter.isAudioUnitValid());
    EXPECT_EQ(splitter.name(), "[split:AUMultiSplitter]");
    EXPECT_TRUE(splitter.requiresUninit());
    splitter.uninitialize();
    EXPECT_FALSE(splitter.requiresUninit());
    EXPECT_FALSE(splitter.isAudioUnitValid());
    EXPECT_EQ(splitter.name(), "[split]");
    QTRError error;
    EXPECT_FALSE(splitter.audioUnitInitialize(&error));
    EXPECT_EQ(error.localizedDescription(), "The audio unit for [split] hasn't been initialized");
    EXPECT_THROW(splitter.inputAudioFormat(), QTRAudioException);
    QTRGenericOutput unnamed;
    unnamed.uninitialize();
    EXPECT_EQ(unnamed.name(), "[]");
}

TEST(QTRAUClass, MissingComponentRaises) {
    try {
        QTRAUClass unit(CAComponentDescription(ca::fourCC("none"), ca::fourCC("none"), au::kManufacturer));
        FAIL();
    } catch (const QTRAudioException& e) {
        EXPECT_EQ(e.reason(), "Cannot open specified audio component, " + std::to_string(au::kErrComponentNotFound));
    }
}

TEST(QTRAUClass, FormatsRefusedWithTypedErrors) {
    QTRAudioConverter converter;
    QTRError error;
    const auto none = ca::AudioStreamDescription::float32(48000, 0);
    EXPECT_FALSE(converter.setInputAudioFormat(none, &error));
    EXPECT_NE(error.localizedDescription().find("Unable to set input format on element 0: code: "), std::string::npos);
    EXPECT_EQ(converter.numberOfChannels(au::kScopeInput, 7, &error), 0u);
    EXPECT_NE(error.localizedDescription().find("Could not get the number of channels for au:"), std::string::npos);
    const auto stereo = ca::AudioStreamDescription::float32(48000, 2);
    ASSERT_TRUE(converter.setInputAudioFormat(stereo, &error));
    EXPECT_EQ(converter.inputAudioFormat(), stereo);
    EXPECT_EQ(converter.numberOfChannels(au::kScopeInput, 0, &error), 2u);
}

TEST(QTRAUClass, MaxFramesForMicRecordingHasAFloor) {
    QTRAudioConverter converter;
    QTRError error;
    ASSERT_TRUE(QTRAUClass::setMaxFramesPerSliceForMicRecording(converter, 512, &error));
    EXPECT_EQ(converter.maximumFramesToRender(&error), 1024u);
    ASSERT_TRUE(QTRAUClass::setMaxFramesPerSliceForMicRecording(converter, &error));
    EXPECT_EQ(converter.maximumFramesToRender(&error), 4096u);
    EXPECT_FALSE(converter.setMaxFramesToRender(1u << 20, &error));
    EXPECT_NE(error.localizedDescription().find("Could not set max frames per slice to 1048576"), std::string::npos);
}

TEST(QTRAUClass, PropertyListenersAndEquality) {
    QTRVarispeed a, b;
    EXPECT_TRUE(a.isEqual(a));
    EXPECT_FALSE(a.isEqual(b));
    int calls = 0;
    QTRError error;
    ASSERT_TRUE(a.addPropertyListener(au::kPropStreamFormat, &error,
                                      [&](QTRAUClass&, au::AudioUnitPropertyID id, au::AudioUnitScope, au::AudioUnitElement) {
                                          EXPECT_EQ(id, au::kPropStreamFormat);
                                          ++calls;
                                      }));
    a.setInputAudioFormat(ca::AudioStreamDescription::float32(44100, 1), &error);
    EXPECT_GE(calls, 1);
    EXPECT_TRUE(a.removePropertyListener(au::kPropStreamFormat, &error));
    EXPECT_EQ(a.listenerCount(), 0u);
    const int before = calls;
    a.setInputAudioFormat(ca::AudioStreamDescription::float32(48000, 1), &error);
    EXPECT_EQ(calls, before);
}

TEST(QTRVarispeed, RateRefusesNaNAndOutOfRange) {
    QTRVarispeed vari;
    vari.setRate(2.0f);
    EXPECT_FLOAT_EQ(vari.rate(), 2.0f);
    vari.setRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(vari.rate(), 2.0f);
    vari.setRate(9.0f);
    EXPECT_FLOAT_EQ(vari.rate(), 2.0f);
}

TEST(QTRAudioUtils, BufferFramesBetweenDevices) {
    EXPECT_EQ(QTRAudioUtils::bufferFramesForSource(512, 512, 48000, 48000, 0.1), 4800u);
    EXPECT_EQ(QTRAudioUtils::bufferFramesForSource(512, 512, 44100, 48000, 0), 1099u);
}

TEST(QTRAudioUtils, AllocateAudioBufferShapesAndRefusals) {
    const auto planar = ca::AudioStreamDescription::float32(48000, 3);
    auto list = QTRAudioUtils::allocateAudioBuffer(&planar, 100);
    ASSERT_EQ(list.list()->numberBuffers, 3u);
    EXPECT_EQ(list.list()->buffers[2].dataByteSize, 400u);
    const auto interleaved = ca::AudioStreamDescription::float32(48000, 2, true);
    auto one = QTRAudioUtils::allocateAudioBuffer(&interleaved, 100);
    ASSERT_EQ(one.list()->numberBuffers, 1u);
    EXPECT_EQ(one.list()->buffers[0].dataByteSize, 800u);
    EXPECT_THROW(QTRAudioUtils::allocateAudioBuffer(nullptr, 10), QTRAudioException);
    const auto none = ca::AudioStreamDescription::float32(48000, 0);
    EXPECT_THROW(QTRAudioUtils::allocateAudioBuffer(&none, 10), QTRAudioException);
}
