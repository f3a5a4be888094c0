#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAudioUtils.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_AVInputConverter.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

namespace qtr {
namespace {

// Counts what it is asked; fills a ramp or throws.
class RecordingSource : public SourceOfAVAudioBuffers {
public:
    explicit RecordingSource(AVAudioFormat format, bool fails = false) : format_(std::move(format)), fails_(fails) {}
    AVAudioFormat producesAudioInFormat() const override { return format_; }
    void readAudioIntoSuppliedBuffer(std::uint32_t numFrames, AVAudioPCMBuffer& destination) override {
        asked.push_back(numFrames);
        if (fails_) throw SourceOfAudioBuffersError(-2);
        destination.setFrameLength(numFrames);
        for (float* channel : destination.floatChannelData())
            for (std::uint32_t i = 0; i < numFrames; ++i) channel[i] = static_cast<float>(next + i);
        next += numFrames;
    }
    std::vector<std::uint32_t> asked;
    std::uint32_t next = 0;

private:
    AVAudioFormat format_;
    bool fails_;
};

TEST(AU_AVInputConverter, RequestsAreCappedByThePullBufferAndNumberedAcrossConversions) {
    const auto mono = *AVAudioFormat::standardFormat(48000, 1);
    auto source = std::make_shared<RecordingSource>(mono);
    AU_AVInputConverter converter(source, mono, mono, 64);
    auto destination = AVAudioPCMBuffer::make(mono, 256);
    converter.readAudioIntoSuppliedBuffer(1, *destination);  // the count asked for is not consulted
    EXPECT_EQ(destination->frameLength(), 256u);
    EXPECT_EQ(source->asked, (std::vector<std::uint32_t>{64, 64, 64, 64}));
    EXPECT_EQ(converter.reqCount(), 4u);
    EXPECT_FLOAT_EQ(destination->floatChannelData()[0][255], 255.0f);  // same rate: the samples pass
    converter.readAudioIntoSuppliedBuffer(256, *destination);
    EXPECT_EQ(converter.reqCount(), 8u);
    EXPECT_FLOAT_EQ(destination->floatChannelData()[0][0], 256.0f);
}

TEST(AU_AVInputConverter, AFailingInputAnswersNoDataNowAndTheStatusIsLogged) {
    testing::LogCapture log(audioLogger(), log::Level::warning);
    const auto from = *AVAudioFormat::standardFormat(44100, 2), to = *AVAudioFormat::standardFormat(48000, 2);
    AU_AVInputConverter converter(std::make_shared<RecordingSource>(from, true), from, to);
    auto destination = AVAudioPCMBuffer::make(to, 512);
    for (int i = 0; i < 2; ++i) converter.readAudioIntoSuppliedBuffer(512, *destination);
    EXPECT_EQ(destination->frameLength(), 0u);
    EXPECT_EQ(converter.reqCount(), 2u);
    EXPECT_EQ(log.count("]: Fetch returned an error: osStatusError(-2) (will return .noDataNow)"), 2u);
    EXPECT_EQ(log.count("[req: 2]: Conversion returned 0 frames [result: 1=inputRanDry (AVAudioConverterOutputStatus)]"), 1u);
    EXPECT_EQ(converter.producesAudioInFormat(), to);
}

TEST(AU_AVInputConverter, ConvertsAToneFromItsOwnRateAndRefusesImpossibleFormats) {
    const auto from = *AVAudioFormat::standardFormat(44100, 1), to = *AVAudioFormat::standardFormat(48000, 1);
    auto tone = std::make_shared<ToneGenerator>(44100.0f, 1000.0f, true);
    AU_AVInputConverter converter(tone, from, to, 1024);
    auto destination = AVAudioPCMBuffer::make(to, 4800);
    converter.readAudioIntoSuppliedBuffer(4800, *destination);
    converter.readAudioIntoSuppliedBuffer(4800, *destination);  // past the resampler's delay
    ASSERT_EQ(destination->frameLength(), 4800u);
    const float* s = destination->floatChannelData()[0];
    int crossings = 0;
    float peak = 0;
    for (int i = 1; i < 4800; ++i) {
        crossings += s[i - 1] < 0 && s[i] >= 0;
        peak = std::max(peak, std::fabs(s[i]));
    }
    EXPECT_NEAR(crossings, 100, 1);  // 1 kHz over 0.1 s
    EXPECT_NEAR(peak, 0.5f, 0.01f);

    const auto float64 = *AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatFloat64, 48000, 1, false);
    EXPECT_THROW(AU_AVInputConverter(tone, from, float64), AudioErrors);
    EXPECT_THROW(AU_AVInputConverter(nullptr, from, to), AudioErrors);
}

}  // namespace
}  // namespace qtr
