// The recording writer on a fake movie writer with a manual host clock and virtual time:
// the warm-up and its watchdog, recording times per input, pauses, repeated times, drift,
// refusals at the start, aborts, and the sound of a buffer pool fed with a tone.
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "Dovovo6/Recording/PauseRecords.h"
#include "Dovovo6/Recording/V6Filenaming.h"
#include "Dovovo6/Recording/VideoWritingWarmup.h"
#include "Dovovo6/Recording/tests/RecordingTestSupport.h"
#include "Dovovo6/Synchronization/tests/SynchronizerFakes.h"
#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"
#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRVideo2/Metal/MTLTextureToCMSampleBufferConverter.h"
#include "QTRVideo2/Metal/MetalTexture.h"
#include "QTRVideo2/Writing/VideoCodecType.h"
#include "platform/media/MovieProbe.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;
using testing::FakeMovieWriter;
using testing::NotingDelegate;
using testing::secondsTime;

std::string tempFolder() {
    auto dir = std::filesystem::temp_directory_path() /
               ("rec-tests-" + std::to_string(::getpid()) + "-" + std::to_string(qtr::platform::hostTimeNanoseconds()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// ---------------------------------------------------------------- naming

TEST(MovieFileNaming, ContinuesTheFolderNumbering) {
    struct Case {
        std::vector<std::string> files;
        std::string base, extension, endsWith;
    };
    const std::vector<Case> cases = {
        {{}, "Recording", "mov", "/Recording.mov"},
        {{"Recording.mov"}, "Recording", "mov", "/Recording 2.mov"},
        {{"Recording.mov", "Recording 2.mov", "Recording 7.mov"}, "Recording", "mov", "/Recording 8.mov"},
        {{"Recording 3.mov"}, "Recording", "mov", "/Recording 4.mov"},
        {{"recording.MOV"}, "Recording", "mov", "/Recording 2.mov"},
        {{"Recording.mp4"}, "Recording", "mov", "/Recording.mov"},
        {{"Old Recording.mov"}, "Recording", "mov", "/Recording 2.mov"},
        {{"Recording12.mov"}, "Recording", "mov", "/Recording 13.mov"},
        {{"Demo.mov"}, "Demo", "mov", "/Demo 2.mov"},
        // A base name that cannot be a file name falls back to "Recording".
        {{"Recording.mp4"}, "a/b", "mp4", "/Recording 2.mp4"},
        // A trashed movie's captions or audit log left behind: the new movie takes another
        // number, not the one they would be shown with.
        {{"Recording_captions.srt"}, "Recording", "mov", "/Recording 2.mov"},
        {{"Recording.txt"}, "Recording", "mov", "/Recording 2.mov"},
        {{"Recording.mov", "Recording 2_captions_2.srt", "Recording 3.txt"}, "Recording", "mov", "/Recording 4.mov"},
        {{"Demo 4.mp4", "Demo 5_captions.srt"}, "Demo", "mp4", "/Demo 6.mp4"},
        // Files that are no movie's companions change nothing.
        {{"Recording_notes.srt", "Recording_captions_x.srt", "Recording.final_captions.srt"}, "Recording", "mov",
         "/Recording.mov"},
    };
    for (const auto& c : cases) {
        const auto folder = tempFolder();
        for (const auto& f : c.files) touch(folder + "/" + f);
        const auto path = V6Filenaming::uniqueRecordingPath(folder, c.base, c.extension);
        EXPECT_EQ(path, folder + c.endsWith) << c.base << " with " << c.files.size() << " files";
        std::filesystem::remove_all(folder);
    }
    // A folder that does not exist yet: the plain name in it.
    EXPECT_EQ(V6Filenaming::uniqueRecordingPath("/nonexistent/rec", "Recording", "mov"), "/nonexistent/rec/Recording.mov");
}

// A movie's companions are its audit log and its caption files, and only those of its own name.
TEST(MovieFileNaming, CompanionFilesAreTheMoviesOwnAuditLogAndCaptions) {
    const auto folder = tempFolder();
    for (const char* f : {"Rec.mov", "Rec.txt", "Rec_captions.srt", "Rec_captions_2.srt", "Rec_captions_12.srt",
                          "Rec 2_captions.srt", "Rec.final_captions.srt", "Rec_captions_.srt", "Rec.srt", "Rec_captions.txt"})
        touch(folder + "/" + f);
    std::filesystem::create_directory(folder + "/Rec_captions_3.srt");  // a folder is nobody's companion
    std::filesystem::create_symlink(folder + "/Rec.mov", folder + "/Rec_captions_4.srt");
    EXPECT_EQ(V6Filenaming::companionFiles(folder + "/Rec.mov"),
              (std::vector<std::string>{folder + "/Rec.txt", folder + "/Rec_captions.srt", folder + "/Rec_captions_12.srt",
                                        folder + "/Rec_captions_2.srt"}));
    EXPECT_EQ(V6Filenaming::companionFiles(folder + "/Rec.final.mov"),
              (std::vector<std::string>{folder + "/Rec.final_captions.srt"}));
    EXPECT_TRUE(V6Filenaming::companionFiles(folder + "/Other.mov").empty());
    std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------- pause records

TEST(PauseRecords, PausesAddUpAndRepeatsChangeNothing) {
    PauseInfo info;
    applyResume(info, 5);  // without a pause: nothing
    EXPECT_EQ(info.totalPauseTime, 0);
    applyPause(info, 10);
    applyPause(info, 12);  // the first moment stays
    applyResume(info, 15);
    EXPECT_DOUBLE_EQ(info.totalPauseTime, 5);
    EXPECT_FALSE(info.isPaused);
    applyPause(info, 20);
    applyResume(info, 21.5);
    EXPECT_DOUBLE_EQ(info.totalPauseTime, 6.5);
    EXPECT_EQ(info.pausedAtTime, 20);
}

// ---------------------------------------------------------------- warm-up

struct WarmupFixture : ::testing::Test {
    std::atomic<std::int64_t> nowNs{1'000'000'000};
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> time = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    std::function<MediaTime()> clock() {
        return [this] { return MediaTime::fromHostNanoseconds(nowNs.load()); };
    }
};

TEST_F(WarmupFixture, EveryInputCountsFromTheBufferThatCompletes) {
    auto w = VideoWritingWarmup::make({"audio", "video"}, clock(), time);
    EXPECT_TRUE(qtr::syncWait(w->frameReceived("video", secondsTime(4.9), true)));
    EXPECT_EQ(w->retimedTime("audio", secondsTime(5.0)), std::nullopt);  // audio has not delivered
    EXPECT_TRUE(qtr::syncWait(w->frameReceived("audio", secondsTime(5.0), false)));
    // The video buffer after the first audio one completes; it is every input's origin.
    EXPECT_FALSE(qtr::syncWait(w->frameReceived("video", secondsTime(5.1), true)));
    EXPECT_FALSE(w->isWarmingUp());
    EXPECT_EQ(w->retimedTime("video", secondsTime(5.1)), MediaTime::zero());
    EXPECT_EQ(w->retimedTime("audio", secondsTime(5.25)), secondsTime(0.15));
    EXPECT_EQ(w->retimedTime("audio", secondsTime(5.1)), MediaTime::zero());
    EXPECT_EQ(w->stats("audio")->firstFrameTime, secondsTime(5.1));
    EXPECT_FALSE(qtr::syncWait(w->frameReceived("video", secondsTime(6.0), true)));
    EXPECT_EQ(w->stats("video")->firstFrameTime, secondsTime(5.1));
    EXPECT_EQ(w->stats("video")->numberFramesObserved, 3);
    EXPECT_THROW(VideoWritingWarmup::make({}, clock(), time), VideoWritingWarmup::NoInputsSpecified);
}

TEST_F(WarmupFixture, WriteCheckPassesOnlyLaterTimes) {
    auto w = VideoWritingWarmup::make({"video"}, clock(), time);
    w->reset();
    EXPECT_EQ(w->checkFrameForWriting("video", std::nullopt).kind, RetimedTimeVerdict::Kind::noTime);
    EXPECT_EQ(w->checkFrameForWriting("video", MediaTime::zero()).kind, RetimedTimeVerdict::Kind::validTime);
    EXPECT_EQ(w->checkFrameForWriting("video", MediaTime::zero()).kind, RetimedTimeVerdict::Kind::invalidTime);
    EXPECT_EQ(w->checkFrameForWriting("video", secondsTime(-0.5)).kind, RetimedTimeVerdict::Kind::invalidTime);
    EXPECT_EQ(w->checkFrameForWriting("video", secondsTime(0.1)).kind, RetimedTimeVerdict::Kind::validTime);
    EXPECT_EQ(w->stats("video")->numberFramesWritten, 2);
    EXPECT_EQ(w->statusDescription(),
              "Named buffers: video\n\n - [video] - " + w->stats("video")->debugDescription() + "\n");
}

TEST_F(WarmupFixture, WatchdogCallsTheFailureHandlerOnceWhenAnInputStaysSilent) {
    auto w = VideoWritingWarmup::make({"audio", "video"}, clock(), time);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> messages;
    w->setHandlers(nullptr, [&](std::string message, std::exception_ptr) -> qtr::Task<void> {
        std::lock_guard lock(m);
        messages.push_back(message);
        cv.notify_all();
        co_return;
    });
    w->beginAbortTimer(3.0);
    EXPECT_TRUE(qtr::syncWait(w->frameReceived("video", secondsTime(1), true)));
    time->advance(2900ms);
    {
        std::lock_guard lock(m);
        EXPECT_TRUE(messages.empty());
    }
    time->advance(200ms);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return !messages.empty(); }));
        EXPECT_EQ(messages[0].rfind("Timed out while waiting for expected frames\nNamed buffers: audio, video\n\n - [audio]", 0), 0u)
            << messages[0];
    }
    EXPECT_FALSE(w->watchdogRunning());
    time->advance(10s);
    std::lock_guard lock(m);
    EXPECT_EQ(messages.size(), 1u);
}

// Sound allowed to join late (a sound server whose streams start late or never): the first
// picture completes the warm-up at once, and the sound counts from that picture's origin
// when it comes. Sound not allowed to join late is waited for, and without a picture the
// watchdog fails either way.
TEST_F(WarmupFixture, ALateInputDoesNotHoldTheStartAndJoinsAtTheSameOrigin) {
    struct Case {
        const char* name;
        bool allowLate;
        bool videoDelivers;
        bool fails;
    };
    for (const auto& c : {Case{"late sound allowed", true, true, false}, Case{"late sound not allowed", false, true, true},
                          Case{"no picture either", true, false, true}}) {
        SCOPED_TRACE(c.name);
        auto w = VideoWritingWarmup::make({"audio", "video"}, clock(), time);
        if (c.allowLate) w->allowLateInput("audio");
        std::atomic<int> failures{0}, completions{0};
        std::mutex m;
        std::condition_variable failed;
        w->setHandlers(
            [&]() -> qtr::Task<void> {
                ++completions;
                co_return;
            },
            [&](std::string, std::exception_ptr) -> qtr::Task<void> {
                std::lock_guard lock(m);
                ++failures;
                failed.notify_all();
                co_return;
            });
        w->beginAbortTimer(3.0);
        if (c.videoDelivers) {
            // Still warming up only when the sound is waited for.
            EXPECT_EQ(qtr::syncWait(w->frameReceived("video", secondsTime(1), true)), !c.allowLate);
        }
        if (c.fails) {
            time->advance(3s);
            // The failure handler runs on the global queue: wait for it where it is expected.
            std::unique_lock lock(m);
            EXPECT_TRUE(failed.wait_for(lock, 20s, [&] { return failures.load() > 0; }));
            EXPECT_EQ(failures.load(), 1);
            EXPECT_EQ(completions.load(), 0);
            continue;
        }
        EXPECT_EQ(completions.load(), 1);
        EXPECT_TRUE(w->lateInputsWaived());
        EXPECT_FALSE(w->watchdogRunning());
        EXPECT_EQ(w->retimedTime("video", secondsTime(1)), MediaTime::zero());
        EXPECT_EQ(w->retimedTime("video", secondsTime(4.5)), secondsTime(3.5));
        // The sound comes 9 s later: written at its place on the same time line.
        EXPECT_FALSE(qtr::syncWait(w->frameReceived("audio", secondsTime(10), false)));
        EXPECT_EQ(w->retimedTime("audio", secondsTime(10)), secondsTime(9));
        EXPECT_EQ(w->checkFrameForWriting("audio", secondsTime(9)).kind, RetimedTimeVerdict::Kind::validTime);
        time->advance(10s);
        EXPECT_EQ(failures.load(), 0);
    }
    // Sound that came before the first picture is no late sound.
    auto w = VideoWritingWarmup::make({"audio", "video"}, clock(), time);
    w->allowLateInput("audio");
    EXPECT_TRUE(qtr::syncWait(w->frameReceived("audio", secondsTime(0.99), false)));
    EXPECT_FALSE(qtr::syncWait(w->frameReceived("video", secondsTime(1), true)));
    EXPECT_FALSE(w->lateInputsWaived());
    EXPECT_EQ(w->retimedTime("audio", secondsTime(1.01)), secondsTime(0.01));
}

TEST_F(WarmupFixture, CompletionBeforeTheFirstTickEndsTheWatchdog) {
    auto w = VideoWritingWarmup::make({"video"}, clock(), time);
    std::atomic<int> failures{0}, completions{0};
    w->setHandlers(
        [&]() -> qtr::Task<void> {
            ++completions;
            co_return;
        },
        [&](std::string, std::exception_ptr) -> qtr::Task<void> {
            ++failures;
            co_return;
        });
    w->beginAbortTimer(3.0);
    EXPECT_FALSE(qtr::syncWait(w->frameReceived("video", secondsTime(1), true)));
    EXPECT_FALSE(w->watchdogRunning());
    time->advance(10s);
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(failures.load(), 0);
}

// ---------------------------------------------------------------- writer

class TestAudioFeed final : public RecordingAudioFeed {
public:
    std::vector<std::string> names;
    qtr::rx::PassthroughSubject<qtr::platform::AudioSampleBuffer> buffers;
    qtr::rx::PassthroughSubject<AudioPoolError> poolErrors;
    qtr::Task<std::vector<std::string>> namesOfBufferProviders() override { co_return names; }
    qtr::rx::Publisher<qtr::platform::AudioSampleBuffer> sampleBuffers() override { return buffers.publisher(); }
    qtr::rx::Publisher<AudioPoolError> errors() override { return poolErrors.publisher(); }
};

struct WriterFixture : WarmupFixture {
    std::string folder = tempFolder();
    std::shared_ptr<FakeMovieWriter> movie = std::make_shared<FakeMovieWriter>();
    std::shared_ptr<NotingDelegate> delegate = std::make_shared<NotingDelegate>();
    std::shared_ptr<TestAudioFeed> feed = std::make_shared<TestAudioFeed>();
    ~WriterFixture() override { std::filesystem::remove_all(folder); }

    std::shared_ptr<V6VideoWriter> make(bool video, bool audio, std::optional<qtr::NamedClock> clock = std::nullopt) {
        V6VideoWriterSettings s;
        s.path = folder + "/Recording.mov";
        s.videoSettings.setTargetFrameRate(frameRate);
        s.videoSettings.setRecordVideo(video);
        s.recordAudio = audio;
        s.clockToSyncTo = std::move(clock);
        V6VideoWriterEnvironment env;
        if (realMovie) {
            s.videoSettings.setTargetFrameSize({64, 48});
            s.videoSettings.setRecordingUseMp4(true);
            s.videoSettings.setVideoCodec(qtr::VideoCodecType::h264());
            s.path = folder + "/Recording." + s.videoSettings.fileExtensionForType();
        } else {
            env.makeMovieWriter = [this](auto&&...) { return movie; };
        }
        env.now = this->clock();
        env.scheduler = time;
        env.audio = feed;
        env.frameWatchClock = [this] { return nowNs.load(); };
        env.convertPicture = convertPicture;
        env.pictureWaitLimit = pictureWaitLimit;
        env.frameWatchScheduler = frameWatchScheduler;
        return V6VideoWriter::make(s, env, delegate);
    }
    // None: one frame interval.
    std::optional<std::chrono::nanoseconds> pictureWaitLimit;
    // Where the rendered-frame watch runs; none: the pool on real time.
    qtr::Executor* frameWatchScheduler = nullptr;
    // The application's own movie writer on a real file instead of the fake one.
    bool realMovie = false;
    double frameRate = 30;
    // None: the writer's own converter.
    std::function<qtr::platform::VideoSampleBuffer(const qtr::MetalTextureRef&, MediaTime, MediaTime)> convertPicture;
    static qtr::platform::VideoSampleBuffer frame(double at) { return {nullptr, secondsTime(at), MediaTime{1, 30}}; }
    static qtr::platform::AudioSampleBuffer sound(double at, std::int64_t frames = 480) {
        return qtr::platform::AudioSampleBuffer(2, 48000, frames, secondsTime(at));
    }
    void send(const std::shared_ptr<V6VideoWriter>& w, const std::string& name, WriterBuffer b) {
        qtr::syncWait(w->sendNamedBufferToWriter(name, std::move(b)));
    }
    static std::vector<double> seconds(const std::vector<MediaTime>& times) {
        std::vector<double> out;
        for (const auto& t : times) out.push_back(std::round(t.seconds() * 1000) / 1000);
        return out;
    }
};

TEST_F(WriterFixture, VideoIsRetimedFromTheWarmupRepeatsAreSkippedAndPausesCutOut) {
    feed->names = {};
    auto w = make(true, true);  // sound asked for, but nothing provides it: video only
    qtr::syncWait(w->startWriting(std::nullopt));
    EXPECT_EQ(w->expectedInputs(), std::vector<std::string>{"video"});
    send(w, "video", frame(10.0));
    send(w, "video", frame(10.0));  // the same time again
    send(w, "video", frame(10.5));
    w->pauseInfo.pause(10.8);
    send(w, "video", frame(11.0));  // paused: checked, counted, not appended
    w->pauseInfo.resume(12.8);
    send(w, "video", frame(20.0));  // recording time 10 s, 2 s of pause
    EXPECT_EQ(seconds(movie->videoTimes()), (std::vector<double>{0.0, 0.5, 8.0}));
    EXPECT_EQ(delegate->count("skippedNoTime video 1"), 1u);
    EXPECT_EQ(delegate->count("wrote video"), 4u);
    EXPECT_EQ(delegate->count("warmupComplete video"), 1u);
    EXPECT_EQ(delegate->count("state recording"), 1u);
    EXPECT_EQ(w->warmup()->stats("video")->numberFramesWritten, 4);
    qtr::syncWait(w->stopWriting());
    EXPECT_EQ(w->recordingState(), RecordingStatus::notRecording);
    EXPECT_EQ(movie->finishes.load(), 1);
}

// On a busy machine buffers reach the writer late: a pause is judged by the time a buffer
// was captured. What was captured before the pause is written in its place even when it
// arrives during the pause or after it; what was captured during the pause is left out even
// when it arrives after the resume; the times written on each input keep rising.
TEST_F(WriterFixture, APauseCutsBuffersByTheirCaptureTimeWhenTheyArriveLate) {
    feed->names = {"mic"};
    auto w = make(true, true);
    qtr::syncWait(w->startWriting(std::nullopt));
    send(w, "audio", sound(9.99));
    send(w, "video", frame(10.0));  // completes: the origin
    send(w, "audio", sound(10.0));
    send(w, "video", frame(10.5));
    w->pauseInfo.pause(11.0);
    send(w, "video", frame(10.9));  // captured before the pause, arrives during it
    send(w, "video", frame(11.5));  // captured during the pause
    w->pauseInfo.resume(13.0);
    // The sound lags behind: what it captured before the pause and during it comes now.
    send(w, "audio", sound(10.95));
    send(w, "audio", sound(11.5));
    send(w, "audio", sound(12.99));
    send(w, "video", frame(12.5));  // captured during the pause, arrives after it
    send(w, "video", frame(13.2));
    send(w, "audio", sound(13.2));
    w->pauseInfo.pause(14.0);
    w->pauseInfo.resume(15.0);
    send(w, "video", frame(13.9));  // before the second pause: only the first is taken off
    send(w, "video", frame(15.5));  // after both
    EXPECT_EQ(seconds(movie->videoTimes()), (std::vector<double>{0.0, 0.5, 0.9, 1.2, 1.9, 2.5}));
    EXPECT_EQ(seconds(movie->audioTimes()), (std::vector<double>{0.0, 0.95, 1.2}));
    qtr::syncWait(w->stopWriting());
}

// A pause that begins before the first written buffer (asked for while the writer warmed
// up) takes off only its part after the recording's time zero: the movie begins at zero.
TEST_F(WriterFixture, APauseAroundTheOriginTakesOffOnlyWhatFollowsIt) {
    struct Case {
        double pauseAt, resumeAt;
        std::vector<double> written;
    };
    // Pictures at 10 (the origin), 10.5, 11 and 12; the pause covers some of them.
    const std::vector<Case> cases = {
        {8.0, 9.0, {0.0, 0.5, 1.0, 2.0}},  // wholly before the origin: nothing taken off
        {9.0, 11.0, {0.0, 1.0}},           // around the origin: its second after it
        {10.7, 11.7, {0.0, 0.5, 1.0}},     // after the origin: the whole second
    };
    for (const auto& c : cases) {
        movie = std::make_shared<FakeMovieWriter>();
        feed->names = {};
        auto w = make(true, false);
        std::filesystem::remove(w->path());
        qtr::syncWait(w->startWriting(std::nullopt));
        w->pauseInfo.pause(c.pauseAt);
        if (c.resumeAt <= 10.0) w->pauseInfo.resume(c.resumeAt);
        send(w, "video", frame(10.0));
        send(w, "video", frame(10.5));
        if (c.resumeAt > 10.0) w->pauseInfo.resume(c.resumeAt);
        send(w, "video", frame(11.0));
        send(w, "video", frame(12.0));
        EXPECT_EQ(seconds(movie->videoTimes()), c.written) << c.pauseAt << "-" << c.resumeAt;
        qtr::syncWait(w->stopWriting());
    }
}

// Nothing waits for the sound: the first picture is the origin of both, sound from before it
// is cut at it, and sound that comes later lands at its own time.
TEST_F(WriterFixture, ThePictureIsWrittenFromItsFirstFrameAndTheSoundCountsFromIt) {
    struct Case {
        const char* name;
        double firstSound;  // host time of the first sound buffer
        std::vector<double> audioTimes;
        std::int64_t audioFrames;
    };
    for (const auto& c : {Case{"sound reaching back before the picture", 4.895, {0.0, 0.095}, 240 + 480},
                          Case{"sound 3.5 s late", 8.4, {3.5, 3.6}, 480 + 480}}) {
        SCOPED_TRACE(c.name);
        movie = std::make_shared<FakeMovieWriter>();
        delegate = std::make_shared<NotingDelegate>();
        feed->names = {"mic"};
        auto w = make(true, true);
        qtr::syncWait(w->startWriting(std::nullopt));
        EXPECT_EQ(w->expectedInputs(), (std::vector<std::string>{"audio", "video"}));
        EXPECT_EQ(w->primaryInput(), "video");
        send(w, "video", frame(4.9));  // no sound yet: the picture starts all the same
        send(w, "video", frame(5.0));
        send(w, "audio", sound(c.firstSound));
        send(w, "audio", sound(c.firstSound + 0.1));
        EXPECT_EQ(seconds(movie->videoTimes()), (std::vector<double>{0.0, 0.1}));
        EXPECT_EQ(seconds(movie->audioTimes()), c.audioTimes);
        EXPECT_EQ(movie->audioFrames.load(), c.audioFrames);
        EXPECT_EQ(delegate->count("warmingUp"), 0u);
        EXPECT_EQ(delegate->count("warmupComplete audio"), 1u);
        qtr::syncWait(w->stopWriting());
        EXPECT_FALSE(w->soundNeverCame());
    }
}

// A sound that never comes costs nothing of the picture, and the writer says so after the stop.
TEST_F(WriterFixture, ASoundThatNeverComesLeavesThePictureWholeAndIsSaid) {
    feed->names = {"mic"};
    auto w = make(true, true);
    qtr::syncWait(w->startWriting(std::nullopt));
    for (int k = 0; k < 150; ++k) send(w, "video", frame(5 + k / 30.0));  // five seconds of pictures
    time->advance(10s);  // the warm-up's watchdog finds nothing to fail
    qtr::syncWait(w->stopWriting());
    EXPECT_EQ(movie->videoTimes().size(), 150u);
    EXPECT_NEAR(movie->videoTimes().back().seconds(), 149 / 30.0, 1e-3);
    EXPECT_TRUE(movie->audioTimes().empty());
    EXPECT_TRUE(w->soundNeverCame());
    EXPECT_EQ(delegate->count("didFinish aborted"), 0u);
    // Without sound asked for, none is missed.
    movie = std::make_shared<FakeMovieWriter>();
    auto pictures = make(true, false);
    std::filesystem::remove(pictures->path());
    qtr::syncWait(pictures->startWriting(std::nullopt));
    send(pictures, "video", frame(5));
    qtr::syncWait(pictures->stopWriting());
    EXPECT_FALSE(pictures->soundNeverCame());
}

// A microphone that hands over its sound in blocks of seconds is read that much later, so
// the sound of the last second before the stop still comes in long after the last picture:
// the stop waits for it while it comes in (here 10 ms of sound every 4 ms, for 0.4 s and
// more), and sound and pictures end together.
TEST_F(WriterFixture, TheStopWaitsForSoundThatStillComesInUntilItReachesThePictures) {
    feed->names = {"mic"};
    auto w = make(true, true);
    qtr::syncWait(w->startWriting(std::nullopt));
    send(w, "video", frame(4.9));
    send(w, "audio", sound(5.0));
    send(w, "video", frame(5.1));  // the origin
    for (int i = 1; i < 30; ++i) send(w, "video", frame(5.1 + i / 30.0));  // pictures to 1 s
    send(w, "audio", sound(5.1));
    auto stop = std::async(std::launch::async, [&] { qtr::syncWait(w->stopWriting()); });
    for (int k = 1; k <= 120 && stop.wait_for(4ms) == std::future_status::timeout; ++k) send(w, "audio", sound(5.1 + k * 0.01));
    stop.get();
    const auto videoTimes = movie->videoTimes();
    const auto audioTimes = movie->audioTimes();
    ASSERT_FALSE(videoTimes.empty());
    ASSERT_FALSE(audioTimes.empty());
    const double picturesEnd = videoTimes.back().seconds() + 1 / 30.0;
    const double soundEnd = audioTimes.back().seconds() + 0.01;
    EXPECT_GE(soundEnd, picturesEnd - 1e-6);
    EXPECT_LT(soundEnd, picturesEnd + 0.25);
}

TEST_F(WriterFixture, VideoFollowsADriftingClock) {
    struct Case {
        double rate;
        double writtenAt;
        double adjustment;
    };
    for (const auto& c : {Case{1.001, 100.1, -0.1}, Case{1.0, 100.0, 0.0}}) {
        movie = std::make_shared<FakeMovieWriter>();
        auto w = make(true, false, qtr::NamedClock("SCKit Audio", std::make_shared<testing::DriftingClock>(c.rate)));
        std::filesystem::remove(w->path());
        qtr::syncWait(w->startWriting(std::nullopt));
        send(w, "video", frame(10.0));
        send(w, "video", frame(110.0));  // 100 s into the recording
        const auto times = movie->videoTimes();
        ASSERT_EQ(times.size(), 2u) << c.rate;
        EXPECT_NEAR(times[1].seconds(), c.writtenAt, 1e-6) << c.rate;
        EXPECT_NEAR(w->lastAdjustment().seconds(), c.adjustment, 1e-6) << c.rate;
    }
}

TEST_F(WriterFixture, StartRefusesWhatCannotBeRecorded) {
    auto none = make(false, false);
    try {
        qtr::syncWait(none->startWriting(std::nullopt));
        FAIL() << "started without picture or sound";
    } catch (const V6VideoWriter::VideoWriteError& e) {
        EXPECT_EQ(e.kind, V6VideoWriter::VideoWriteErrorKind::cantRecordNothing);
    }
    feed->names = {};
    auto silent = make(false, true);  // sound only, but no provider
    EXPECT_THROW(qtr::syncWait(silent->startWriting(std::nullopt)), VideoWritingWarmup::NoInputsSpecified);

    auto existing = make(true, false);
    touch(existing->path());
    try {
        qtr::syncWait(existing->startWriting(std::nullopt));
        FAIL() << "started over an existing file";
    } catch (const V6VideoWriter::VideoWriteError& e) {
        EXPECT_EQ(e.kind, V6VideoWriter::VideoWriteErrorKind::moviePathAlreadyExists);
    }
    EXPECT_EQ(existing->warmup(), nullptr);
    std::ifstream in(existing->path());
    std::string content;
    in >> content;
    EXPECT_EQ(content, "x");  // never opened for writing
    std::filesystem::remove(existing->path());

    auto twice = make(true, false);
    qtr::syncWait(twice->startWriting(std::nullopt));
    try {
        qtr::syncWait(twice->startWriting(std::nullopt));
        FAIL() << "started twice";
    } catch (const V6VideoWriter::VideoWriteError& e) {
        EXPECT_EQ(e.kind, V6VideoWriter::VideoWriteErrorKind::writerAlreadyStarted);
    }
}

TEST_F(WriterFixture, NoFrameInThreeSecondsAbortsAndRemovesTheFile) {
    auto w = make(true, false);
    qtr::syncWait(w->startWriting(std::nullopt));
    touch(w->path());  // what the movie writer would have made
    time->advance(3s);
    ASSERT_TRUE(delegate->waitForPrefix("didFinish aborted No frames received in 3 seconds - aborting recording: "
                                        "Timed out while waiting for expected frames\nNamed buffers: video"));
    EXPECT_NE(delegate->all().back().find(", <no error>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(w->path()));
    EXPECT_EQ(movie->finishes.load(), 1);
}

TEST_F(WriterFixture, AnAbortAfterFramesWereWrittenKeepsTheFileAndSaysWhere) {
    auto w = make(true, false);
    qtr::syncWait(w->startWriting(std::nullopt));
    touch(w->path());
    send(w, "video", frame(1.0));
    qtr::syncWait(w->abortWriting("more than 10 fatal errors - stopping write"));
    EXPECT_TRUE(std::filesystem::exists(w->path()));
    EXPECT_TRUE(delegate->waitForPrefix("didFinish aborted more than 10 fatal errors - stopping write\n"
                                        "The recording up to this point was kept in: " + w->path()));
}

// "Kept" is said only of what reached the file, not of what was handed to the movie writer:
// a file that holds no frame (an encoder that failed before its first fragment) goes, at an
// abort and at a stop whose finish failed, and the person is told that nothing was kept. A
// movie removed and replaced (here by a link) kept nothing either, and what lies at its name
// is left alone.
TEST_F(WriterFixture, NothingIsKeptOfAFileThatHoldsNoFrame) {
    using qtr::platform::WriterError;
    struct Case {
        const char* name;
        bool stop;
        int holdsMedia;  // what the file holds (see FakeMovieWriter::holdsMedia)
        std::optional<WriterError> failure;
        bool kept;
        std::string said;
    };
    const std::string other = folder + "/other.mov";
    touch(other);
    // AVERROR_EXTERNAL, the H.264 encoder's answer when it cannot have what it needs.
    const WriterError encoder{-0x20545845, "The encoder refused a frame: Generic error in an external library"};
    const WriterError removed{WriterError::kFileRemoved, "The movie file was removed while recording"};
    const std::vector<Case> cases = {
        {"abort, a frame in the file", false, 1, encoder, true, "\nThe recording up to this point was kept in: "},
        {"abort, no frame in the file", false, 0, encoder, false,
         "\nNothing of the recording was kept: nothing of it had reached its movie file "},
        {"stop, no frame in the file", true, 0, encoder, false,
         "The encoder refused a frame: Generic error in an external library.\n"
         "Nothing of the recording was kept: nothing of it had reached its movie file "},
        {"abort, removed", false, -1, removed, false, "\nNothing of the recording was kept: its movie file "},
        {"stop, removed", true, -1, removed, false,
         "The movie file was removed while recording.\nNothing of the recording was kept: its movie file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie = std::make_shared<FakeMovieWriter>();
        delegate = std::make_shared<NotingDelegate>();
        movie->holdsMedia = c.holdsMedia;
        auto w = make(true, false);
        qtr::syncWait(w->startWriting(std::nullopt));
        touch(w->path());
        for (int i = 0; i < 3; ++i) send(w, "video", frame(1.0 + i / 30.0));
        ASSERT_EQ(w->videoFramesAppended(), 3);  // handed to the movie writer, whatever reached the file
        movie->error = c.failure;
        movie->status = AssetWriterStatus::failed;
        if (c.failure->code == WriterError::kFileRemoved) {
            std::filesystem::remove(w->path());
            std::filesystem::create_symlink(other, w->path());
        }
        if (c.stop) qtr::syncWait(w->stopWriting());
        else qtr::syncWait(w->abortWriting("the writer gave up"));
        ASSERT_EQ(delegate->count("didFinish aborted "), 1u);
        const auto finished = delegate->all().back();
        EXPECT_NE(finished.find(c.said + w->path()), std::string::npos) << finished;
        EXPECT_EQ(finished.find("kept in") != std::string::npos, c.kept) << finished;
        if (c.stop) {
            EXPECT_TRUE(w->keptNoMovie());
        }
        if (c.failure->code == WriterError::kFileRemoved) {
            EXPECT_TRUE(std::filesystem::is_symlink(w->path())) << "what lies at a removed movie's name is left alone";
            EXPECT_TRUE(std::filesystem::exists(other));
            std::filesystem::remove(w->path());
        } else {
            EXPECT_EQ(std::filesystem::exists(w->path()), c.kept);
            std::filesystem::remove(w->path());
        }
    }
}

// The rendered pictures are watched while the picture is recorded: settled after two
// seconds of frames, stopped after five silent ones; the stop ends the watch. The watch's
// queues and its once-a-second check run on a hand-pumped loop of virtual time.
TEST_F(WriterFixture, RenderedPicturesAreWatchedWhileRecording) {
    feed->names = {};
    qtr::ManualExecutor watchLoop;
    frameWatchScheduler = &watchLoop;
    auto w = make(true, false);
    std::mutex mutex;
    std::vector<FrameProblem::Problem> seen;
    auto sub = w->frameProblems().sink([&](const FrameProblem& p) {
        std::lock_guard lock(mutex);
        seen.push_back(p.problem);
    });
    // Runs the watch's reports on their way, without moving its time.
    auto waitFor = [&](std::size_t n) {
        return watchLoop.runUntil([&] {
            std::lock_guard lock(mutex);
            return seen.size() >= n;
        });
    };
    qtr::syncWait(w->startWriting(std::nullopt));
    auto texture = std::make_shared<const qtr::MetalTexture>(qtr::platform::PixelBuffer::create(4, 4), 1);
    for (int i = 0; i < 120; ++i) {
        nowNs += 1'000'000'000 / 30;
        qtr::syncWait(w->sendVideoTexture(texture));
    }
    ASSERT_TRUE(waitFor(2));
    // Silence; the watch's next check (once a second) notices.
    nowNs += 6'000'000'000;
    watchLoop.advance(1s);
    ASSERT_TRUE(waitFor(3));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<FrameProblem::Problem>{FrameProblem::Problem::unknown, FrameProblem::Problem::ok,
                                                            FrameProblem::Problem::stoppedSendingFrames}));
    }
    EXPECT_EQ(w->videoFramesAppended(), 120);
    // The stop waits on the pool; the watch's end runs on the loop meanwhile.
    auto stopping = std::async(std::launch::async, [&] { qtr::syncWait(w->stopWriting()); });
    ASSERT_TRUE(watchLoop.runUntil([&] { return stopping.wait_for(0s) == std::future_status::ready; }));
    stopping.get();

    // A recording without pictures has nothing to watch.
    auto sound = make(false, true);
    feed->names = {"mic"};
    qtr::syncWait(sound->startWriting(std::nullopt));
    std::vector<FrameProblem> none;
    auto quiet = sound->frameProblems().sink([&](const FrameProblem& p) { none.push_back(p); });
    nowNs += 30'000'000'000;
    watchLoop.advance(2s);  // past a check that a watch would have made
    EXPECT_EQ(none, std::vector<FrameProblem>{FrameProblem::none()});
    qtr::syncWait(sound->stopWriting());
}

// A frame of the renderer's frame grid keeps its slot's time however late its render
// arrives; a render on request is stamped when it arrives.
TEST_F(WriterFixture, GridFramesKeepTheirSlotTimesOthersTheirArrival) {
    feed->names = {};
    auto w = make(true, false);
    qtr::syncWait(w->startWriting(std::nullopt));
    auto pixels = qtr::platform::PixelBuffer::create(4, 4);
    const std::int64_t base = 5'000'000'000;
    struct Arrival {
        std::int64_t at;
        std::optional<std::int64_t> slot;
    };
    for (const auto& a : {Arrival{base + 3'000'000, base}, Arrival{base + 60'000'000, base + 16'666'667},
                          Arrival{base + 61'000'000, base + 33'333'333}, Arrival{base + 100'000'000, std::nullopt}}) {
        nowNs = a.at;
        qtr::syncWait(w->sendVideoTexture(std::make_shared<const qtr::MetalTexture>(pixels, 1, a.slot)));
    }
    std::vector<std::int64_t> written;
    for (const auto& t : movie->videoTimes()) written.push_back(t.nanoseconds());
    EXPECT_EQ(written, (std::vector<std::int64_t>{0, 16'666'667, 33'333'333, 100'000'000}));
    qtr::syncWait(w->stopWriting());
}

// A converter for the picture hand-over: it holds the picture of slot 0 until the test
// opens the gate, and fails on the pictures of the slots named in `failing`.
struct GatedConverter {
    static constexpr std::int64_t base = 5'000'000'000, slot = 16'666'667;
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false, entered = false, timedOut = false;
    std::set<std::int64_t> failing;

    static std::int64_t slotOf(const qtr::MetalTextureRef& texture) { return (*texture->frameTime() - base) / slot; }
    std::function<qtr::platform::VideoSampleBuffer(const qtr::MetalTextureRef&, MediaTime, MediaTime)> convert() {
        return [this](const qtr::MetalTextureRef& texture, MediaTime t, MediaTime d) {
            const auto k = slotOf(texture);
            if (k == 0) {
                std::unique_lock lock(mutex);
                entered = true;
                changed.notify_all();
                timedOut = !changed.wait_for(lock, 30s, [&] { return open; });
            }
            if (failing.count(k)) throw std::runtime_error("converter failed");
            return qtr::platform::VideoSampleBuffer{nullptr, t, d};
        };
    }
    void waitUntilEntered() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return entered; }));
    }
    void openGate() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    static qtr::MetalTextureRef picture(std::int64_t k) {
        static const auto pixels = qtr::platform::PixelBuffer::create(4, 4);
        return std::make_shared<const qtr::MetalTexture>(pixels, 1, base + k * slot);
    }
    static std::vector<std::int64_t> slotNumbers(const std::vector<MediaTime>& times) {
        std::vector<std::int64_t> out;
        for (const auto& t : times) out.push_back((t.nanoseconds() + slot / 2) / slot);
        return out;
    }
};

// The renderer's frame thread hands each picture over and goes on while the queue has room.
// At the full queue it waits, at most one frame interval, and then drops that one picture
// (counted once, reported as a writer error). A picture the converter fails on is counted
// and reported too; the others are written in order, and the pictures handed over before
// the stop are written before the file is finished.
TEST_F(WriterFixture, AFullPictureQueueWaitsOneFrameIntervalThenDropsThatPicture) {
    feed->names = {};
    GatedConverter gate;
    gate.failing = {2, 8};
    convertPicture = gate.convert();
    auto w = make(true, false);
    EXPECT_EQ(w->pictureWaitLimit(), std::chrono::nanoseconds(33'333'333)) << "one interval at 30 fps";
    qtr::syncWait(w->startWriting(std::nullopt));
    auto picture = [&](std::int64_t k) { w->converter->didRenderTexture(GatedConverter::picture(k)); };
    picture(0);
    gate.waitUntilEntered();
    // The consumer holds slot 0: slots 1 to 4 wait in the queue, and the hand-over goes on.
    for (std::int64_t k = 1; k <= 4; ++k) picture(k);
    EXPECT_EQ(w->pictureWaits(), 0);
    // Slots 5 and 6 find the queue full: each waits the limit, then is dropped.
    for (std::int64_t k = 5; k <= 6; ++k) {
        const auto before = std::chrono::steady_clock::now();
        picture(k);
        EXPECT_GE(std::chrono::steady_clock::now() - before, w->pictureWaitLimit()) << "slot " << k;
        EXPECT_EQ(w->pictureWaits(), k - 4);
        EXPECT_EQ(w->picturesDropped(), k - 4) << "one drop per picture that waited in vain";
    }
    gate.openGate();
    // Slots 0 to 4 dealt with (four written, one not converted): the queue has room again.
    ASSERT_TRUE(qtr::testing::eventually([&] { return w->videoFramesAppended() >= 4 && w->videoErrors() >= 3; }, 20s));
    picture(7);
    picture(8);
    qtr::syncWait(w->stopWriting());  // slots 7 and 8 were handed over before it
    EXPECT_FALSE(gate.timedOut);
    EXPECT_EQ(GatedConverter::slotNumbers(movie->videoTimes()), (std::vector<std::int64_t>{0, 1, 3, 4, 7}));
    EXPECT_EQ(w->videoErrors(), 4) << "two dropped, two not converted";
    EXPECT_EQ(w->pictureWaits(), 2);
    EXPECT_EQ(delegate->count("error video could not convert the rendered picture. Error: converter failed"), 2u);
    EXPECT_EQ(delegate->count("error video 2 rendered picture(s) dropped: the writer fell 4 pictures behind"), 1u);
    EXPECT_EQ(movie->finishes.load(), 1);
    picture(9);
    EXPECT_EQ(movie->videoTimes().size(), 5u) << "nothing is taken after the stop";
}

// A hand-over waits at most one frame interval of the recording's rate (30 fps when it has
// none) and at most half a second, well inside the renderer's stall limit for a sink.
TEST_F(WriterFixture, AHandOverWaitsAtMostOneFrameIntervalAndAtMostHalfASecond) {
    struct Case {
        double rate;
        std::chrono::nanoseconds limit;
    };
    for (const auto& c : {Case{60, 16'666'667ns}, Case{30, 33'333'333ns}, Case{2, 500ms}, Case{0.5, 500ms},
                          Case{0, 33'333'333ns}}) {
        frameRate = c.rate;
        EXPECT_EQ(make(true, false)->pictureWaitLimit(), c.limit) << c.rate << " fps";
    }
}

// A hand-over that finds the queue full waits for room and goes on once the writer catches
// up, losing nothing; a stop that begins meanwhile ends the wait at once (that picture is
// not written: it came after the stop began).
TEST_F(WriterFixture, AHandOverWaitingForRoomGoesOnWhenTheWriterCatchesUpOrTheStopBegins) {
    for (const bool stopDuringTheWait : {false, true}) {
        SCOPED_TRACE(stopDuringTheWait ? "stop during the wait" : "the writer catches up");
        movie = std::make_shared<FakeMovieWriter>();
        delegate = std::make_shared<NotingDelegate>();
        feed->names = {};
        GatedConverter gate;
        convertPicture = gate.convert();
        pictureWaitLimit = 60s;  // longer than the test: only room or the stop ends the wait
        auto w = make(true, false);
        qtr::syncWait(w->startWriting(std::nullopt));
        w->converter->didRenderTexture(GatedConverter::picture(0));
        gate.waitUntilEntered();
        for (std::int64_t k = 1; k <= 4; ++k) w->converter->didRenderTexture(GatedConverter::picture(k));
        std::atomic<bool> returned{false};
        std::thread render([&] {
            w->converter->didRenderTexture(GatedConverter::picture(5));
            returned = true;
        });
        ASSERT_TRUE(qtr::testing::eventually([&] { return w->pictureWaits() == 1; }, 20s));
        EXPECT_FALSE(returned.load()) << "the hand-over waits for room";
        std::future<void> stop;
        if (stopDuringTheWait) {
            stop = std::async(std::launch::async, [&] { qtr::syncWait(w->stopWriting()); });
            EXPECT_TRUE(qtr::testing::eventually([&] { return returned.load(); }, 20s)) << "the stop ends the wait";
            gate.openGate();
        } else {
            gate.openGate();
        }
        render.join();
        if (!stopDuringTheWait) qtr::syncWait(w->stopWriting());
        else stop.get();
        EXPECT_EQ(w->picturesDropped(), 0);
        EXPECT_EQ(w->videoErrors(), 0);
        EXPECT_EQ(GatedConverter::slotNumbers(movie->videoTimes()),
                  stopDuringTheWait ? (std::vector<std::int64_t>{0, 1, 2, 3, 4})
                                    : (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(delegate->count("error video"), 0u);
    }
}

// Pictures the converter fails on, handed over to a writer of a real file: each is counted
// and reported as a writer error (whose rules end the recording), the others are written,
// and the finished file plays with the pictures that were converted.
TEST_F(WriterFixture, PicturesTheConverterFailsOnAreReportedAndTheFilePlays) {
    feed->names = {};
    realMovie = true;
    GatedConverter gate;
    gate.open = true;
    gate.failing = {2, 5, 6};
    qtr::MTLTextureToCMSampleBufferConverter real;
    auto gated = gate.convert();
    convertPicture = [&](const qtr::MetalTextureRef& texture, MediaTime t, MediaTime d) {
        gated(texture, t, d);  // throws for the failing slots
        return real.convertToCMSampleBuffer(texture, t, d);
    };
    auto w = make(true, false);
    qtr::syncWait(w->startWriting(std::nullopt));
    auto pixels = qtr::platform::PixelBuffer::create(64, 48);
    pixels->fillBGRA(200, 80, 40, 255);
    constexpr std::int64_t kPictures = 10;
    for (std::int64_t k = 0; k < kPictures; ++k) {
        nowNs = GatedConverter::base + k * GatedConverter::slot;
        w->converter->didRenderTexture(
            std::make_shared<const qtr::MetalTexture>(pixels, 1, GatedConverter::base + k * GatedConverter::slot));
        // Each picture dealt with before the next: none waits for room.
        ASSERT_TRUE(qtr::testing::eventually(
            [&] { return w->videoFramesAppended() + w->videoErrors() >= k + 1; }, 20s))
            << "slot " << k;
    }
    qtr::syncWait(w->stopWriting());
    EXPECT_EQ(w->videoErrors(), 3);
    EXPECT_EQ(w->picturesDropped(), 0);
    EXPECT_EQ(w->videoFramesAppended(), kPictures - 3);
    EXPECT_EQ(delegate->count("error video could not convert the rendered picture. Error: converter failed"), 3u);
    std::string error;
    const auto times = qtr::platform::readMovieVideoTimes(w->path(), error);
    ASSERT_TRUE(times) << error;
    EXPECT_TRUE(times->hasVideo);
    EXPECT_EQ(times->width, 64);
    EXPECT_EQ(times->height, 48);
    EXPECT_EQ(times->presentationTimes.size(), static_cast<std::size_t>(kPictures - 3));
}

// The ordinary stop on the application's own movie writer: a recording of pictures
// stopped before its first picture keeps no file (it would hold no picture and not play)
// and ends as failed, with the reason; one stopped after pictures keeps a movie that
// plays; sound recorded without pictures is kept.
TEST_F(WriterFixture, AStopBeforeTheFirstPictureKeepsNoMovieAndEndsAsFailed) {
    realMovie = true;
    struct Case {
        const char* name;
        bool video;
        int pictures;
        int sounds;
        bool kept;
    };
    const std::string failed = std::string("didFinish aborted ") + V6VideoWriter::kStoppedBeforeFirstPicture;
    for (const auto& c : {Case{"no picture yet", true, 0, 0, false}, Case{"pictures and sound", true, 5, 5, true},
                          Case{"pictures", true, 5, 0, true}, Case{"sound only", false, 0, 5, true}}) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<NotingDelegate>();
        feed->names = c.sounds ? std::vector<std::string>{"mic"} : std::vector<std::string>{};
        auto w = make(c.video, c.sounds > 0);
        qtr::syncWait(w->startWriting(std::nullopt));
        const auto pixels = qtr::platform::PixelBuffer::create(64, 48);
        pixels->fillBGRA(30, 160, 90, 255);
        for (int k = 0; k < std::max(c.pictures, c.sounds); ++k) {
            const std::int64_t at = 5'000'000'000 + k * 33'333'333;
            nowNs = at;
            // The sound first: the picture after it completes the warm-up.
            if (k < c.sounds) send(w, "audio", sound(at / 1e9, 1600));
            if (k < c.pictures) {
                w->converter->didRenderTexture(std::make_shared<const qtr::MetalTexture>(pixels, 1, at));
                ASSERT_TRUE(qtr::testing::eventually([&] { return w->videoFramesAppended() >= k + 1; }, 20s)) << k;
            }
        }
        qtr::syncWait(w->stopWriting());
        EXPECT_EQ(std::filesystem::exists(w->path()), c.kept);
        EXPECT_EQ(w->keptNoMovie(), !c.kept);
        EXPECT_EQ(w->recordingState(), RecordingStatus::notRecording);
        EXPECT_EQ(delegate->count("didFinish"), c.kept ? 0u : 1u) << "the stop's caller tells of a finished recording";
        EXPECT_EQ(delegate->count(failed), c.kept ? 0u : 1u);
        if (!c.kept) continue;
        std::string error;
        const auto tracks = qtr::platform::probeMovieTracks(w->path(), error);
        ASSERT_TRUE(tracks) << error;
        EXPECT_EQ(tracks->hasVideo(), c.video);
        EXPECT_EQ(tracks->audioTracks, c.sounds ? 1 : 0);
        if (c.video) {
            const auto times = qtr::platform::readMovieVideoTimes(w->path(), error);
            ASSERT_TRUE(times) << error;
            EXPECT_EQ(times->presentationTimes.size(), static_cast<std::size_t>(c.pictures));
        }
        std::filesystem::remove(w->path());
    }
}

TEST_F(WriterFixture, AnInputThatIsNotReadyLosesOneBufferOnly) {
    auto w = make(true, false);
    qtr::syncWait(w->startWriting(std::nullopt));
    send(w, "video", frame(1.0));
    movie->notReady = true;
    send(w, "video", frame(1.1));
    send(w, "video", frame(1.2));
    EXPECT_EQ(seconds(movie->videoTimes()), (std::vector<double>{0.0, 0.2}));
    EXPECT_EQ(delegate->count("skippedNotReady video"), 1u);
    movie->status = AssetWriterStatus::failed;
    send(w, "video", frame(1.3));
    EXPECT_EQ(delegate->count("error video writer.status == .failed in sendNamedBufferToWriter"), 1u);
}

// The conductor's pool, fed with a tone on a stand-in I/O thread, reaches the movie as
// the "audio" input.
class PoolFeed final : public RecordingAudioFeed {
public:
    explicit PoolFeed(std::shared_ptr<qtr::SimpleABLBufferPool> p) : pool(std::move(p)) {}
    std::shared_ptr<qtr::SimpleABLBufferPool> pool;
    qtr::Task<std::vector<std::string>> namesOfBufferProviders() override { co_return std::vector<std::string>{"tone"}; }
    qtr::rx::Publisher<qtr::platform::AudioSampleBuffer> sampleBuffers() override { return pool->sampleBufferPublisher(); }
    qtr::rx::Publisher<AudioPoolError> errors() override {
        return pool->errors().map([](const qtr::ABLError& e) {
            return AudioPoolError{e.description(), e.errorCase() == qtr::ABLError::noMoreBuffersInPool
                                                       ? std::optional<MediaTime>(e.time())
                                                       : std::nullopt};
        });
    }
};

TEST_F(WriterFixture, AToneFromTheBufferPoolIsWrittenAfterTheWarmup) {
    auto pool = std::make_shared<qtr::SimpleABLBufferPool>(50, true);
    V6VideoWriterSettings s;
    s.path = folder + "/Tone.mov";
    s.videoSettings.setTargetFrameRate(30);
    s.recordAudio = true;
    V6VideoWriterEnvironment env;
    env.makeMovieWriter = [this](auto&&...) { return movie; };
    env.now = clock();
    env.scheduler = time;
    env.audio = std::make_shared<PoolFeed>(pool);
    auto w = V6VideoWriter::make(s, env, delegate);
    qtr::syncWait(w->startWriting(std::nullopt));

    const auto format = *qtr::AVAudioFormat::standardFormat(48000, 2);
    qtr::ca::AudioBufferListStorage block(qtr::ca::AudioStreamDescription::float32(48000, 2), 480);
    auto queue = [&](int n) {  // block n starts at 5 s + n * 10 ms
        auto* list = block.list();
        for (std::uint32_t c = 0; c < list->numberBuffers; ++c) {
            auto* samples = static_cast<float*>(list->buffers[c].data);
            for (int i = 0; i < 480; ++i) samples[i] = 0.5f * std::sin(2 * M_PI * 440 * (n * 480 + i) / 48000.0);
        }
        qtr::ca::AudioTimeStamp stamp;
        stamp.hostTime = 5'000'000'000ull + static_cast<std::uint64_t>(n) * 10'000'000ull;
        stamp.flags = qtr::ca::kTimeStampHostTimeValid;
        pool->queueNextBuffer(block.list(), stamp, format);
    };
    queue(0);  // the first sound: the sound's origin, dropped while warming up
    pool->waitUntilPublished();
    ASSERT_TRUE(delegate->waitForPrefix("warmingUp audio"));
    send(w, "video", frame(5.005));  // completes the warm-up
    for (int n = 1; n <= 10; ++n) queue(n);
    pool->waitUntilPublished();
    ASSERT_TRUE(delegate->waitFor([&](const auto&) { return movie->audioTimes().size() == 10; }));
    const auto times = seconds(movie->audioTimes());
    EXPECT_EQ(times.front(), 0.005);  // counted from the picture that completed
    EXPECT_EQ(times.back(), 0.095);
    EXPECT_EQ(movie->audioFrames.load(), 4800);
    qtr::syncWait(w->stopWriting());
}

}  // namespace
}  // namespace dovovo
