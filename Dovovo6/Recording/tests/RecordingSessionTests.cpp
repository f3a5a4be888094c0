// A recording session's life over a fake movie writer and a stand-in renderer, on virtual
// time: start, pause, resume, stop, abort, the automatic end, the once-a-second tick; and the
// one folder check-and-fallback both the application and the session use.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Keypress/KeypressStore.h"
#include "Dovovo6/Recording/RecordingMemory.h"
#include "Dovovo6/Recording/RecordingSession.h"
#include "Dovovo6/Recording/tests/RecordingTestSupport.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;
using testing::FakeMovieWriter;
using testing::secondsTime;

// The renderer as the session sees it: notes what it is asked.
class FakeHost final : public RecordingSessionHost {
public:
    explicit FakeHost(Preset p) : preset(std::move(p)) {}
    std::shared_ptr<qtr::PeriodicLayerRenderer> recordedRenderer() const override { return nullptr; }
    std::optional<Preset> selectedPreset() const override { return preset; }
    QTRPresetsState presetsState() const override { return {}; }
    void paceRendersForRecording(const Preset&) override { note("pace"); }
    void stopPacingRenders() override { note("unpace"); }
    double frameRateLimit() const override { return limit; }
    void setFrameRateLimit(double l) override {
        limit = l;
        note("limit " + std::to_string(static_cast<int>(l)));
    }
    double throttledRenderTarget() const override { return 31.5; }

    void note(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }

    std::optional<Preset> preset;
    double limit = 60;
    std::mutex mutex;
    std::vector<std::string> lines;
};

Preset recordedPreset() {
    Preset preset("Rec");
    preset.renderSettings.videoSettings.setTargetFrameSize({160, 90});
    preset.renderSettings.videoSettings.setTargetFrameRate(30);
    preset.renderSettings.audioSettings.recordAudio = false;
    preset.layers = {};
    return preset;
}

class RecordingSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preset's queries hop to the main queue: a serial queue of the pool here.
        qtr::setMainQueue(mainQueue);
        folder = std::filesystem::temp_directory_path() /
                 ("session-" + std::to_string(::getpid()) + "-" + std::to_string(qtr::platform::hostTimeNanoseconds()));
        std::filesystem::create_directories(folder);
        for (const auto* key : {"createRecordingAuditLogs", "hideWhenRecording", "openInFinderAfterRecording",
                                "recordingBaseFilename"})
            saved.emplace_back(key, qtr::UserDefaults::standard().object(key));
        auto& d = qtr::UserDefaults::standard();
        d.set("createRecordingAuditLogs", true);
        d.set("hideWhenRecording", true);
        d.set("openInFinderAfterRecording", false);
        d.set("recordingBaseFilename", std::string("Recording"));
    }
    void TearDown() override {
        if (session) {
            EXPECT_TRUE(waitUntil([&] { return !session->abortInProgress(); }));
        }
        session.reset();
        for (const auto& [key, value] : saved) {
            if (value) qtr::UserDefaults::standard().set(key, *value);
            else qtr::UserDefaults::standard().remove(key);
        }
        std::filesystem::remove_all(folder);
        qtr::setMainQueue(nullptr);
    }

    std::shared_ptr<RecordingSession> make(Preset preset = recordedPreset()) {
        host = std::make_shared<FakeHost>(std::move(preset));
        RecordingSessionEnvironment env;
        env.scheduler = time;
        env.writer.makeMovieWriter = [this](auto&&...) {
            if (makingFails) std::rethrow_exception(makingFails);
            return movie;
        };
        env.writer.now = [this] { return MediaTime::fromHostNanoseconds(time->now()); };
        env.writer.scheduler = time;
        env.writer.frameWatchClock = [this] { return time->now(); };
        env.folderPlaces = [this] {
            RecordingFolderPlaces places;
            places.preferred = places.fallback = folder.string();
            return places;
        };
        env.alert = [this](const std::string& title, const std::string& text) { host->note("alert " + title + ": " + text); };
        env.analyticsEvent = [this](const std::string& name, const AnalyticsParameters&) { host->note("event " + name); };
        env.hideWindows = [this](bool hidden) { host->note(hidden ? "hide" : "show"); };
        env.windowsGone = [this]() -> qtr::Task<void> {
            statusWhileWindowsGo = status();
            co_return;
        };
        env.hostSeconds = [this] { return static_cast<double>(time->now()) / 1e9; };
        const auto wallStart = std::chrono::system_clock::now();
        const auto virtualStart = time->now();
        env.wallClock = [this, wallStart, virtualStart] {
            return wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                   std::chrono::nanoseconds(time->now() - virtualStart));
        };
        env.keypresses = keypresses.get();
        env.audio = audio;
        env.captureDevices = devices;
        session = RecordingSession::make(std::weak_ptr<RecordingSessionHost>(host), store, env);
        return session;
    }
    // A picture taken now (virtual time), handed to the writer.
    void frame() {
        auto w = session->writer();
        ASSERT_NE(w, nullptr);
        qtr::syncWait(w->sendNamedBufferToWriter(
            "video", qtr::platform::VideoSampleBuffer{nullptr, MediaTime::fromHostNanoseconds(time->now()), MediaTime{1, 30}}));
    }
    void advance(std::chrono::milliseconds by) {
        // In small steps, so the writer's watch sees the pictures' time pass as it would.
        for (auto left = by; left > 0ms; left -= 100ms) time->advance(std::min(left, 100ms));
    }
    // The sound the writer is offered (none: no sound) and the devices the layers name.
    std::shared_ptr<RecordingAudioFeed> audio;
    std::shared_ptr<const CaptureDeviceDirectory> devices;
    template <class F>
    static bool waitUntil(F done) {
        return qtr::testing::eventually(done, 20s);
    }
    std::size_t count(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& l : host->all()) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    bool saw(const std::string& prefix) { return count(prefix) > 0; }
    RecordingStatus status() { return store->getState().recordingState; }
    std::optional<RecordingStatus> statusWhileWindowsGo;
    // A session that has ended gave back everything it took: the writer, the render pacing,
    // the windows, the render rate and the recording state.
    void expectEndedCleanly(RecordingSession& s) {
        EXPECT_EQ(s.writer(), nullptr);
        EXPECT_EQ(s.phase(), RecordingSession::Phase::ended);
        EXPECT_TRUE(saw("unpace"));
        EXPECT_TRUE(saw("show"));
        EXPECT_EQ(host->limit, 60);
        EXPECT_EQ(status(), RecordingStatus::notRecording);
    }

    std::shared_ptr<qtr::SerialQueue> mainQueue = std::make_shared<qtr::SerialQueue>("com.qtr.test.main");
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> saved;
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> time =
        std::make_shared<qtr::rx::VirtualTimeScheduler>(qtr::platform::hostTimeNanoseconds());
    std::shared_ptr<KeypressStore> keypresses = KeypressStore::make(time);
    std::shared_ptr<V6VideoRecordingStore> store = std::make_shared<V6VideoRecordingStore>();
    std::shared_ptr<FakeMovieWriter> movie = std::make_shared<FakeMovieWriter>();
    // Thrown by the movie writer's making (a file that cannot be made, an encoder that cannot open).
    std::exception_ptr makingFails;
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<RecordingSession> session;
};

// Sound that offers a provider and never delivers a buffer (a microphone whose stream
// nothing links).
class SilentFeed final : public RecordingAudioFeed {
public:
    qtr::rx::PassthroughSubject<qtr::platform::AudioSampleBuffer> buffers;
    qtr::rx::PassthroughSubject<AudioPoolError> poolErrors;
    qtr::Task<std::vector<std::string>> namesOfBufferProviders() override { co_return std::vector<std::string>{"mic"}; }
    qtr::rx::Publisher<qtr::platform::AudioSampleBuffer> sampleBuffers() override { return buffers.publisher(); }
    qtr::rx::Publisher<AudioPoolError> errors() override { return poolErrors.publisher(); }
};

// A take whose microphone gave nothing keeps its picture, and the person is told which
// input it was once the windows are back, and in the history's entry.
TEST_F(RecordingSessionTest, AMicrophoneThatGaveNothingIsToldAfterTheWindowsAreBack) {
    auto directory = std::make_shared<FixedCaptureDeviceDirectory>(
        std::vector<CaptureDeviceInfo>{{"alsa_input.usb", "USB Microphone", true, false, false}});
    devices = directory;
    audio = std::make_shared<SilentFeed>();
    Preset preset = recordedPreset();
    preset.renderSettings.audioSettings.recordAudio = true;
    auto display = sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen);
    display.setParameter("audioEnabled", "false");  // the display's own sound is not recorded
    auto mic = device::makeDeviceState(*directory->deviceFor(std::string("alsa_input.usb")), *directory);
    mic.setParameter("audioEnabled", "true");
    preset.layers = {PresetLayer(QUuid::createUuid(), 0, "Display", false, InputSpecification(display), {}),
                     PresetLayer(QUuid::createUuid(), 1, "Audio Input", false, InputSpecification(mic), {})};
    auto s = make(preset);
    ASSERT_TRUE(qtr::syncWait(s->start(nullptr)));
    ASSERT_EQ(s->writer()->expectedInputs(), (std::vector<std::string>{"audio", "video"}));
    for (int i = 0; i < 40; ++i) {
        frame();
        advance(100ms);
    }
    const auto times = movie->videoTimes();
    ASSERT_EQ(times.size(), 40u) << "every picture from the first on";
    EXPECT_NEAR(times.back().seconds(), 3.9, 1e-3);
    auto recording = qtr::syncWait(s->stop());
    ASSERT_TRUE(recording.has_value());
    const std::string text =
        "Nothing came from \u201CUSB Microphone\u201D during the recording, so the movie has its picture but no sound.";
    EXPECT_EQ(recording->problem, "No sound from \u201CUSB Microphone\u201D");
    const auto lines = host->all();
    const auto shown = std::find(lines.begin(), lines.end(), "show");
    const auto alert = std::find(lines.begin(), lines.end(), std::string("alert No sound was recorded: ") + text);
    ASSERT_NE(alert, lines.end());
    EXPECT_LT(shown, alert) << "the alert comes once the windows are back";
    EXPECT_EQ(count("alert"), 1u);
}

// With no sound input in the preset the mix offers its silence only; a take that ends before
// any of it came lost nothing the person chose, and is not reported as a take without sound.
TEST_F(RecordingSessionTest, ATakeWithoutSoundInputsThatGotNoSilenceIsNoProblem) {
    devices = std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{});
    audio = std::make_shared<SilentFeed>();
    Preset preset = recordedPreset();
    preset.renderSettings.audioSettings.recordAudio = true;
    auto display = sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen);
    display.setParameter("audioEnabled", "false");
    preset.layers = {PresetLayer(QUuid::createUuid(), 0, "Display", false, InputSpecification(display), {})};
    auto s = make(preset);
    ASSERT_TRUE(qtr::syncWait(s->start(nullptr)));
    ASSERT_EQ(s->writer()->expectedInputs(), (std::vector<std::string>{"audio", "video"}));
    for (int i = 0; i < 10; ++i) {
        frame();
        advance(30ms);
    }
    auto recording = qtr::syncWait(s->stop());
    ASSERT_TRUE(recording.has_value());
    EXPECT_EQ(recording->problem, "");
    EXPECT_EQ(count("alert"), 0u) << host->all().back();
}

TEST_F(RecordingSessionTest, StartPauseResumeStopOnItsOwnTick) {
    auto s = make();
    qtr::syncWait(s->enterCountdown());
    EXPECT_EQ(status(), RecordingStatus::countdown);
    ASSERT_TRUE(qtr::syncWait(s->start(nullptr)));
    EXPECT_EQ(s->phase(), RecordingSession::Phase::recording);
    auto writer = s->writer();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(std::filesystem::path(writer->path()).parent_path(), folder);
    EXPECT_EQ(store->getState().recordingURL, writer->path());
    // The windows go once the grid runs, before the writer takes its first picture.
    EXPECT_EQ(host->all(), (std::vector<std::string>{"pace", "hide", "event recording_started"}));
    // The wait for them to leave the screen can take seconds: meanwhile the recorder is
    // starting, not idle (a stop asked for then is not taken for a stop of nothing).
    EXPECT_EQ(statusWhileWindowsGo, RecordingStatus::starting);

    frame();
    EXPECT_EQ(status(), RecordingStatus::recording);
    const auto kicks = store->getState().kickValue;
    for (int i = 0; i < 3; ++i) {
        advance(1000ms);
        frame();
    }
    // The store is read and the clock moved on once a second, not once a picture.
    EXPECT_EQ(s->ticks(), 3);
    EXPECT_EQ(store->getState().kickValue - kicks, 3);

    advance(500ms);
    qtr::syncWait(s->pause());
    EXPECT_EQ(status(), RecordingStatus::paused);
    EXPECT_TRUE(keypresses->pauseInfo().isPaused);
    advance(2000ms);
    frame();  // paused: not written
    qtr::syncWait(s->resume());
    EXPECT_EQ(status(), RecordingStatus::recording);
    EXPECT_FALSE(keypresses->pauseInfo().isPaused);
    EXPECT_NEAR(store->getState().recordingTotalPauseTime.seconds(), 2.0, 1e-3);
    advance(500ms);
    frame();
    const auto times = movie->videoTimes();
    ASSERT_EQ(times.size(), 5u);
    EXPECT_NEAR(times.back().seconds(), 4.0, 1e-3) << "the pause is cut out";

    auto recording = qtr::syncWait(s->stop());
    ASSERT_TRUE(recording.has_value());
    EXPECT_EQ(recording->url.url()->toLocalFile().toStdString(), writer->path());
    EXPECT_EQ(movie->finishes.load(), 1);
    EXPECT_TRUE(std::filesystem::exists(auditLogPathFor(writer->path())));
    expectEndedCleanly(*s);
    // Its tick ends with it; a second stop finds nothing.
    const auto ticks = s->ticks();
    advance(5000ms);
    EXPECT_EQ(s->ticks(), ticks);
    EXPECT_FALSE(qtr::syncWait(s->stop()).has_value());
    EXPECT_FALSE(qtr::syncWait(s->start(nullptr))) << "a session records once";
}

// A pause asked for while the writer has not written its first picture yet (the menus offer
// Pause while a recording starts): the clock starts at the first written picture and counts
// from zero, not from minus the pause; later pauses are still taken off.
TEST_F(RecordingSessionTest, APauseBeforeTheFirstPictureIsNotTakenOffTheClock) {
    auto s = make();
    ASSERT_TRUE(qtr::syncWait(s->start(nullptr)));
    const auto elapsed = [&] {
        return store->getState().elapsedRecordingTime(MediaTime::fromHostNanoseconds(time->now()).convertScale(1000));
    };
    qtr::syncWait(s->pause());
    // The pictures go on coming while paused (the writer warms up on them, writes none).
    for (int i = 0; i < 80; ++i) {
        advance(250ms);
        frame();
    }
    qtr::syncWait(s->resume());
    EXPECT_EQ(status(), RecordingStatus::recording);
    EXPECT_FALSE(store->getState().recordingStartedAtTime.isValid()) << "nothing written yet";

    // The writer may still take a picture or two to warm up: the clock starts with the
    // first one it writes.
    for (int i = 0; i < 20 && !store->getState().recordingStartedAtTime.isValid(); ++i) {
        advance(100ms);
        frame();
    }
    ASSERT_TRUE(store->getState().recordingStartedAtTime.isValid());
    EXPECT_NEAR(elapsed().seconds(), 0.0, 1e-3);
    for (int i = 0; i < 3; ++i) {
        advance(1000ms);
        frame();
    }
    EXPECT_NEAR(elapsed().seconds(), 3.0, 1e-3);

    // A pause after the start is taken off as before.
    qtr::syncWait(s->pause());
    advance(2000ms);
    qtr::syncWait(s->resume());
    advance(1000ms);
    frame();
    EXPECT_NEAR(elapsed().seconds(), 4.0, 1e-3);
    const auto times = movie->videoTimes();
    ASSERT_FALSE(times.empty());
    for (const auto& t : times) EXPECT_GE(t.seconds(), -1e-3) << "a picture before the movie's start";
    EXPECT_TRUE(qtr::syncWait(s->stop()).has_value());
}

// The end after a duration counts from the first written picture, and the stop is asked
// for once, on the tick half a second after a whole second of the recording.
TEST_F(RecordingSessionTest, AnEndAfterADurationCountsFromTheFirstPicture) {
    auto preset = recordedPreset();
    preset.renderSettings.timerSettings.end.type = TimerInstruction::TimeType::afterDuration;
    DateComponents two;
    two.second = 2;
    preset.renderSettings.timerSettings.end.durationComponents = two;
    auto s = make(preset);
    std::atomic<int> asked{0};
    ASSERT_TRUE(qtr::syncWait(s->start([&] { ++asked; })));
    advance(900ms);
    frame();  // the two seconds end at 2.9 s
    advance(2300ms);
    EXPECT_EQ(asked.load(), 0) << "counted from the start it would have ended at 2 s";
    advance(300ms);  // the tick at 3.4 s
    EXPECT_EQ(asked.load(), 1);
    advance(3000ms);
    EXPECT_EQ(asked.load(), 1) << "asked once";
    EXPECT_TRUE(qtr::syncWait(s->stop()).has_value());
}

// An end centuries ahead, past what the wall clock can count, is never reached: the take
// goes on and the end the store is told of lies ahead, not in the past.
TEST_F(RecordingSessionTest, AnEndCenturiesAheadIsNeverReached) {
    struct Case {
        const char* name;
        TimerInstruction end;
    };
    TimerInstruction atTime;
    atTime.type = TimerInstruction::TimeType::atTime;
    atTime.date = secondsSinceReferenceDate() + 600.0 * 365 * 86400;
    TimerInstruction afterDuration;
    afterDuration.type = TimerInstruction::TimeType::afterDuration;
    DateComponents hours;
    hours.hour = 6'000'000;  // about 685 years
    afterDuration.durationComponents = hours;
    for (const auto& c : {Case{"at a time", atTime}, Case{"after a duration", afterDuration}}) {
        SCOPED_TRACE(c.name);
        movie = std::make_shared<FakeMovieWriter>();
        auto preset = recordedPreset();
        preset.renderSettings.timerSettings.end = c.end;
        auto s = make(preset);
        std::atomic<int> asked{0};
        ASSERT_TRUE(qtr::syncWait(s->start([&] { ++asked; })));
        for (int i = 0; i < 4; ++i) {
            frame();
            advance(1000ms);
        }
        EXPECT_EQ(asked.load(), 0);
        EXPECT_EQ(status(), RecordingStatus::recording);
        const auto end = store->getState().automaticEndTime;
        ASSERT_TRUE(end.has_value());
        EXPECT_GT(*end, std::chrono::system_clock::now() + std::chrono::hours(24 * 365 * 200));
        EXPECT_TRUE(qtr::syncWait(s->stop()).has_value());
    }
}

// Eleven writer errors abort the recording; what was written stays, a file with nothing
// in it goes.
TEST_F(RecordingSessionTest, TheAbortAfterTooManyErrorsKeepsWhatWasWritten) {
    struct Case {
        int frames;
        bool kept;
    };
    for (const auto& c : {Case{0, false}, Case{3, true}}) {
        movie = std::make_shared<FakeMovieWriter>();
        auto s = make();
        ASSERT_TRUE(qtr::syncWait(s->start(nullptr)));
        const auto path = s->writer()->path();
        std::ofstream(path) << "movie";  // the fake writes no file of its own
        for (int i = 0; i < c.frames; ++i) {
            frame();
            advance(100ms);
        }
        for (int i = 0; i < 10; ++i)
            qtr::syncWait(s->writerHadError("video", MediaTime::zero(), AssetWriterStatus::writing, "bad"));
        EXPECT_EQ(s->writerFatalErrorCount(), 10);
        EXPECT_NE(s->writer(), nullptr) << "ten errors go on";
        qtr::syncWait(s->writerHadError("video", MediaTime::zero(), AssetWriterStatus::writing, "worse"));
        ASSERT_TRUE(waitUntil([&] { return s->writer() == nullptr && !s->abortInProgress(); })) << c.frames;
        EXPECT_EQ(s->phase(), RecordingSession::Phase::ended);
        EXPECT_EQ(std::filesystem::exists(path), c.kept) << c.frames;
        EXPECT_EQ(count("alert Recording aborted: more than 10 fatal errors - stopping write\nThe last one: worse"), 1u);
        EXPECT_EQ(count("alert Recording aborted: more than 10 fatal errors - stopping write\nThe last one: worse\nThe "
                        "recording up to this point was kept in: " +
                        path),
                  c.kept ? 1u : 0u);
        EXPECT_EQ(count("event recording_aborted"), 1u);
        EXPECT_TRUE(saw("unpace"));
        EXPECT_TRUE(saw("show")) << "the windows come back after an abort too";
        EXPECT_EQ(status(), RecordingStatus::notRecording);
        std::filesystem::remove(path);
        std::filesystem::remove(auditLogPathFor(path));
    }
}

TEST_F(RecordingSessionTest, AnAbortEndsTheRecordingWithItsMessage) {
    auto s = make();
    ASSERT_TRUE(qtr::syncWait(s->start(nullptr)));
    frame();
    qtr::syncWait(s->abort("The display went away"));
    EXPECT_EQ(s->writer(), nullptr);
    EXPECT_EQ(movie->finishes.load(), 1);
    EXPECT_TRUE(saw("alert Recording aborted: The display went away"));
    qtr::syncWait(s->abort("again"));  // nothing more
    EXPECT_EQ(count("alert Recording aborted"), 1u);
}

// The ordinary stop before the writer's first picture (the stop shortcut pressed twice, a
// stop asked for right after a start): no movie, nothing for the history, and the user is
// told; a recording with a picture still ends as finished and is handed on.
TEST_F(RecordingSessionTest, AStopBeforeTheFirstPictureHandsOnNoRecordingAndSaysWhy) {
    for (const int pictures : {0, 1}) {
        SCOPED_TRACE(pictures);
        movie = std::make_shared<FakeMovieWriter>();
        auto s = make();
        ASSERT_TRUE(qtr::syncWait(s->start(nullptr)));
        const auto path = s->writer()->path();
        std::ofstream(path) << "movie";  // the fake writes no file of its own
        for (int i = 0; i < pictures; ++i) frame();
        const auto recording = qtr::syncWait(s->stop());
        EXPECT_EQ(recording.has_value(), pictures > 0) << "the stop's caller adds what it hands on to the history";
        EXPECT_EQ(std::filesystem::exists(path), pictures > 0);
        EXPECT_EQ(movie->finishes.load(), 1);
        EXPECT_EQ(count(std::string("alert Recording aborted: ") + V6VideoWriter::kStoppedBeforeFirstPicture),
                  pictures ? 0u : 1u);
        EXPECT_EQ(count("alert"), pictures ? 0u : 1u);
        EXPECT_EQ(count("event recording_aborted"), pictures ? 0u : 1u);
        EXPECT_EQ(count("event recording_completed"), 1u);
        expectEndedCleanly(*s);
        EXPECT_FALSE(store->getState().recordingStartedAtTime.isValid());
        EXPECT_FALSE(qtr::syncWait(s->stop()).has_value()) << "a second stop finds nothing";
        std::filesystem::remove(path);
        std::filesystem::remove(auditLogPathFor(path));
    }
}

// A writer that cannot start is told by its cause in the person's words: the movie
// writer's own description (the file and the system's reason), or that memory is lacking
// when the error says so; the same reason is kept for whoever asked for the start.
TEST_F(RecordingSessionTest, AStartThatFailsSaysWhyByItsCause) {
    using qtr::VideoWriterError;
    using qtr::platform::WriterError;
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"the file cannot be made",
         std::make_exception_ptr(qtr::platform::WriterException(
             {-ENOSPC, "Cannot create the movie file /m/Recording.mov: No space left on device"})),
         "Cannot create the movie file /m/Recording.mov: No space left on device"},
        {"the header cannot be written",
         std::make_exception_ptr(VideoWriterError(
             VideoWriterError::Kind::couldNotStartWriting,
             WriterError{-EFBIG,
                         "Could not start the movie file: the file reached the file size limit of this session"})),
         "Could not start the movie file: the file reached the file size limit of this session"},
        {"no memory for the encoder",
         std::make_exception_ptr(VideoWriterError(VideoWriterError::Kind::failedToAddVideo,
                                                  WriterError{-ENOMEM, "Out of memory for the libx264 encoder"})),
         notEnoughMemoryToRecordText({})},
        {"no thread", std::make_exception_ptr(std::system_error(EAGAIN, std::generic_category())),
         notEnoughMemoryToRecordText({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makingFails = c.error;
        auto s = make();
        EXPECT_FALSE(qtr::syncWait(s->start(nullptr)));
        EXPECT_EQ(count("alert Could not record: "), 1u);
        EXPECT_TRUE(saw("alert Could not record: " + c.said)) << host->all().back();
        EXPECT_EQ(s->startFailure(), c.said);
        expectEndedCleanly(*s);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
}

TEST_F(RecordingSessionTest, AStartThatFailsLeavesNothingBehind) {
    movie = nullptr;  // no writer can be made
    auto s = make();
    EXPECT_FALSE(qtr::syncWait(s->start(nullptr)));
    EXPECT_EQ(s->writer(), nullptr);
    EXPECT_EQ(s->phase(), RecordingSession::Phase::ended);
    EXPECT_EQ(status(), RecordingStatus::notRecording);
    EXPECT_TRUE(saw("alert Could not record: canNotStartVideoWriter"));
    EXPECT_TRUE(saw("unpace"));
    // The windows that went for the take are back, before the alert says why it did not start.
    const auto lines = host->all();
    const auto hid = std::find(lines.begin(), lines.end(), "hide");
    const auto shown = std::find(lines.begin(), lines.end(), "show");
    const auto alert = std::find(lines.begin(), lines.end(), "alert Could not record: canNotStartVideoWriter");
    ASSERT_NE(hid, lines.end());
    ASSERT_NE(shown, lines.end());
    EXPECT_LT(hid, shown);
    EXPECT_LT(shown, alert);
    const auto ticks = s->ticks();
    advance(3000ms);
    EXPECT_EQ(s->ticks(), ticks) << "no tick after a failed start";
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Pictures that cannot be converted or written are writer errors: counted, and the
// recording ends by the error rules with the last one named, never silently.
TEST_F(RecordingSessionTest, ConverterAndWriterFailuresEndTheRecordingWithTheirError) {
    struct Case {
        const char* name;
        bool holdPictures, failAppends;
        std::string lastError;
    };
    const std::vector<Case> cases = {
        // A writer that falls behind holds every pooled buffer: the conversion fails.
        {"converter", true, false, "could not convert the rendered picture. Error: "},
        {"writer", false, true, "error thrown while trying to send buffer to writer. Error: No space left on device"},
    };
    for (const auto& c : cases) {
        movie = std::make_shared<FakeMovieWriter>();
        auto s = make();
        ASSERT_TRUE(qtr::syncWait(s->start(nullptr))) << c.name;
        auto writer = s->writer();
        // The pictures arrive as the renderer hands them over: through the writer's sink,
        // each one dealt with (written or failed) before the next comes.
        std::int64_t handedOver = 0;
        auto picture = [&] {
            writer->converter->didRenderTexture(std::make_shared<const qtr::MetalTexture>(
                qtr::platform::PixelBuffer::create(16, 16), 1, time->now()));
            ++handedOver;
            ASSERT_TRUE(waitUntil([&] {
                return writer->videoFramesAppended() + writer->videoErrors() >= handedOver || !s->writer();
            }));
            advance(34ms);
        };
        picture();
        picture();  // the first two are written
        ASSERT_EQ(movie->videoTimes().size(), 2u) << c.name;
        movie->keepPictures = c.holdPictures;
        movie->failAppends = c.failAppends;
        for (int i = 0; i < 60 && s->writer(); ++i) picture();
        ASSERT_TRUE(waitUntil([&] { return s->writer() == nullptr && !s->abortInProgress(); })) << c.name;
        EXPECT_GT(s->writerFatalErrorCount(), 10) << c.name;
        EXPECT_EQ(count("alert Recording aborted: more than 10 fatal errors - stopping write\nThe last one: " +
                        c.lastError),
                  1u)
            << c.name;
        EXPECT_EQ(status(), RecordingStatus::notRecording) << c.name;
        EXPECT_EQ(movie->finishes.load(), 1) << c.name << ": the file is finished and plays";
        std::filesystem::remove(writer->path());
        std::filesystem::remove(auditLogPathFor(writer->path()));
    }
}

// ---------------------------------------------------------------- the folder

// A file system whose folders take a file or not, counting the probes.
class ProbedFolders final : public FolderFileSystem {
public:
    std::set<std::string> good;
    std::vector<std::string> probed;
    bool exists(const std::string&) override { return true; }
    std::optional<std::string> createDirectories(const std::string&) override { return std::nullopt; }
    Probe writeProbe(const std::string& folder, const std::string&) override {
        probed.push_back(folder);
        if (good.count(folder)) return {folder + "/.probe", std::nullopt};
        return {std::nullopt, "read-only"};
    }
    std::optional<std::string> remove(const std::string&) override { return std::nullopt; }
};

TEST(RecordingFolderChoice, ThePreferredFolderElseTheDefaultWhichBecomesThePreference) {
    struct Case {
        std::string preferred, fallback;
        std::set<std::string> good;
        std::string folder;
        std::vector<std::string> probed;
        std::vector<std::string> adopted;
    };
    const std::vector<Case> cases = {
        {"/a", "/d", {"/a", "/d"}, "/a", {"/a"}, {}},
        {"/a", "/d", {"/d"}, "/d", {"/a", "/d"}, {"/d"}},
        {"/a", "/d", {}, "", {"/a", "/d"}, {}},
        {"/d", "/d", {}, "", {"/d"}, {}},  // the same folder is tried once
    };
    for (const auto& c : cases) {
        ProbedFolders fs;
        fs.good = c.good;
        std::vector<std::string> adopted;
        RecordingFolderPlaces places{c.preferred, c.fallback, [&](const std::string& f) { adopted.push_back(f); }, &fs};
        const auto choice = qtr::syncWait(chooseRecordingFolder(places));
        EXPECT_EQ(choice.folder, c.folder) << c.preferred << " " << c.good.size();
        EXPECT_EQ(fs.probed, c.probed) << c.preferred << " " << c.good.size();
        EXPECT_EQ(adopted, c.adopted) << c.preferred << " " << c.good.size();
        EXPECT_EQ(choice.usable(), !c.folder.empty());
        EXPECT_EQ(choice.fellBack(), c.folder == c.fallback && c.fallback != c.preferred);
        if (!c.good.count(c.preferred)) {
            ASSERT_TRUE(choice.problem.has_value());
            EXPECT_EQ(*choice.problem, "Cannot write to folder: read-only");
        }
        if (!choice.usable()) {
            EXPECT_EQ(choice.fallbackProblem, choice.problem);
        }
    }
}

TEST_F(RecordingSessionTest, TheStartChecksTheFolderAgainAndFallsBack) {
    // The folder went away during the countdown (a file took its place).
    const auto gone = folder / "gone";
    std::ofstream(gone) << "x";
    auto s = make();
    const auto fallback = folder / "fallback";
    std::vector<std::string> adopted;
    // Through the environment's places, as the application's check uses them.
    RecordingSessionEnvironment env;
    auto places = [&] {
        RecordingFolderPlaces p;
        p.preferred = gone.string();
        p.fallback = fallback.string();
        p.adopt = [&](const std::string& f) { adopted.push_back(f); };
        return p;
    };
    env.scheduler = time;
    env.writer.makeMovieWriter = [this](auto&&...) { return movie; };
    env.writer.scheduler = time;
    env.folderPlaces = places;
    env.alert = [this](const std::string& title, const std::string& text) { host->note("alert " + title + ": " + text); };
    env.hideWindows = [](bool) {};
    env.keypresses = keypresses.get();
    session = s = RecordingSession::make(std::weak_ptr<RecordingSessionHost>(host), store, env);
    ASSERT_TRUE(qtr::syncWait(s->start(nullptr)));
    EXPECT_EQ(std::filesystem::path(s->writer()->path()).parent_path(), fallback);
    EXPECT_EQ(adopted, std::vector<std::string>{fallback.string()});
    EXPECT_TRUE(saw("alert Recording into the default folder: The recording folder " + gone.string() +
                    " cannot be used (Cannot write to folder:"));
    frame();  // a recording with a picture: its movie is kept
    EXPECT_TRUE(qtr::syncWait(s->stop()).has_value());
}

}  // namespace
}  // namespace dovovo
