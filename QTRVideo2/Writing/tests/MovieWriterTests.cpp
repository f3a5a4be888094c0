#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <future>

#include <gtest/gtest.h>

#include "QTRVideo2/Composition/Layers/Preview/RenderRounding.h"
#include "QTRVideo2/Writing/MovieWriterCore.h"
#include "QTRVideo2/Writing/VideoWriter.h"
#include "QTRVideo2/Writing/VideoWriterAsActor.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

using namespace qtr;
using platform::MediaTime;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/movie-writer-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string probe(const std::string& file, const std::string& select, const std::string& entry) {
    const std::string command = "ffprobe -v error -count_frames -select_streams " + select + " -show_entries " + entry +
                                " -of default=nw=1:nk=1 '" + file + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out.substr(0, out.find('\n'));
}

VideoRenderSettings videoSettings(VideoCodecType codec, double w, double h, double scaling = 1, bool mp4 = true) {
    VideoRenderSettings s("t", {w, h}, 30);
    s.setRecordingUseMp4(mp4);
    s.setVideoCodec(codec);
    s.setScaling(scaling);
    return s;
}

platform::VideoSampleBuffer frame(int w, int h, MediaTime t, std::uint8_t shade = 80) {
    auto pixels = platform::PixelBuffer::create(w, h);
    pixels->fillBGRA(shade, 40, 200, 255);
    return {pixels, t, {}};
}

// Noise does not compress: every frame costs real bytes.
platform::VideoSampleBuffer noiseFrame(int w, int h, MediaTime t, std::uint32_t seed) {
    auto pixels = platform::PixelBuffer::create(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels->data() + pixels->stride() * static_cast<std::size_t>(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | (seed >> 8);
        }
    }
    return {pixels, t, {}};
}

platform::AudioSampleBuffer tone(MediaTime t, int frames = 480, int rate = 48000, int channels = 2) {
    platform::AudioSampleBuffer a(channels, rate, frames, t);
    for (int c = 0; c < channels; ++c) std::fill_n(a.mutableChannelData(c), frames, 0.25f);
    return a;
}

MediaTime at(double seconds) { return MediaTime::fromSeconds(1000 + seconds); }

VideoWriterError::Kind kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VideoWriterError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no VideoWriterError thrown";
    return VideoWriterError::Kind::noAppAudioInput;
}

// Appends like a producer that waits for room: retries while the input is full and the
// writer still writes.
void retryWhileFull(VideoWriter& writer, const std::function<void()>& append) {
    std::exception_ptr refused;
    const bool taken = qtr::testing::eventually([&] {
        try {
            append();
            return true;
        } catch (const VideoWriterError& e) {
            if (e.kind() == VideoWriterError::Kind::writerIsntReadyForInput &&
                writer.status() == platform::AssetWriterStatus::writing)
                return false;
            refused = std::current_exception();
            return true;
        }
    }, std::chrono::milliseconds(60000));
    if (refused) std::rethrow_exception(refused);
    if (!taken) ADD_FAILURE() << "the input stayed full";
}

void appendWaiting(VideoWriter& writer, const platform::VideoSampleBuffer& buffer) {
    retryWhileFull(writer, [&] { writer.appendVideoSampleBufferSync(buffer); });
}

void appendWaiting(VideoWriter& writer, const platform::AudioSampleBuffer& buffer) {
    retryWhileFull(writer, [&] { writer.appendMixerSampleBufferSync(buffer); });
}

std::shared_ptr<VideoWriter> queueWriter(const std::string& path, bool video = true, bool audio = false,
                                         const VideoRenderSettings& settings = videoSettings(VideoCodecType::h264(), 160, 120)) {
    auto s = settings;
    s.setRecordVideo(video);
    return VideoWriter::create(path, s.finalCodecType(), AudioSettingsImpl(audio), s, false, std::nullopt);
}

}  // namespace

TEST(MovieWriterSettings, WrittenSizeAndSourceSize) {
    struct Case {
        double w, h, scaling;
        bool round;
        double outW, outH;
    } cases[] = {{1920, 1080, 0.75, true, 1440, 810},
                 {1920, 1080, 0.7, true, 1344, 756},
                 {1000, 500, 1, true, 992, 500},
                 {1000, 500, 1, false, 1000, 500},
                 {1920, 1080, 0.5, false, 960, 540}};
    for (const auto& c : cases) {
        const auto out = videoOutputSettings(videoSettings(VideoCodecType::hevc(), c.w, c.h, c.scaling), c.round,
                                             WriterForm::queue);
        EXPECT_DOUBLE_EQ(out.width, c.outW) << c.w << "x" << c.h << " @" << c.scaling;
        EXPECT_DOUBLE_EQ(out.height, c.outH);
        EXPECT_EQ(out.sourceWidth, static_cast<int>(c.w));  // the unscaled canvas is announced
        EXPECT_EQ(out.sourceHeight, static_cast<int>(c.h));
    }
    // The multiple is read when the settings are made.
    RenderRounding::setRoundingMultiple(100);
    EXPECT_DOUBLE_EQ(videoOutputSettings(videoSettings(VideoCodecType::hevc(), 1050, 500), true, WriterForm::queue).width, 1000);
    RenderRounding::setRoundingMultiple(32);
}

TEST(MovieWriterSettings, CompressionPropertiesPerCodecAndForm) {
    const auto h264 = compressionSettings(videoSettings(VideoCodecType::h264(), 1920, 1080), WriterForm::queue);
    EXPECT_EQ(h264.averageBitRate, 12'000'000);
    EXPECT_EQ(h264.maxKeyFrameInterval, 60);
    auto jpeg = videoSettings(VideoCodecType::jpeg(), 1920, 1080);
    jpeg.setQuality(3);
    EXPECT_EQ(compressionSettings(jpeg, WriterForm::queue).quality, 0.05);
    jpeg.setQuality(250);
    EXPECT_EQ(compressionSettings(jpeg, WriterForm::queue).quality, 1.0);
    EXPECT_TRUE(compressionSettings(videoSettings(VideoCodecType::hevc(), 1920, 1080), WriterForm::queue).empty());
    EXPECT_EQ(compressionSettings(videoSettings(VideoCodecType::hevc(), 1920, 1080), WriterForm::actor).averageBitRate,
              6'000'000);
    const auto proxy = videoSettings(VideoCodecType::proRes422Proxy(), 1920, 1080, 1, false);
    EXPECT_EQ(compressionSettings(proxy, WriterForm::queue).averageBitRate, 45'000'000);
    EXPECT_TRUE(compressionSettings(videoSettings(VideoCodecType::proRes422HQ(), 1920, 1080, 1, false), WriterForm::actor).empty());
}

TEST(MovieWriter, MissingInputsAreTypedErrors) {
    TempDir dir;
    auto audioOnly = queueWriter(dir.file("a.m4a"), false, true);
    EXPECT_EQ(kindOf([&] { audioOnly->appendVideoSampleBufferSync(frame(160, 120, at(0))); }),
              VideoWriterError::Kind::noVideoInput);
    EXPECT_EQ(kindOf([&] { audioOnly->appendPixelBuffer(frame(160, 120, at(0)).pixels, at(0)); }),
              VideoWriterError::Kind::noPixelBufferAdaptor);
    auto videoOnly = queueWriter(dir.file("v.mp4"));
    EXPECT_EQ(kindOf([&] { videoOnly->appendMixerSampleBufferSync(tone(at(0))); }),
              VideoWriterError::Kind::noMicrophoneInput);
}

TEST(MovieWriter, ExistingFileIsRefusedAndUntouched) {
    TempDir dir;
    const auto path = dir.file("taken.mp4");
    std::ofstream(path) << "keep me";
    try {
        queueWriter(path);
        FAIL() << "an existing file was accepted";
    } catch (const platform::WriterException& e) {
        EXPECT_EQ(e.error().code, platform::WriterError::kFileExists);
    }
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_THROW(queueWriter(dir.file("no/such/folder.mp4")), platform::WriterException);
}

TEST(MovieWriter, BadTimestampsAreRefusedAndTheFileStaysIntact) {
    TempDir dir;
    const auto path = dir.file("times.mp4");
    auto writer = queueWriter(path, true, true);
    EXPECT_EQ(kindOf([&] { writer->appendVideoSampleBufferSync(frame(160, 120, at(0))); }),
              VideoWriterError::Kind::sessionNotStarted);
    writer->startWriterSync(at(0));
    EXPECT_TRUE(writer->hasBeenStarted());
    EXPECT_EQ(kindOf([&] { writer->appendVideoSampleBufferSync(frame(160, 120, at(-0.5))); }),
              VideoWriterError::Kind::timestampBeforeSessionStart);
    for (int i = 0; i < 10; ++i) appendWaiting(*writer, frame(160, 120, at(i / 10.0)));
    EXPECT_EQ(kindOf([&] { appendWaiting(*writer, frame(160, 120, at(0.9))); }),
              VideoWriterError::Kind::timestampNotIncreasing);
    EXPECT_EQ(kindOf([&] { appendWaiting(*writer, frame(160, 120, at(0.5))); }),
              VideoWriterError::Kind::timestampNotIncreasing);
    appendWaiting(*writer, tone(at(0), 4800));
    EXPECT_EQ(kindOf([&] { appendWaiting(*writer, tone(at(0), 480)); }),
              VideoWriterError::Kind::timestampNotIncreasing);
    EXPECT_EQ(kindOf([&] { writer->appendMixerSampleBufferSync(tone(at(0.2), 480, 44100)); }),
              VideoWriterError::Kind::sampleFormatMismatch);
    EXPECT_EQ(kindOf([&] { writer->appendMixerSampleBufferSync(tone(at(0.2), 480, 48000, 1)); }),
              VideoWriterError::Kind::sampleFormatMismatch);
    auto yuyv = frame(160, 120, at(1.5));
    yuyv.pixels = platform::PixelBuffer::create(160, 120, platform::PixelFormat::yuyv);
    EXPECT_EQ(kindOf([&] { appendWaiting(*writer, yuyv); }), VideoWriterError::Kind::sampleFormatMismatch);
    syncWait(writer->finishAsync());
    EXPECT_EQ(writer->statusDescription(), "completed");
    EXPECT_EQ(probe(path, "v:0", "stream=nb_read_frames"), "10");
    EXPECT_EQ(probe(path, "a:0", "stream=sample_rate"), "48000");
}

TEST(MovieWriter, AppendsAfterFinishDifferByForm) {
    TempDir dir;
    auto queue = queueWriter(dir.file("q.mp4"));
    queue->startWriterSync(at(0));
    queue->appendVideoSampleBufferSync(frame(160, 120, at(0)));
    syncWait(queue->finishAsync());
    EXPECT_EQ(kindOf([&] { queue->appendVideoSampleBufferSync(frame(160, 120, at(1))); }),
              VideoWriterError::Kind::writerIsntReadyForInput);

    auto s = videoSettings(VideoCodecType::h264(), 160, 120);
    auto actor = VideoWriterAsActor::create(dir.file("a.mp4"), s.finalCodecType(), AudioSettingsImpl(false), s, false,
                                            std::nullopt);
    syncWait(actor->startWriter(at(0)));
    syncWait(actor->appendVideoSampleBuffer(frame(160, 120, at(0))));
    syncWait(actor->finishAsync());
    EXPECT_NO_THROW(syncWait(actor->appendVideoSampleBuffer(frame(160, 120, at(1)))));  // dropped quietly
    EXPECT_NO_THROW(syncWait(actor->appendVideoSampleBuffer(frame(160, 120, at(2)))));
    // The input check still comes first.
    EXPECT_EQ(kindOf([&] { syncWait(actor->appendMixerSampleBuffer(tone(at(3)))); }),
              VideoWriterError::Kind::noMicrophoneInput);
    EXPECT_EQ(syncWait(actor->getStatus()), platform::AssetWriterStatus::completed);
    EXPECT_EQ(probe(dir.file("a.mp4"), "v:0", "stream=nb_read_frames"), "1");
}

TEST(MovieWriter, FullInputDropsWithAnError) {
#if defined(__SANITIZE_THREAD__)
    // The race checker makes our frame filling slower than the encoder, so the input never
    // fills: the back-pressure this test needs cannot happen in that build.
    GTEST_SKIP() << "needs frames made faster than they are written";
#endif
    TempDir dir;
    const auto s = videoSettings(VideoCodecType::proRes4444(), 1280, 720, 1, false);
    auto writer = queueWriter(dir.file("busy.mov"), true, false, s);
    writer->startWriterSync(at(0));
    // Frames come faster than ProRes 4444 at 720p is written until the input refuses one;
    // an instrumented build makes frames slowly, so the loop runs until then (bounded).
    int refused = 0, accepted = 0;
    for (int i = 0; i < 1000 && refused == 0; ++i) {
        try {
            writer->appendVideoSampleBufferSync(frame(1280, 720, at(i / 30.0), static_cast<std::uint8_t>(i * 5)));
            ++accepted;
        } catch (const VideoWriterError& e) {
            EXPECT_EQ(e.kind(), VideoWriterError::Kind::writerIsntReadyForInput);
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
    syncWait(writer->finishAsync());
    EXPECT_EQ(writer->status(), platform::AssetWriterStatus::completed);
    EXPECT_EQ(probe(dir.file("busy.mov"), "v:0", "stream=nb_read_frames"), std::to_string(accepted));
}

TEST(MovieWriter, ScaledPicturesAreFittedIntoTheWrittenSize) {
    TempDir dir;
    const auto path = dir.file("scaled.mov");
    auto writer = queueWriter(path, true, false, videoSettings(VideoCodecType::jpeg(), 640, 360, 0.25, false));
    writer->startWriterSync(at(0));
    writer->appendVideoSampleBufferSync(frame(640, 360, at(0)));
    writer->appendVideoSampleBufferSync(frame(300, 300, at(0.1)));  // another shape: fitted with bars
    syncWait(writer->finishAsync());
    EXPECT_EQ(writer->status(), platform::AssetWriterStatus::completed);
    EXPECT_EQ(probe(path, "v:0", "stream=width"), "160");
    EXPECT_EQ(probe(path, "v:0", "stream=height"), "90");
    EXPECT_EQ(probe(path, "v:0", "stream=nb_read_frames"), "2");
}

TEST(MovieWriter, FolderRemovedWhileRecordingReportsFailure) {
    TempDir dir;
    const auto folder = dir.file("gone");
    fs::create_directory(folder);
    auto writer = queueWriter(folder + "/m.mp4", true, true);
    writer->startWriterSync(at(0));
    for (int i = 0; i < 15; ++i) appendWaiting(*writer, frame(160, 120, at(i / 30.0)));
    fs::remove_all(folder);
    for (int i = 15; i < 60; ++i) {
        try {
            appendWaiting(*writer, frame(160, 120, at(i / 30.0)));
        } catch (const VideoWriterError&) {  // refused once the writer has failed
        }
    }
    syncWait(writer->finishAsync());
    EXPECT_EQ(writer->status(), platform::AssetWriterStatus::failed);
    ASSERT_TRUE(writer->error());
    EXPECT_EQ(writer->error()->code, platform::WriterError::kFileRemoved);
    EXPECT_EQ(writer->statusDescription(), "failed");
}

TEST(MovieWriter, WriteFailureReportsFailedAndKeepsWhatWasWrittenPlayable) {
    TempDir dir;
    const auto path = dir.file("full.mov");
    auto writer = queueWriter(path, true, false, videoSettings(VideoCodecType::jpeg(), 160, 120, 1, false));
    writer->setFailWritesAfterBytes(300'000);  // as on a full disk
    writer->startWriterSync(at(0));
    for (int i = 0; i < 150; ++i) {
        try {
            appendWaiting(*writer, noiseFrame(160, 120, at(i / 30.0), static_cast<std::uint32_t>(i)));
        } catch (const VideoWriterError&) {  // refused once the writer has failed
        }
    }
    syncWait(writer->finishAsync());
    EXPECT_EQ(writer->status(), platform::AssetWriterStatus::failed);
    ASSERT_TRUE(writer->error());
    EXPECT_NE(writer->error()->description.find("No space"), std::string::npos) << writer->error()->description;
    const int frames = std::atoi(probe(path, "v:0", "stream=nb_read_frames").c_str());
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 150);
    std::printf("frames readable after the failure: %d of %lld bytes\n", frames, static_cast<long long>(fs::file_size(path)));
    // The failed writer's finish did nothing more.
    EXPECT_EQ(writer->statusDescription(), "failed");
}

// What a full decode of the file says (empty when every frame of every stream decodes).
std::string decodeErrors(const std::string& file) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1";
    std::string out;
    int status = -1;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        status = pclose(p);
    }
    if (status != 0 && out.empty()) out = "ffmpeg ended with " + std::to_string(status);
    return out;
}

// A disk that fills up in the middle of a fragment: the file is cut back to its last
// whole fragment, so every frame kept decodes, the last one too (a cut fragment's last
// frame did not, with the large frames of ProRes and Motion JPEG).
TEST(MovieWriter, AFailedWriteKeepsOnlyWholeFragments) {
    TempDir dir;
    struct Case {
        VideoCodecType codec;
        std::int64_t failAfter;
    } cases[] = {{VideoCodecType::proRes422(), 900'000},   {VideoCodecType::proRes422(), 1'700'000},
                 {VideoCodecType::proRes422(), 2'600'000}, {VideoCodecType::jpeg(), 300'000},
                 {VideoCodecType::jpeg(), 700'000},        {VideoCodecType::jpeg(), 1'100'000}};
    for (const auto& c : cases) {
        const std::string name = c.codec.identifier() + "-" + std::to_string(c.failAfter);
        const auto path = dir.file(name + ".mov");
        auto writer = queueWriter(path, true, true, videoSettings(c.codec, 320, 240, 1, false));
        writer->setFailWritesAfterBytes(c.failAfter);
        writer->startWriterSync(at(0));
        for (int i = 0; i < 150 && writer->status() == platform::AssetWriterStatus::writing; ++i) {
            try {
                appendWaiting(*writer, tone(at(i / 30.0), 1600));
                appendWaiting(*writer, noiseFrame(320, 240, at(i / 30.0), static_cast<std::uint32_t>(i)));
            } catch (const VideoWriterError&) {  // refused once the writer has failed
            }
        }
        syncWait(writer->finishAsync());
        EXPECT_EQ(writer->status(), platform::AssetWriterStatus::failed) << name;
        const auto size = static_cast<std::int64_t>(fs::file_size(path));
        EXPECT_LT(size, c.failAfter) << name;
        const int frames = std::atoi(probe(path, "v:0", "stream=nb_read_frames").c_str());
        std::printf("%s: %d frames in %lld bytes\n", name.c_str(), frames, static_cast<long long>(size));
        EXPECT_GT(frames, 0) << name;
        EXPECT_LT(frames, 150) << name;
        EXPECT_EQ(decodeErrors(path), "") << name;
    }
}

// The disk fills up at every point of a recording short enough to stay in the output
// buffer until the file is closed. That last flush left a cut box at the end: reported as
// failed but never cut back. The file keeps only whole fragments.
TEST(MovieWriter, WhereverTheDiskFillsUpOnlyWholeFragmentsStay) {
    TempDir dir;
    int failedRuns = 0;
    bool completed = false;
    for (std::int64_t failAfter = 3'000; !completed && failAfter < 1'000'000; failAfter += 3'000) {
        const std::string name = "small-" + std::to_string(failAfter);
        const auto path = dir.file(name + ".mov");
        auto writer = queueWriter(path, true, false, videoSettings(VideoCodecType::jpeg(), 16, 16, 1, false));
        writer->setFailWritesAfterBytes(failAfter);
        writer->startWriterSync(at(0));
        for (int i = 0; i < 40 && writer->status() == platform::AssetWriterStatus::writing; ++i) {
            try {
                appendWaiting(*writer, noiseFrame(16, 16, at(i / 30.0), static_cast<std::uint32_t>(i)));
            } catch (const VideoWriterError&) {  // refused once the writer has failed
            }
        }
        syncWait(writer->finishAsync());
        if (writer->status() == platform::AssetWriterStatus::completed) {
            completed = true;
            break;
        }
        ++failedRuns;
        EXPECT_EQ(writer->status(), platform::AssetWriterStatus::failed) << name;
        const auto size = static_cast<std::int64_t>(fs::file_size(path));
        EXPECT_LT(size, failAfter) << name;
        EXPECT_EQ(decodeErrors(path), "") << name;
        std::printf("%s: %lld bytes kept\n", name.c_str(), static_cast<long long>(size));
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failedRuns, 3);
}

// What the writer says its file holds is read off the file: media exactly when a frame of
// it decodes, wherever the disk filled up (down to the movie header alone, which is what an
// encoder that fails before the first fragment leaves), and once the file was finished into
// the regular movie in its place. Of a file that is no longer the writer's nothing is told.
TEST(MovieWriter, TheFileHoldsMediaExactlyWhenAFrameOfItDecodes) {
    TempDir dir;
    int without = 0, with = 0;
    bool completed = false;
    for (std::int64_t failAfter = 200; !completed && failAfter < 200'000;
         failAfter += failAfter < 4'000 ? 300 : 20'000) {
        const std::string name = "cut-" + std::to_string(failAfter);
        const auto path = dir.file(name + ".mov");
        auto writer = queueWriter(path, true, false, videoSettings(VideoCodecType::jpeg(), 64, 48, 1, false));
        writer->setFailWritesAfterBytes(failAfter);
        writer->startWriterSync(at(0));
        for (int i = 0; i < 30 && writer->status() == platform::AssetWriterStatus::writing; ++i) {
            try {
                appendWaiting(*writer, noiseFrame(64, 48, at(i / 30.0), static_cast<std::uint32_t>(i)));
            } catch (const VideoWriterError&) {  // refused once the writer has failed
            }
        }
        syncWait(writer->finishAsync());
        completed = writer->status() == platform::AssetWriterStatus::completed;
        const int frames = std::atoi(probe(path, "v:0", "stream=nb_read_frames").c_str());
        const auto holds = writer->fileHoldsMedia();
        ASSERT_TRUE(holds.has_value()) << name;
        EXPECT_EQ(*holds, frames > 0) << name << ": " << frames << " frames in " << fs::file_size(path) << " bytes";
        (*holds ? with : without)++;
    }
    EXPECT_TRUE(completed) << "the last file was finished";
    EXPECT_GT(without, 0) << "a file cut down to its header";
    EXPECT_GT(with, 1);

    // Removed, or replaced by a link to a movie that plays: not the writer's file.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> replace;
    };
    const auto other = dir.file("other.mov");
    {
        auto writer = queueWriter(other);
        writer->startWriterSync(at(0));
        appendWaiting(*writer, frame(160, 120, at(0)));
        syncWait(writer->finishAsync());
    }
    for (const auto& c : {Case{"removed", [](const std::string& path) { fs::remove(path); }},
                          Case{"a link", [&](const std::string& path) {
                                   fs::remove(path);
                                   fs::create_symlink(other, path);
                               }}}) {
        const auto path = dir.file(std::string(c.name) + ".mov");
        auto writer = queueWriter(path);
        writer->startWriterSync(at(0));
        appendWaiting(*writer, frame(160, 120, at(0)));
        syncWait(writer->finishAsync());
        ASSERT_EQ(writer->fileHoldsMedia(), true) << c.name;
        c.replace(path);
        EXPECT_EQ(writer->fileHoldsMedia(), std::nullopt) << c.name;
    }
}

// A writer that failed and is let go without being finished stops its workers (it used
// to wait for them forever).
TEST(MovieWriter, AFailedWriterReleasedUnfinishedLetsGo) {
    TempDir dir;
    const auto path = dir.file("released.mov");
    auto writer = queueWriter(path, true, false, videoSettings(VideoCodecType::jpeg(), 160, 120, 1, false));
    writer->setFailWritesAfterBytes(20'000);
    writer->startWriterSync(at(0));
    for (int i = 0; i < 150 && writer->status() == platform::AssetWriterStatus::writing; ++i) {
        try {
            appendWaiting(*writer, noiseFrame(160, 120, at(i / 30.0), static_cast<std::uint32_t>(i)));
        } catch (const VideoWriterError&) {
        }
    }
    ASSERT_EQ(writer->status(), platform::AssetWriterStatus::failed);
    auto released = std::async(std::launch::async, [w = std::move(writer)]() mutable { w.reset(); });
    EXPECT_EQ(released.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_LT(static_cast<std::int64_t>(fs::file_size(path)), 20'000);
}

// The colour tags and the conversion agree: a decoder that follows the tags gives back
// the colours that went in.
TEST(MovieWriter, DecodedColoursMatchTheSource) {
    TempDir dir;
    struct Case {
        VideoCodecType codec;
        bool mp4;
    } cases[] = {{VideoCodecType::h264(), true}, {VideoCodecType::hevc(), true},
                 {VideoCodecType::proRes422(), false}, {VideoCodecType::jpeg(), false}};
    for (const auto& c : cases) {
        const auto path = dir.file("colour-" + c.codec.identifier() + (c.mp4 ? ".mp4" : ".mov"));
        auto writer = queueWriter(path, true, false, videoSettings(c.codec, 64, 64, 1, c.mp4));
        writer->startWriterSync(at(0));
        auto sample = frame(64, 64, at(0));
        sample.pixels->fillBGRA(200, 120, 30, 255);  // B, G, R: a steel blue
        appendWaiting(*writer, sample);
        syncWait(writer->finishAsync());
        const std::string command = "ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
        std::vector<unsigned char> rgb;
        if (FILE* p = popen(command.c_str(), "r")) {
            unsigned char buffer[4096];
            std::size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) rgb.insert(rgb.end(), buffer, buffer + n);
            pclose(p);
        }
        ASSERT_EQ(rgb.size(), 64u * 64u * 3u) << c.codec.identifier();
        const std::size_t centre = (32 * 64 + 32) * 3;
        EXPECT_NEAR(rgb[centre], 30, 6) << c.codec.identifier();
        EXPECT_NEAR(rgb[centre + 1], 120, 6) << c.codec.identifier();
        EXPECT_NEAR(rgb[centre + 2], 200, 6) << c.codec.identifier();
    }
}

// A pause in the delivered sound is filled with silence, so later sound stays in step with
// the picture; an overlap is trimmed.
TEST(MovieWriter, AudioGapsKeepTheirPlaceInTime) {
    TempDir dir;
    const auto path = dir.file("gap.m4a");
    auto writer = queueWriter(path, false, true);
    writer->startWriterSync(at(0));
    for (int i = 0; i < 50; ++i) appendWaiting(*writer, tone(at(i * 0.01)));        // 0 - 0.5 s
    for (int i = 0; i < 50; ++i) appendWaiting(*writer, tone(at(1.5 + i * 0.01)));  // 1.5 - 2 s
    appendWaiting(*writer, tone(at(1.995), 480));                                     // overlaps 5 ms
    syncWait(writer->finishAsync());
    ASSERT_EQ(writer->status(), platform::AssetWriterStatus::completed);
    const double duration = std::atof(probe(path, "a:0", "stream=duration").c_str());
    EXPECT_NEAR(duration, 2.005, 0.06);  // AAC adds up to two frames of priming and padding
}
