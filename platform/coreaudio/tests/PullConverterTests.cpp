#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/coreaudio/PullConverter.h"
#include "platform/coreaudio/tests/StreamFormats.h"

using namespace qtr::platform::au;
using qtr::ca::AudioBufferListStorage;
using qtr::ca::AudioStreamDescription;

namespace {

// A sine of amplitude 0.5 on every channel (channel c shifted by c * 0.25 of a period),
// handed out in the input format as the converter asks.
class SineInput {
public:
    SineInput(const AudioStreamDescription& format, double frequency, std::uint32_t maxFrames)
        : format_(format), frequency_(frequency), storage_(format, maxFrames) {}
    const qtr::ca::AudioBufferList* next(std::uint32_t wanted, std::uint32_t* got) {
        wanted = std::min(wanted, storage_.capacityFrames());
        auto* list = storage_.list();
        const std::uint32_t perBuffer = format_.channelsPerBuffer();
        for (std::uint32_t b = 0; b < list->numberBuffers; ++b)
            for (std::uint32_t f = 0; f < wanted; ++f)
                for (std::uint32_t k = 0; k < perBuffer; ++k) {
                    const std::uint32_t channel = b * perBuffer + k;
                    const double phase = 2 * M_PI * frequency_ * static_cast<double>(position_ + f) / format_.sampleRate +
                                         channel * M_PI / 2;
                    const float value = 0.5f * static_cast<float>(std::sin(phase));
                    if (format_.isFloat())
                        static_cast<float*>(list->buffers[b].data)[f * perBuffer + k] = value;
                    else
                        static_cast<std::int16_t*>(list->buffers[b].data)[f * perBuffer + k] =
                            static_cast<std::int16_t>(std::lround(value * 32767));
                }
        position_ += wanted;
        *got = wanted;
        return list;
    }
    std::uint64_t position() const { return position_; }

private:
    AudioStreamDescription format_;
    double frequency_;
    AudioBufferListStorage storage_;
    std::uint64_t position_ = 0;
};

using qtr::platform::au::testing::int16Interleaved;

// Frequency from the zero crossings of a stretch, and the amplitude from its RMS.
void measure(const std::vector<float>& s, double rate, double* frequency, double* amplitude) {
    double first = -1, last = -1;
    int crossings = 0;
    double sumSquares = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        sumSquares += s[i] * s[i];
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    *frequency = crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
    *amplitude = std::sqrt(2 * sumSquares / static_cast<double>(s.size() - 1));
}

TEST(PullConverter, ConvertsRateLayoutAndSampleFormatInPullMode) {
    struct Case {
        const char* name;
        AudioStreamDescription from, to;
    } cases[] = {
        {"44.1 kHz interleaved float stereo to 48 kHz deinterleaved", AudioStreamDescription::float32(44100, 2, true),
         AudioStreamDescription::float32(48000, 2)},
        {"44.1 kHz 16-bit interleaved stereo to 48 kHz deinterleaved", int16Interleaved(44100, 2),
         AudioStreamDescription::float32(48000, 2)},
        {"48 kHz mono to 48 kHz stereo (no resampling)", AudioStreamDescription::float32(48000, 1),
         AudioStreamDescription::float32(48000, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto converter = PullConverter::make(c.from, c.to, 1024);
        ASSERT_TRUE(converter);
        SineInput input(c.from, 1000, 1024);
        AudioBufferListStorage out(c.to, 512);
        std::vector<std::vector<float>> heard(2);
        int calls = 0;
        for (int pass = 0; pass < 60; ++pass) {  // 60 slices of 512 frames: 0.64 s
            std::uint32_t written = 0;
            const auto status = converter->convert(out.list(), 512, &written,
                                                   [&](std::uint32_t wanted, std::uint32_t* got, PullConverter::InputStatus* s) {
                                                       ++calls;
                                                       EXPECT_LE(wanted, 1024u);
                                                       *s = PullConverter::InputStatus::haveData;
                                                       return input.next(wanted, got);
                                                   });
            ASSERT_EQ(status, PullConverter::OutputStatus::haveData);
            ASSERT_EQ(written, 512u);
            ASSERT_EQ(out.list()->buffers[0].dataByteSize, 512u * 4);
            for (int ch = 0; ch < 2; ++ch) {
                const auto* d = static_cast<const float*>(out.list()->buffers[ch].data);
                heard[ch].insert(heard[ch].end(), d, d + 512);
            }
        }
        EXPECT_GT(calls, 0);
        // No more input consumed than the output needs, give or take the resampler's delay.
        EXPECT_NEAR(static_cast<double>(input.position()), 60 * 512 * c.from.sampleRate / c.to.sampleRate, 1100);
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float> steady(heard[ch].begin() + 2048, heard[ch].end());
            double frequency = 0, amplitude = 0;
            measure(steady, c.to.sampleRate, &frequency, &amplitude);
            EXPECT_NEAR(frequency, 1000, 5) << "channel " << ch;
            EXPECT_NEAR(amplitude, 0.5, 0.01) << "channel " << ch;
        }
        // Stereo keeps the channels apart; mono is spread to both.
        const bool spread = c.from.channelsPerFrame == 1;
        EXPECT_EQ(std::fabs(heard[0][4000] - heard[1][4000]) < 1e-6f, spread);
    }
}

TEST(PullConverter, NoDataNowEndOfStreamAndRefusedFormats) {
    const auto from = AudioStreamDescription::float32(44100, 1), to = AudioStreamDescription::float32(48000, 1);
    auto converter = PullConverter::make(from, to, 256);
    ASSERT_TRUE(converter);
    SineInput input(from, 440, 256);
    AudioBufferListStorage out(to, 4096);
    int answers = 0;
    std::uint32_t written = 0;
    // Two answers with data, then nothing now: the output holds what was converted.
    auto status = converter->convert(out.list(), 4096, &written, [&](std::uint32_t wanted, std::uint32_t* got, PullConverter::InputStatus* s) {
        if (++answers > 2) {
            *s = PullConverter::InputStatus::noDataNow;
            return static_cast<const qtr::ca::AudioBufferList*>(nullptr);
        }
        *s = PullConverter::InputStatus::haveData;
        return input.next(wanted, got);
    });
    EXPECT_EQ(status, PullConverter::OutputStatus::inputRanDry);
    EXPECT_LT(written, 4096u);
    EXPECT_EQ(out.list()->buffers[0].dataByteSize, written * 4);

    // The end of the stream flushes what the resampler holds, then there is nothing more.
    std::uint32_t flushed = 0;
    auto ended = [&](std::uint32_t, std::uint32_t* got, PullConverter::InputStatus* s) {
        *got = 0;
        *s = PullConverter::InputStatus::endOfStream;
        return static_cast<const qtr::ca::AudioBufferList*>(nullptr);
    };
    status = converter->convert(out.list(), 4096, &flushed, ended);
    EXPECT_EQ(status, PullConverter::OutputStatus::haveData);
    EXPECT_NEAR(written + flushed, 512 * 48000.0 / 44100.0, 2);
    EXPECT_EQ(converter->convert(out.list(), 4096, &flushed, ended), PullConverter::OutputStatus::endOfStream);
    EXPECT_EQ(flushed, 0u);

    // A block that answers data but no frames does not spin for ever.
    converter->reset();
    EXPECT_EQ(converter->convert(out.list(), 64, &written, [](std::uint32_t, std::uint32_t* got, PullConverter::InputStatus* s) {
        *got = 0;
        *s = PullConverter::InputStatus::haveData;
        return static_cast<const qtr::ca::AudioBufferList*>(nullptr);
    }), PullConverter::OutputStatus::inputRanDry);

    AudioStreamDescription none;
    EXPECT_FALSE(PullConverter::make(none, to));
    EXPECT_FALSE(PullConverter::make(from, AudioStreamDescription::float32(0, 1)));
    EXPECT_FALSE(PullConverter::make(from, AudioStreamDescription::float32(48000, 0)));
    EXPECT_EQ(readableString(PullConverter::OutputStatus::inputRanDry), "inputRanDry (AVAudioConverterOutputStatus)");
    EXPECT_EQ(readableString(static_cast<PullConverter::OutputStatus>(7)), "<unknown (AVAudioConverterOutputStatus)>");
}

}  // namespace
