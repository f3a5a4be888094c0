#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"

using namespace qtr;

namespace {

AudioStreamBasicDescription int16Interleaved(double rate, std::uint32_t channels) {
    AudioStreamBasicDescription d;
    d.sampleRate = rate;
    d.formatID = ca::kAudioFormatLinearPCM;
    d.formatFlags = ca::kFormatFlagIsSignedInteger | ca::kFormatFlagIsPacked;
    d.channelsPerFrame = channels;
    d.bitsPerChannel = 16;
    d.framesPerPacket = 1;
    d.bytesPerFrame = 2 * channels;
    d.bytesPerPacket = d.bytesPerFrame;
    return d;
}

AVAudioChannelLayoutPtr labelled(std::initializer_list<AudioChannelLabel> labels) {
    ChannelLayoutRecord record(static_cast<std::uint32_t>(labels.size()));
    record.get()->mNumberChannelDescriptions = static_cast<std::uint32_t>(labels.size());
    std::uint32_t i = 0;
    for (auto label : labels) record.get()->mChannelDescriptions[i++].mChannelLabel = label;
    return AVAudioChannelLayout::layoutWithLayout(record.get(), record.size());
}

// Captures what the audio logger writes while the test runs.
std::shared_ptr<qtr::testing::LogLines> captureAudioLog() {
    Logging::setEnabled(true);
    Logging::shared().setLoggingEnabled("audio", true);
    return qtr::testing::LogLines::attach(LoggingBridge::audio()->logger());
}

AVAudioFormat stereo(double rate = 48000) {
    return *AVAudioFormat::standardFormat(rate, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo));
}

}  // namespace

TEST(AVAudioFormat, FullFormatTexts) {
    const auto discrete6 = ChannelLayout::createDefaultAVLayout(DefaultChannelOptionStandardLayouts, 6, nullptr);
    ASSERT_TRUE(discrete6);
    const struct {
        std::optional<AVAudioFormat> format;
        bool type, layout;
        const char* text;
    } cases[] = {
        {AVAudioFormat::withStreamDescription(int16Interleaved(44100, 2)), true, false, "2ch 44100Hz, int16, interleaved"},
        {stereo(), false, true, "2ch 48000Hz, [Stereo (L R)]"},
        {stereo(), true, false, "2ch 48000Hz, float32, deinterleaved"},
        {AVAudioFormat::standardFormat(48000, discrete6), true, true,
         "6ch 48000Hz, float32, deinterleaved, [6 Discrete Channels]"},
        {AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatFloat64, 96000, 1, true), true, true,
         "1ch 96000Hz, float64, interleaved"},
        {AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatInt32, 8000, 3, false), true, false,
         "3ch 8000Hz, int32, deinterleaved"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.format) << c.text;
        EXPECT_EQ(c.format->fullFormat(c.type, c.layout), c.text);
    }
    auto unsigned8 = int16Interleaved(48000, 1);
    unsigned8.formatFlags = ca::kFormatFlagIsPacked;
    unsigned8.bitsPerChannel = 8;
    EXPECT_EQ(AVAudioFormat::withStreamDescription(unsigned8)->complexFormat(), "1ch 48000Hz, other, interleaved");
    EXPECT_EQ(stereo().simpleFormat(), "2ch 48000Hz, [Stereo (L R)]");
}

TEST(AVAudioFormat, StreamDescriptionSimpleFormat) {
    EXPECT_EQ(simpleFormat(ca::AudioStreamDescription::float32(48000, 2)), "2ch, 48000.0Hz");
    EXPECT_EQ(simpleFormat(ca::AudioStreamDescription::float32(22050.5, 1)), "1ch, 22050.5Hz");
    EXPECT_EQ(simpleFormat(ca::AudioStreamDescription::float32(44100, 6)), "6ch, 44100.0Hz");
}

TEST(AVAudioFormat, RefusesWhatCannotDescribeAudio) {
    const auto stereoLayout = AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(AVAudioFormat::standardFormat(48000, 0u));
    EXPECT_FALSE(AVAudioFormat::standardFormat(48000, 257u));
    EXPECT_FALSE(AVAudioFormat::standardFormat(nan, 2u));
    EXPECT_FALSE(AVAudioFormat::standardFormat(0, 2u));
    EXPECT_FALSE(AVAudioFormat::standardFormat(48000, AVAudioChannelLayoutPtr{}));
    EXPECT_FALSE(AVAudioFormat::withStreamDescription(ca::AudioStreamDescription::float32(48000, 3), stereoLayout));
    EXPECT_FALSE(AVAudioFormat::withCommonFormat(AVAudioCommonFormat::otherFormat, 48000, 2, false));

    EXPECT_FALSE(AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Unknown));
    EXPECT_FALSE(AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Unknown | 0xFFFF));
    EXPECT_FALSE(AVAudioChannelLayout::layoutWithLayout(nullptr));
    ChannelLayoutRecord many(257);
    many.get()->mNumberChannelDescriptions = 257;
    EXPECT_FALSE(AVAudioChannelLayout::layoutWithLayout(many.get(), many.size()));
    ChannelLayoutRecord claimsMore(1);
    claimsMore.get()->mNumberChannelDescriptions = 4;  // the record holds one
    EXPECT_FALSE(AVAudioChannelLayout::layoutWithLayout(claimsMore.get(), claimsMore.size()));
    ChannelLayoutRecord none(0);
    EXPECT_FALSE(AVAudioChannelLayout::layoutWithLayout(none.get(), none.size()));
}

TEST(AVAudioFormat, EqualityComparesLayouts) {
    const auto plain = AVAudioFormat::standardFormat(48000, 2u);
    EXPECT_TRUE(stereo() == stereo());
    EXPECT_FALSE(*plain == stereo());
    const auto lr = labelled({kAudioChannelLabel_Left, kAudioChannelLabel_Right});
    const auto rl = labelled({kAudioChannelLabel_Right, kAudioChannelLabel_Left});
    EXPECT_FALSE(*AVAudioFormat::standardFormat(48000, lr) == *AVAudioFormat::standardFormat(48000, rl));
    EXPECT_TRUE(*AVAudioFormat::standardFormat(48000, lr) ==
                *AVAudioFormat::standardFormat(48000, labelled({kAudioChannelLabel_Left, kAudioChannelLabel_Right})));
}

TEST(AVAudioFormat, WithSampleRateDeinterleaved) {
    // With a layout: same sample type and layout, new rate, non-interleaved.
    const auto lr = AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo);
    const auto int16 = AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatInt16, 44100, true, lr);
    const auto moved = int16->withSampleRateDeinterleaved(48000);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->commonFormat(), AVAudioCommonFormat::pcmFormatInt16);
    EXPECT_FALSE(moved->isInterleaved());
    EXPECT_EQ(moved->sampleRate(), 48000);
    EXPECT_TRUE(moved->channelLayout() && *moved->channelLayout() == *lr);

    // Without one: float, non-interleaved; a sample size float cannot have becomes 32-bit.
    const auto interleaved = AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatFloat32, 44100, 3, true);
    const auto floatCopy = interleaved->withSampleRateDeinterleaved(96000);
    ASSERT_TRUE(floatCopy);
    EXPECT_TRUE(floatCopy->isStandard());
    EXPECT_EQ(floatCopy->channelCount(), 3u);
    EXPECT_EQ(floatCopy->sampleRate(), 96000);
    const auto fromInt16 = AVAudioFormat::withStreamDescription(int16Interleaved(44100, 2))->withSampleRateDeinterleaved(48000);
    ASSERT_TRUE(fromInt16);
    EXPECT_TRUE(fromInt16->isStandard());
    EXPECT_EQ(fromInt16->sampleRate(), 48000);
    const auto f64 = AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatFloat64, 44100, 2, true);
    EXPECT_EQ(f64->withSampleRateDeinterleaved(8000)->fullFormat(true, false), "2ch 8000Hz, float64, deinterleaved");
    EXPECT_FALSE(stereo().withSampleRateDeinterleaved(std::numeric_limits<double>::quiet_NaN()));
}

TEST(AVAudioPCMBuffer, PowerReadsEachChannelAtItsStride) {
    auto planar = AVAudioPCMBuffer::make(stereo(), 64);
    ASSERT_TRUE(planar && planar->setFrameLength(64));
    for (int i = 0; i < 64; ++i) {
        planar->floatChannelData()[0][i] = 0.5f;
        planar->floatChannelData()[1][i] = -0.5f;
    }
    EXPECT_FLOAT_EQ(planar->absolutePowerForBuffer(), 0.25f);
    EXPECT_NEAR(planar->powerForBufferInDB(), 10 * std::log10(0.25), 1e-5);

    // Interleaved: channel 0 holds 0.5, channel 1 silence. Reading with stride 1 would
    // mix the two and give 0.125 for each channel.
    auto interleaved = AVAudioPCMBuffer::make(
        *AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, true), 32);
    ASSERT_TRUE(interleaved && interleaved->setFrameLength(16));
    ASSERT_EQ(interleaved->stride(), 2u);
    for (int i = 0; i < 16; ++i) interleaved->floatChannelData()[0][2 * i] = 0.5f;
    EXPECT_FLOAT_EQ(interleaved->absolutePowerForBuffer(), 0.125f);

    auto silent = AVAudioPCMBuffer::make(stereo(), 8);
    silent->setFrameLength(8);
    EXPECT_EQ(silent->powerForBufferInDB(), -std::numeric_limits<float>::infinity());
    silent->floatChannelData()[1][3] = std::numeric_limits<float>::quiet_NaN();
    silent->floatChannelData()[0][0] = 1.0f;
    EXPECT_FLOAT_EQ(silent->absolutePowerForBuffer(), 1.0f / 8 / 2);

    auto ints = AVAudioPCMBuffer::make(*AVAudioFormat::withStreamDescription(int16Interleaved(48000, 2)), 8);
    ASSERT_TRUE(ints);
    EXPECT_TRUE(ints->floatChannelData().empty());
    EXPECT_EQ(ints->absolutePowerForBuffer(), 0.0f);
}

TEST(AVAudioPCMBuffer, FrameLengthAndCapacity) {
    EXPECT_FALSE(AVAudioPCMBuffer::make(stereo(), 0));
    EXPECT_FALSE(AVAudioPCMBuffer::make(stereo(), AVAudioPCMBuffer::kMaximumFrameCapacity + 1));
    auto buffer = AVAudioPCMBuffer::make(stereo(), 100);
    EXPECT_EQ(buffer->frameLength(), 0u);
    EXPECT_TRUE(buffer->setFrameLength(100));
    EXPECT_EQ(buffer->audioBufferList()->buffers[1].dataByteSize, 400u);
    EXPECT_FALSE(buffer->setFrameLength(101));
    EXPECT_EQ(buffer->frameLength(), 100u);
    EXPECT_TRUE(buffer->setFrameLength(10));
    EXPECT_EQ(buffer->audioBufferList()->buffers[0].dataByteSize, 40u);
}

// The buffer's memory is sized by the description's bytes per frame, while its float
// channels are read and written a whole sample per channel per frame: a description
// whose frames are too small for their samples would let both run past the memory.
TEST(AVAudioPCMBuffer, RefusesFramesTooSmallForTheirSamples) {
    auto narrowPlanar = ca::AudioStreamDescription::float32(48000, 2);
    narrowPlanar.bytesPerFrame = narrowPlanar.bytesPerPacket = 2;
    auto narrowInterleaved = ca::AudioStreamDescription::float32(48000, 2, true);
    narrowInterleaved.bytesPerFrame = narrowInterleaved.bytesPerPacket = 4;
    auto noSampleSize = ca::AudioStreamDescription::float32(48000, 2);
    noSampleSize.bitsPerChannel = 0;
    auto packed24 = int16Interleaved(48000, 2);
    packed24.bitsPerChannel = 24;
    packed24.bytesPerFrame = packed24.bytesPerPacket = 6;
    const struct {
        const char* what;
        AudioStreamBasicDescription description;
        bool made;
    } cases[] = {
        {"float32 planar, 2 bytes a frame", narrowPlanar, false},
        {"float32 interleaved stereo, 4 bytes a frame", narrowInterleaved, false},
        {"no sample size", noSampleSize, false},
        {"packed 24-bit stereo, 6 bytes a frame", packed24, true},
        {"float32 interleaved stereo", ca::AudioStreamDescription::float32(48000, 2, true), true},
    };
    for (const auto& c : cases) {
        const auto format = AVAudioFormat::withStreamDescription(c.description);
        ASSERT_TRUE(format) << c.what;
        EXPECT_EQ(AVAudioPCMBuffer::make(*format, 64) != nullptr, c.made) << c.what;
        EXPECT_EQ(format->allocateBufferMatchingFormat(nullptr, 64) != nullptr, c.made) << c.what;
    }
}

TEST(AVAudioPCMBuffer, AllocateBufferMatchingFormat) {
    auto log = captureAudioLog();
    const auto format = stereo();
    auto first = format.allocateBufferMatchingFormat(nullptr, 512);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frameCapacity(), 4096u);
    EXPECT_TRUE(log->contains("Created ABL to store incoming data"));
    // A first request above 4096 frames gets room for all of them.
    EXPECT_EQ(format.allocateBufferMatchingFormat(nullptr, 5000)->frameCapacity(), 5000u);

    const auto before = log->lines().size();
    EXPECT_EQ(format.allocateBufferMatchingFormat(first, 4096), first);
    EXPECT_EQ(log->lines().size(), before);

    auto grown = format.allocateBufferMatchingFormat(first, 8192);
    ASSERT_TRUE(grown);
    EXPECT_NE(grown, first);
    EXPECT_EQ(grown->frameCapacity(), 8192u);
    EXPECT_TRUE(log->contains("Grew the existing ABL allocation to 8192 frames"));

    const auto mono = *AVAudioFormat::standardFormat(48000, 1u);
    auto changed = mono.allocateBufferMatchingFormat(first, 256);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->format() == mono);
    EXPECT_EQ(changed->frameCapacity(), 256u);
    EXPECT_TRUE(log->contains("Reallocated because the format changed"));

    EXPECT_FALSE(format.allocateBufferMatchingFormat(first, AVAudioPCMBuffer::kMaximumFrameCapacity + 1));
    log->detach();
}

TEST(ChannelLayoutNames, LabelDescriptions) {
    EXPECT_EQ(AVAudioChannelLayout::channelDescriptionsFor(
                  labelled({kAudioChannelLabel_Left, kAudioChannelLabel_Right})->layout()),
              "[Left,Right]");
    EXPECT_EQ(labelled({kAudioChannelLabel_HeadphonesLeft, kAudioChannelLabel_Unknown, kAudioChannelLabel_Discrete,
                        kAudioChannelLabel_Discrete_0 + 15, kAudioChannelLabel_Discrete_0 + 16, 10})
                  ->describeChannelDescriptions(),
              "[Headphones Left,Unknown,Generic Discrete,Discrete 15,(65552 for 4),(10 for 5)]");
    EXPECT_EQ(AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo)->describeChannelDescriptions(),
              "Stereo (L R)");
}

TEST(MatrixMixerMap, PopulatesFromLabelsOrFallsBackToDiscrete) {
    QTRError error;
    auto monoToStereo = MatrixMixerMap::createAudioLayout(AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Mono),
                                                          AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo),
                                                          &error);
    ASSERT_TRUE(monoToStereo);
    EXPECT_EQ(monoToStereo->volumeFor(0, 0), 1.0f);
    EXPECT_EQ(monoToStereo->volumeFor(0, 1), 1.0f);
    EXPECT_EQ(monoToStereo->dumpToString(), "1.00 1.00 \n");
    EXPECT_EQ(monoToStereo->inputLayout()->layoutTag(), kAudioChannelLayoutTag_Mono);

    auto log = captureAudioLog();
    auto discrete = ChannelLayout::createDefaultAVLayout(DefaultChannelOptionDiscreteNumbered, 3, &error);
    auto empty = MatrixMixerMap::emptyMapFor(discrete, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo),
                                             &error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->volumeFor(1, 1), 0.0f);  // nothing to read before populating
    EXPECT_FALSE(empty->populateUsingCoreAudio(&error));
    EXPECT_EQ(error.localizedDescription(),
              "Could not get the matrix map size: code: " + std::to_string(kAudioFormatUnknownFormatError));
    empty->populateUsingCoreAudioOrUseDefaultDiscrete();
    EXPECT_EQ(empty->dumpToString(), "1.00 0.00 \n0.00 1.00 \n1.00 0.00 \n");
    EXPECT_TRUE(log->contains("defaulting to a made up discrete map"));
    log->detach();

    EXPECT_FALSE(MatrixMixerMap::emptyMapFor(AVAudioChannelLayoutPtr{}, discrete, &error));
    EXPECT_EQ(error.localizedDescription(), "Cannot construct map - input layout is nil");
    EXPECT_FALSE(MatrixMixerMap::emptyMapFor(discrete, AVAudioChannelLayoutPtr{}, &error));
    EXPECT_EQ(error.localizedDescription(), "Cannot construct map - output layout is nil");
}

TEST(AudioErrorBridges, CompletionHandlers) {
    int calls = 0;
    std::optional<QTRError> heard;
    const std::function<void(bool, std::optional<QTRError>)> handler = [&](bool ok, std::optional<QTRError> e) {
        ++calls;
        EXPECT_FALSE(ok);
        heard = e;
    };
    EXPECT_EQ(bridgeThrownToStandardCompletionHandler<int>([] { return 4; }, handler), 4);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(bridgeThrownToStandardCompletionHandler<int>(
        []() -> int { throw AudioErrors(AudioErrors::noAudioUnit); }, handler));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->localizedDescription(), "Failed to call method: noAudioUnit");
    EXPECT_FALSE(bridgeThrownToErrorAndBool(nullptr, [] { throw AudioErrors(AudioErrors::noBusses); }));
    EXPECT_TRUE(bridgeThrownToStandardCompletionHandler([] {}, handler));
    EXPECT_FALSE(bridgeThrownToStandardCompletionHandler([] { throw AudioErrors(AudioErrors::noBusses); }, handler));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(heard->localizedDescription(), "Failed to call method: noBusses");

    std::vector<std::string> seen;
    const std::function<void(int)> success = [&](int v) { seen.push_back("success " + std::to_string(v)); };
    const std::function<void(const QTRError&)> failure = [&](const QTRError& e) {
        seen.push_back("failure " + e.localizedDescription());
    };
    bridgeErrorToHandlers<int>([](QTRError*) { return 2; }, success, failure);
    bridgeErrorToHandlers<int>(
        [](QTRError* e) {
            *e = QTRError::errorWithMessage("refused");
            return 3;
        },
        success, failure);
    EXPECT_EQ(seen, (std::vector<std::string>{"success 2", "failure refused"}));
}

TEST(AVAudioFormat, BusAndTimeStampTexts) {
    const std::vector<AudioNodeBus> busses = {{true, stereo()}, {false, *AVAudioFormat::standardFormat(44100, 1u)}};
    EXPECT_EQ(describeBusses(busses, true),
              "Input Bus:1, enabled: true, 2ch 48000Hz, [Stereo (L R)]Input Bus:2, enabled: false, 1ch 44100Hz");
    EXPECT_EQ(describeBusses({}, false), "");
    AudioTimeStamp stamp;
    stamp.hostTime = 1234567;
    const auto t = AudioTimeStampTimes::toPresentationTime(stamp);
    EXPECT_EQ(t.value, 1234567);
    EXPECT_EQ(t.timescale, AudioTimeStampTimes::hostTimeBaseNanoseconds);
}

TEST(AVAudioChannelLayout, ReadsOnlyTheDescriptionsTheRecordHolds) {
    // A tagged record that claims more descriptions than it holds keeps only those it holds.
    ChannelLayoutRecord record(1);
    record.get()->mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    record.get()->mNumberChannelDescriptions = 1000;
    record.get()->mChannelDescriptions[0].mChannelLabel = kAudioChannelLabel_Left;
    auto layout = AVAudioChannelLayout::layoutWithLayout(record.get(), record.size());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->channelCount(), 2u);
    EXPECT_EQ(layout->layout()->mNumberChannelDescriptions, 1u);
    EXPECT_EQ(layout->layoutSize(), ChannelLayoutRecord::sizeOfAudioChannelLayout(1));
    EXPECT_EQ(AVAudioChannelLayout::channelDescriptionsFor(layout->layout()), "[Left]");
}
