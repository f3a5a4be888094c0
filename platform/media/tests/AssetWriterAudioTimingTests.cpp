// Where the writer's sound lands in the file: beeps written at known presentation times are
// found again by decoding the movie (libavformat and the AAC decoder; the decoded samples
// played one after another from the first one's time, a hole in the times filled with
// silence, as players do) and compared with those times and with the pictures written
// beside them.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/AssetWriter.h"
#include "platform/media/tests/FinishWritingSupport.h"

using namespace qtr::platform;

namespace {

constexpr int kRate = 48000;
constexpr double kBeepSeconds = 0.02;

// What was decoded: the first channel of the sound on the file's time line, and the time
// of every picture with its mean brightness.
struct Decoded {
    double soundStart = 0;           // time of samples[0]
    std::vector<float> samples;      // from soundStart on, gaps filled with silence
    std::vector<std::pair<double, double>> pictures;  // (time, mean luma 0-255)
    double soundEnd = 0;             // the end of the last sound packet (its time plus duration)
};

// Polls until `done` holds or `timeout` passes: the writer's threads signal neither a free
// place in an input's queue nor a fragment written.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::optional<Decoded> decode(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return std::nullopt;
    }
    std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        if (!codec) continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], p);
        decoders[i]->pkt_timebase = format->streams[i]->time_base;
        if (avcodec_open2(decoders[i], codec, nullptr) < 0) avcodec_free_context(&decoders[i]);
    }
    Decoded out;
    bool haveSound = false;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&](unsigned index) {
        AVCodecContext* c = decoders[index];
        const double tb = av_q2d(format->streams[index]->time_base);
        while (avcodec_receive_frame(c, frame) >= 0) {
            const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            const double t = static_cast<double>(pts) * tb;
            if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
                if (!haveSound) {
                    haveSound = true;
                    out.soundStart = t;
                }
                // One after another, as players play them; a hole is silence.
                const auto at = static_cast<std::size_t>(std::max<long>(0, std::lround((t - out.soundStart) * kRate)));
                if (out.samples.size() < at) out.samples.resize(at, 0.0f);
                const auto* data = reinterpret_cast<const float*>(frame->extended_data[0]);
                out.samples.insert(out.samples.end(), data, data + frame->nb_samples);
            } else if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
                double sum = 0;
                for (int y = 0; y < frame->height; ++y)
                    for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
                out.pictures.emplace_back(t, sum / (frame->width * frame->height));
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const unsigned index = static_cast<unsigned>(packet->stream_index);
        const AVStream* stream = format->streams[index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && packet->pts != AV_NOPTS_VALUE)
            out.soundEnd = std::max(out.soundEnd, static_cast<double>(packet->pts + packet->duration) * av_q2d(stream->time_base));
        if (index < decoders.size() && decoders[index] && avcodec_send_packet(decoders[index], packet) >= 0) take(index);
        av_packet_unref(packet);
    }
    for (unsigned i = 0; i < decoders.size(); ++i) {
        if (!decoders[i]) continue;
        avcodec_send_packet(decoders[i], nullptr);
        take(i);
        avcodec_free_context(&decoders[i]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    std::sort(out.pictures.begin(), out.pictures.end());
    return out;
}

// Onsets: the first sample above a quarter of the loudest after at least 100 ms below it.
std::vector<double> onsets(const Decoded& d) {
    float loudest = 0;
    for (float s : d.samples) loudest = std::max(loudest, std::fabs(s));
    std::vector<double> found;
    if (loudest < 0.05f) return found;
    const float threshold = loudest / 4;
    std::size_t quiet = kRate / 10;
    for (std::size_t i = 0; i < d.samples.size(); ++i) {
        if (std::fabs(d.samples[i]) > threshold) {
            if (quiet >= kRate / 10) found.push_back(d.soundStart + static_cast<double>(i) / kRate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

// Times of the pictures that turn bright.
std::vector<double> flashes(const Decoded& d) {
    std::vector<double> found;
    for (std::size_t i = 0; i < d.pictures.size(); ++i)
        if (d.pictures[i].second > 128 && (i == 0 || d.pictures[i - 1].second <= 128)) found.push_back(d.pictures[i].first);
    return found;
}

// The sound to write, from a frame index: 1 kHz beeps of 20 ms at the given sample indices.
struct BeepTrack {
    std::vector<std::int64_t> beeps;  // first frames of the beeps, on the source's own count
    float value(std::int64_t frame) const {
        for (std::int64_t b : beeps)
            if (frame >= b && frame < b + static_cast<std::int64_t>(kBeepSeconds * kRate))
                return 0.8f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(frame - b) / kRate));
        return 0.0f;
    }
    AudioSampleBuffer buffer(std::int64_t first, int frames, MediaTime time) const {
        AudioSampleBuffer a(2, kRate, frames, time);
        for (int c = 0; c < 2; ++c) {
            float* p = a.mutableChannelData(c);
            for (int i = 0; i < frames; ++i) p[i] = value(first + i);
        }
        return a;
    }
};

class Writer {
public:
    Writer(const std::string& path, MovieFileType type, bool video) {
        writer = AssetWriter::create(path, type);
        if (video) {
            VideoOutputSettings s;
            s.codec = "avc1";
            s.width = s.sourceWidth = 64;
            s.height = s.sourceHeight = 48;
            s.expectedFrameRate = 30;
            s.encoderThreads = 1;
            videoInput = AssetWriterInput::makeVideo(s);
            writer->add(videoInput);
        }
        audioInput = AssetWriterInput::makeAudio({kRate, 2});
        writer->add(audioInput);
        EXPECT_TRUE(writer->startWriting());
    }
    template <class Sample>
    void append(AssetWriterInput& input, const Sample& sample) {
        AppendResult r = AppendResult::notReady;
        // The queue is bounded: a full one is waited on until the encoder takes from it.
        const bool taken = eventually([&] {
            r = input.append(sample);
            return r != AppendResult::notReady;
        }, std::chrono::milliseconds(5000));
        if (!taken) {
            ADD_FAILURE() << "the input stayed full";
            return;
        }
        EXPECT_EQ(r, AppendResult::appended) << appendResultDescription(r);
    }
    void picture(MediaTime t, bool bright) {
        auto pixels = PixelBuffer::create(64, 48);
        const std::uint8_t v = bright ? 255 : 0;
        pixels->fillBGRA(v, v, v, 255);
        append(*videoInput, VideoSampleBuffer{pixels, t, {}});
    }
    void finish() {
        EXPECT_TRUE(qtr::platform::testing::finishWritingAndWait(*writer));
        EXPECT_EQ(writer->status(), AssetWriterStatus::completed);
    }
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> videoInput, audioInput;
};

class AssetWriterAudioTiming : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("writer-audio-timing-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

const MediaTime kStart = MediaTime::fromSeconds(5000);  // the session's host time
MediaTime sessionTime(double seconds) { return kStart + MediaTime::fromSeconds(seconds); }

// Beeps at 0.5, 1.0 and 1.5 s, white pictures at the same times, 30 fps, the sound in
// 512-frame buffers; finished or left as written (the file of a killed recorder).
TEST_F(AssetWriterAudioTiming, SoundLandsAtItsPresentationTimeBesideThePictures) {
    struct Case {
        std::string name;
        MovieFileType type;
        bool video;
        bool finish;
        bool picturesFirst = false;  // every picture is written before any sound
    };
    for (const auto& c : std::vector<Case>{{"finished.mp4", MovieFileType::mpeg4, true, true},
                                           {"fragmented.mp4", MovieFileType::mpeg4, true, false},
                                           {"finished.mov", MovieFileType::quickTimeMovie, true, true},
                                           {"pictures-first.mp4", MovieFileType::mpeg4, true, true, true},
                                           {"sound.m4a", MovieFileType::appleM4A, false, true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        Writer w(path, c.type, c.video);
        w.writer->startSession(kStart);
        const BeepTrack track{{kRate / 2, kRate, kRate * 3 / 2}};
        const double seconds = 2.0;
        std::int64_t frame = 0;
        int picture = 0;
        const int pictures = static_cast<int>(seconds * 30);
        auto pictureUpTo = [&](std::int64_t until) {
            while (c.video && picture < pictures && picture * kRate / 30 <= until) {
                const double t = picture / 30.0;
                const bool bright = std::fmod(t + 1e-9, 0.5) < 0.1 && t >= 0.49;
                w.picture(sessionTime(t), bright);
                ++picture;
            }
        };
        if (c.picturesFirst) {
            pictureUpTo(static_cast<std::int64_t>(seconds * kRate));
            // The writer's encoder thread takes them in real time and says nothing when its
            // queue is empty: it is given time to have them encoded before any sound comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        while (frame < seconds * kRate) {
            pictureUpTo(frame);  // pictures and sound in time order, as a recording delivers them
            w.append(*w.audioInput, track.buffer(frame, 512, sessionTime(static_cast<double>(frame) / kRate)));
            frame += 512;
        }
        if (c.finish) {
            w.finish();
        } else {
            // Fragments go out as they fill: the file is left once it holds what is checked.
            eventually([&] {
                const auto sofar = decode(path);
                return sofar && onsets(*sofar).size() >= 2 && flashes(*sofar).size() >= 2;
            }, std::chrono::milliseconds(5000));
            w.writer->cancelWriting();
        }
        const auto d = decode(path);
        ASSERT_TRUE(d);
        const auto found = onsets(*d);
        ASSERT_GE(found.size(), c.finish ? 3u : 2u);
        for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], 0.5 * static_cast<double>(i + 1), 0.001) << i;
        if (c.video) {
            const auto bright = flashes(*d);
            // A file left as written holds what its fragments held when it was left: its sound
            // may reach a beep whose picture was still in the (slower) video encoder.
            ASSERT_GE(bright.size(), c.finish ? found.size() : 2u);
            for (std::size_t i = 0; i < std::min(found.size(), bright.size()); ++i) {
                EXPECT_NEAR(bright[i], 0.5 * static_cast<double>(i + 1), 0.001) << i;
                EXPECT_NEAR(found[i] - bright[i], 0.0, 0.001) << i;
            }
        }
        if (c.finish) {
            // The sound ends where its last buffer does (the pictures at 2 s).
            EXPECT_NEAR(d->soundStart, 0.0, 0.001);
            EXPECT_NEAR(d->soundEnd, static_cast<double>(frame) / kRate, 0.001);
        }
    }
}

// The first sound lands at its own time, wherever it lies against the session start: later
// (silence before it, however long: a microphone that started half a minute into the take),
// at it, or reaching back before it (the part before is left out).
TEST_F(AssetWriterAudioTiming, FirstSoundIsPlacedExactly) {
    for (const double first : {0.2503, 31.5, 0.0, -0.0047}) {
        SCOPED_TRACE(first);
        const std::string path = (dir / ("first-" + std::to_string(first) + ".mp4")).string();
        Writer w(path, MovieFileType::mpeg4, true);
        w.writer->startSession(kStart);
        // Beeps 0.4 s and 0.9 s after the first buffer's first frame.
        const BeepTrack track{{kRate * 2 / 5, kRate * 9 / 10}};
        for (int p = 0; p < 40; ++p) w.picture(sessionTime(p / 30.0), false);
        for (std::int64_t frame = 0; frame < kRate * 5 / 4; frame += 480)
            w.append(*w.audioInput, track.buffer(frame, 480, sessionTime(first + static_cast<double>(frame) / kRate)));
        w.finish();
        const auto d = decode(path);
        ASSERT_TRUE(d);
        ASSERT_FALSE(d->pictures.empty());
        EXPECT_NEAR(d->pictures.front().first, 0.0, 1e-6);
        const auto found = onsets(*d);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_NEAR(found[0], first + 0.4, 0.001);
        EXPECT_NEAR(found[1], first + 0.9, 0.001);
    }
}

// A device clock that runs fast or slow against the host clock: the buffers' times part from
// their frame count, and the sound follows the times (beeps once a second on the device's
// count land at their stamped times), also after a gap in the stamps.
TEST_F(AssetWriterAudioTiming, SoundFollowsTheTimesOfItsBuffers) {
    struct Case {
        std::string name;
        double ppm;          // how much longer a device second lasts on the host clock
        double gapAt = 0;    // a gap in the buffers (none: 0), device seconds
        double gapSeconds = 0;
    };
    for (const auto& c : std::vector<Case>{{"fast", -1500}, {"slow", 1500}, {"gap", 1000, 4.55, 0.3}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / (c.name + ".m4a")).string();
        Writer w(path, MovieFileType::appleM4A, false);
        w.writer->startSession(kStart);
        const double seconds = 9.5;
        std::vector<std::int64_t> beeps;
        for (int k = 1; k < 10; ++k) beeps.push_back(static_cast<std::int64_t>(k) * kRate);
        const BeepTrack track{beeps};
        auto stamp = [&](std::int64_t frame) {
            const double device = static_cast<double>(frame) / kRate;
            return device * (1 + c.ppm * 1e-6) + (c.gapAt > 0 && device >= c.gapAt ? c.gapSeconds : 0);
        };
        for (std::int64_t frame = 0; frame < seconds * kRate; frame += 512) {
            const double device = static_cast<double>(frame) / kRate;
            if (c.gapAt > 0 && device >= c.gapAt && device < c.gapAt + c.gapSeconds) continue;  // never captured
            w.append(*w.audioInput, track.buffer(frame, 512, sessionTime(stamp(frame))));
        }
        w.finish();
        const auto d = decode(path);
        ASSERT_TRUE(d);
        const auto found = onsets(*d);
        std::vector<double> expected;
        for (std::int64_t b : beeps) {
            const double device = static_cast<double>(b) / kRate;
            if (!(c.gapAt > 0 && device >= c.gapAt && device < c.gapAt + c.gapSeconds)) expected.push_back(stamp(b));
        }
        ASSERT_EQ(found.size(), expected.size());
        // The first beeps come before the sound has caught up with the drift; later ones lie
        // within the writer's 5 ms tolerance (and a frame).
        for (std::size_t i = 2; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 0.0052) << i;
    }
}

}  // namespace
