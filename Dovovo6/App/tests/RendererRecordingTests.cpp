// The preset renderer's recording side over a fake movie writer: a recording starts and
// stops through the store, writer errors are counted (ten go on, the eleventh aborts),
// and the writer-driven rate adaptation.
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include <atomic>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Recording/tests/RecordingTestSupport.h"
#include "Dovovo6/Rendering/ContinuousTestChecks.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Rendering/tests/RenderingTestSupport.h"
#include "Dovovo6/Synchronization/tests/SynchronizerFakes.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;
using qtr::platform::AssetWriterStatus;

TEST(RenderRateAdaptation, CutsByTheErrorRateAndClimbsBackByOne) {
    struct Case {
        double rate;
        std::optional<double> since;
        double target;
        std::optional<double> limit;
    };
    const std::vector<Case> cases = {
        {0.5, 0.2, 30, 22.5},         // cut to three quarters at most
        {0.1, 0.2, 30, 27},           // cut by the error rate
        {0.0, 3.0, 20, 21},           // errors stopped: one more each second
        {1.7, 0.2, 30, 22.5},         // a rate above 1 counts as 1
        {-0.4, 0.2, 30, 30},          // below 0 as 0
        {0.5, std::nullopt, 30, std::nullopt},  // no error seen: nothing sent
        {0.5, 1.0, 30, std::nullopt},  // exactly a second: nothing sent
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingSession::adaptedRenderLimit(c.rate, c.since, c.target), c.limit)
            << c.rate << " " << c.since.value_or(-1) << " " << c.target;
}

class RendererRecordingTest : public testing::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        qtr::setMainQueue(main);
        folder = std::filesystem::temp_directory_path() /
                 ("renderer-rec-" + std::to_string(::getpid()) + "-" + std::to_string(qtr::platform::hostTimeNanoseconds()));
        for (const auto* key : {"movieOutputFolderPath", "createRecordingAuditLogs", "hideWhenRecording",
                                "openInFinderAfterRecording"})
            saved.emplace_back(key, qtr::UserDefaults::standard().object(key));
        auto& d = qtr::UserDefaults::standard();
        d.set("movieOutputFolderPath", folder.string());
        d.set("createRecordingAuditLogs", true);
        d.set("hideWhenRecording", false);
        d.set("openInFinderAfterRecording", false);
        Preset preset("Rec");
        preset.renderSettings.videoSettings.setTargetFrameSize({160, 90});
        preset.renderSettings.videoSettings.setTargetFrameRate(30);
        preset.renderSettings.audioSettings.recordAudio = false;
        preset.layers = {};
        store = testing::storeSelecting(preset);
        PresetRendererEnvironment env;
        env.layerRenderer.compositor.backend = qtr::platform::CompositorBackend::cpu;
        env.writer.makeMovieWriter = [this](auto&&...) { return movie; };
        env.alert = [this](const std::string& title, const std::string& text) {
            std::lock_guard lock(mutex);
            alerts.push_back(title + ": " + text);
        };
        env.analyticsEvent = [this](const std::string& name, const AnalyticsParameters&) {
            std::lock_guard lock(mutex);
            events.push_back(name);
        };
        renderer = PresetRenderer::make(store, preset, env);
    }
    void TearDown() override {
        if (renderer) {
            EXPECT_TRUE(main->runUntil([&] { return !renderer->abortInProgress(); }, 20s));
        }
        renderer.reset();
        main->runUntilIdle();
        testing::waitForSynchronizersToEnd(*main);
        qtr::setMainQueue(nullptr);
        for (const auto& [key, value] : saved) {
            if (value) qtr::UserDefaults::standard().set(key, *value);
            else qtr::UserDefaults::standard().remove(key);
        }
        std::filesystem::remove_all(folder);
        ModelTest::TearDown();
    }
    // The task may end on another thread (the stop path hops queues): `done` is atomic and
    // published after the value.
    template <class T>
    T run(qtr::Task<T> task) {
        std::optional<T> value;
        std::atomic<bool> done{false};
        qtr::spawn(qtr::mainQueue(), [](qtr::Task<T> t, std::optional<T>* v, std::atomic<bool>* d) -> qtr::Task<void> {
            *v = co_await std::move(t);
            d->store(true);
        }(std::move(task), &value, &done));
        EXPECT_TRUE(main->runUntil([&] { return done.load(); }, 20s));
        return *value;
    }
    void run(qtr::Task<void> task) { ASSERT_TRUE(testing::runToEnd(*main, std::move(task), 20s)); }
    void start() {
        run(renderer->startRecording(recordingStore, nullptr));
        ASSERT_NE(renderer->recorder(), nullptr);
    }
    bool waitForAlert(const std::string& prefix) {
        return main->runUntil(
            [&] {
                std::lock_guard lock(mutex);
                for (const auto& a : alerts)
                    if (a.rfind(prefix, 0) == 0) return true;
                return false;
            },
            20s);
    }
    std::size_t alertCount() {
        std::lock_guard lock(mutex);
        return alerts.size();
    }
    void error() { run(renderer->session()->writerHadError("video", MediaTime::zero(), AssetWriterStatus::writing, "bad")); }

    std::shared_ptr<qtr::TestMainQueue> main = std::make_shared<qtr::TestMainQueue>();
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> saved;
    std::shared_ptr<Dovovo6Store> store;
    std::shared_ptr<V6VideoRecordingStore> recordingStore = std::make_shared<V6VideoRecordingStore>();
    std::shared_ptr<testing::FakeMovieWriter> movie = std::make_shared<testing::FakeMovieWriter>();
    std::shared_ptr<PresetRenderer> renderer;
    std::mutex mutex;
    std::vector<std::string> alerts, events;
};

TEST_F(RendererRecordingTest, ElevenWriterErrorsAbortTheRecordingTenDoNot) {
    start();
    for (int i = 0; i < 10; ++i) error();
    EXPECT_EQ(renderer->writerFatalErrorCount(), 10);
    EXPECT_EQ(alertCount(), 0u);
    EXPECT_NE(renderer->recorder(), nullptr);
    error();
    ASSERT_TRUE(waitForAlert("Recording aborted: more than 10 fatal errors - stopping write\nThe last one: bad"));
    error();  // a late report aborts nothing more
    EXPECT_TRUE(main->runUntil([&] { return renderer->recorder() == nullptr; }, 20s));
    EXPECT_EQ(alertCount(), 1u);
    EXPECT_EQ(movie->finishes.load(), 1);
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"recording_started", "recording_aborted", "recording_completed"}));
}

// A movie file that failed (a full disk) is told in the person's words: the file, the
// system's reason and where the recording so far was kept; the writer's inner lines are for
// the log. Errors of a movie file that still writes keep the writer's account.
TEST_F(RendererRecordingTest, AFailedMovieFileIsToldInThePersonsWords) {
    start();
    const auto path = renderer->recorder()->path();
    run(renderer->recorder()->sendNamedBufferToWriter(
        "video", qtr::platform::VideoSampleBuffer{nullptr, MediaTime::fromSeconds(1), MediaTime{1, 30}}));
    movie->error = qtr::platform::WriterError{-28, "Could not write to the movie file " + path + ": No space left on device"};
    movie->status = AssetWriterStatus::failed;
    for (int i = 0; i < 11; ++i) error();
    ASSERT_TRUE(waitForAlert("Recording aborted: "));
    EXPECT_TRUE(main->runUntil([&] { return renderer->recorder() == nullptr; }, 20s));
    std::lock_guard lock(mutex);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Recording aborted: Could not write to the movie file " + path +
                             ": No space left on device.\nThe recording up to this point was kept in: " + path);
}

TEST_F(RendererRecordingTest, SkippedFramesCountTowardsTheAbort) {
    start();
    for (int i = 0; i < 10; ++i) run(renderer->session()->writerSkippedFrame("audio", MediaTime::zero(), MediaTime::zero()));
    EXPECT_EQ(alertCount(), 0u);
    error();
    EXPECT_TRUE(waitForAlert("Recording aborted: more than 10 fatal errors"));
}

// A layer whose capture the desktop refused tells the person through the renderer's alerts,
// while the recording goes on.
TEST_F(RendererRecordingTest, ARefusedCaptureIsAnAlertAndTheRecordingGoesOn) {
    start();
    const auto recorder = renderer->recorder();
    const auto state = recordingStore->getState().recordingState;
    renderer->synchronizer()->captureRefused(QUuid::createUuid(), "Screen Recording permission not granted",
                                             "The layer \"Display\" records nothing: the request was refused.");
    EXPECT_TRUE(waitForAlert("Screen Recording permission not granted: The layer \"Display\" records nothing"));
    EXPECT_EQ(alertCount(), 1u);
    EXPECT_EQ(renderer->recorder(), recorder);
    EXPECT_EQ(recordingStore->getState().recordingState, state);
    run(renderer->stopRecording());
}

TEST_F(RendererRecordingTest, StopFinishesTheFileAndWritesTheAuditLogBesideIt) {
    start();
    auto writer = renderer->recorder();
    EXPECT_EQ(recordingStore->getState().recordingURL, writer->path());
    EXPECT_EQ(std::filesystem::path(writer->path()).parent_path(), folder);
    // A picture written: a recording stopped before its first picture keeps no movie.
    run(writer->sendNamedBufferToWriter(
        "video", qtr::platform::VideoSampleBuffer{nullptr, MediaTime::fromHostNanoseconds(qtr::platform::hostTimeNanoseconds()),
                                                  MediaTime{1, 30}}));
    ASSERT_EQ(writer->videoFramesAppended(), 1);
    auto recording = run(renderer->stopRecording());
    ASSERT_TRUE(recording.has_value());
    EXPECT_EQ(renderer->recorder(), nullptr);
    EXPECT_EQ(movie->finishes.load(), 1);
    const auto report = auditLogPathFor(writer->path());
    ASSERT_TRUE(std::filesystem::exists(report));
    EXPECT_FALSE(run(renderer->stopRecording()).has_value());  // nothing to stop any more
    EXPECT_EQ(renderer->frameRateLimit(), PresetRenderer::kRateLimit);
}

TEST_F(RendererRecordingTest, AStartThatFailsLeavesNoRecorderAndTheStoreNotRecording) {
    movie->status = AssetWriterStatus::unknown;
    std::filesystem::create_directories(folder);
    {
        std::ofstream(folder / "Recording.mov") << "x";
    }
    // The numbered name is free; a writer that cannot be made fails the start.
    renderer.reset();
    PresetRendererEnvironment env;
    env.layerRenderer.compositor.backend = qtr::platform::CompositorBackend::cpu;
    env.writer.makeMovieWriter = [](auto&&...) -> std::shared_ptr<qtr::AVideoWriter> { return nullptr; };
    env.alert = [this](const std::string& title, const std::string& text) {
        std::lock_guard lock(mutex);
        alerts.push_back(title + ": " + text);
    };
    renderer = PresetRenderer::make(store, *store->getState().presets.selectedPreset(), env);
    run(renderer->startRecording(recordingStore, nullptr));
    EXPECT_EQ(renderer->recorder(), nullptr);
    EXPECT_TRUE(waitForAlert("Could not record: canNotStartVideoWriter"));
    EXPECT_EQ(recordingStore->getState().recordingState, RecordingStatus::notRecording);
    EXPECT_TRUE(std::filesystem::exists(folder / "Recording.mov"));  // an earlier file stays
    EXPECT_FALSE(std::filesystem::exists(folder / "Recording 2.mov"));
}

TEST_F(RendererRecordingTest, AnUnusableFolderFallsBackToTheDefaultAndSaysWhere) {
    // A file where the folder should be.
    std::filesystem::create_directories(folder);
    const auto blocked = folder / "blocked";
    std::ofstream(blocked) << "x";
    qtr::UserDefaults::standard().set("movieOutputFolderPath", blocked.string());
    const auto fallback = defaultRecordingFolderPath();
    start();
    const auto path = renderer->recorder()->path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(fallback));
    EXPECT_TRUE(waitForAlert("Recording into the default folder: The recording folder " + blocked.string()));
    EXPECT_EQ(qtr::UserDefaults::standard().stringForKey("movieOutputFolderPath"), fallback);
    run(renderer->stopRecording());
    std::filesystem::remove(path);
    std::filesystem::remove(auditLogPathFor(path));
}

// The continuous recording test over the fake writer (its movies are no files, so every
// check ends at the loading error): iterations follow one another, each starting a new
// recording once the last is stopped and checked; the stop examines the current recording
// once and no iteration begins after it.
class ContinuousRecordingTest : public RendererRecordingTest {
protected:
    void SetUp() override {
        RendererRecordingTest::SetUp();
        // Room to record whatever the machine's disk holds; a test sets less.
        continuoustest::setFreeSpaceProbe([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 40); });
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override {
        if (renderer && !renderer->isContinuousTestMode().isIdle()) run(RendererForPreset::stopContinuousTesting(renderer));
        main->runFor(std::chrono::milliseconds(200));
        if (!captured) {
            // What the test printed holds gtest's own failure messages too.
            const auto out = ::testing::internal::GetCapturedStdout();
            if (HasFailure()) std::cerr << out;
        }
        continuoustest::setFreeSpaceProbe(nullptr);
        RendererRecordingTest::TearDown();
    }
    std::vector<std::string> lines() {
        captured = true;
        std::vector<std::string> out;
        const auto printed = ::testing::internal::GetCapturedStdout();
        if (HasFailure()) std::cerr << printed;
        std::istringstream in(printed);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    static long countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    }
    // The test records into the fixture's recording store.
    ContinuousTestStores stores() const { return {{}, recordingStore}; }
    bool captured = false;
};

TEST_F(ContinuousRecordingTest, RecordsAgainAfterEachCheckUntilStopped) {
    EXPECT_TRUE(renderer->isContinuousTestMode().isIdle());
    EXPECT_EQ(renderer->continuousTestState().interval, 5.0);  // before any start
    // The start returns after the first recording was stopped and checked.
    run(RendererForPreset::startContinuousTesting(renderer, ContinuousTestMode::recordContinously(0.2), stores()));
    EXPECT_EQ(movie->finishes.load(), 1);
    EXPECT_EQ(renderer->isContinuousTestMode(), ContinuousTestMode::recordContinously(0.2));
    EXPECT_EQ(renderer->continuousTestState().interval, 0.2);
    ASSERT_TRUE(main->runUntil([&] { return renderer->continuousTestState().iterationCount >= 3; }, 20s));
    // A second start while it runs changes nothing.
    run(RendererForPreset::startContinuousTesting(renderer, ContinuousTestMode::createAndFreeNamedClocks(5), stores()));
    EXPECT_EQ(renderer->isContinuousTestMode(), ContinuousTestMode::recordContinously(0.2));
    run(RendererForPreset::stopContinuousTesting(renderer));
    EXPECT_TRUE(renderer->isContinuousTestMode().isIdle());
    const int iterations = renderer->continuousTestState().iterationCount;
    main->runFor(std::chrono::milliseconds(600));  // longer than an interval: nothing more starts
    EXPECT_EQ(renderer->continuousTestState().iterationCount, iterations);
    EXPECT_EQ(renderer->recorder(), nullptr);
    EXPECT_EQ(movie->finishes.load(), iterations);  // every recording stopped, once
    const auto out = lines();
    EXPECT_EQ(out.front(), "Starting continuous testing");
    EXPECT_EQ(countPrefix(out, "Already testing continuously"), 1);
    EXPECT_EQ(countPrefix(out, "Stopping continuous recording"), 1);
    EXPECT_EQ(countPrefix(out, "Begin a new test recording, iteration: "), iterations);
    EXPECT_EQ(countPrefix(out, "Stopping recording, iteration: "), iterations);
    // No picture reaches the fake writer: each recording ends without a movie.
    EXPECT_EQ(countPrefix(out, "Recording is nil, iteration: "), iterations);
    EXPECT_EQ(out[1], "Begin a new test recording, iteration: 1, prob count: 0");
    EXPECT_EQ(out[2], "Stopping recording, iteration: 1");
    EXPECT_EQ(out[3], "Recording is nil, iteration: 1");
    EXPECT_EQ(renderer->continuousTestState().problemCount, 0);
}

TEST_F(ContinuousRecordingTest, AStopDuringTheWaitChecksTheRecordingOnceAndEndsTheChain) {
    std::atomic<bool> startReturned{false};
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, ContinuousTestStores stores,
                                    std::atomic<bool>* done) -> qtr::Task<void> {
        co_await RendererForPreset::startContinuousTesting(r, ContinuousTestMode::recordContinously(30), std::move(stores));
        done->store(true);
    }(renderer, stores(), &startReturned));
    // The first recording runs and its iteration waits out its 30 seconds.
    ASSERT_TRUE(main->runUntil([&] { return renderer->recorder() != nullptr; }, 20s));
    main->runFor(std::chrono::milliseconds(100));
    run(RendererForPreset::stopContinuousTesting(renderer));
    // The waiting iteration ends at once without a second check.
    EXPECT_TRUE(main->runUntil([&] { return startReturned.load(); }, 5s));
    main->runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(movie->finishes.load(), 1);
    EXPECT_EQ(renderer->recorder(), nullptr);
    const auto out = lines();
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[1], "Begin a new test recording, iteration: 1, prob count: 0");
    EXPECT_EQ(out[2], "Stopping continuous recording");
    EXPECT_EQ(out[3], "Stopping recording, iteration: 1");
    EXPECT_EQ(countPrefix(out, "Begin a new test recording"), 1);
    EXPECT_EQ(countPrefix(out, "Stopping recording, iteration: "), 1);
}

TEST_F(ContinuousRecordingTest, TheStopLetsARecordingThatJustBeganWriteItsFirstPicture) {
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, ContinuousTestStores stores) -> qtr::Task<void> {
        co_await RendererForPreset::startContinuousTesting(r, ContinuousTestMode::recordContinously(30), std::move(stores));
    }(renderer, stores()));
    ASSERT_TRUE(main->runUntil([&] { return renderer->recorder() != nullptr; }, 20s));
    std::atomic<bool> stopped{false};
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, std::atomic<bool>* done) -> qtr::Task<void> {
        co_await RendererForPreset::stopContinuousTesting(r);
        done->store(true);
    }(renderer, &stopped));
    // No picture yet (the fake writes none by itself): the recording is not stopped yet.
    main->runFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(stopped.load());
    EXPECT_EQ(movie->finishes.load(), 0);
    // Its first picture: the stop goes on at once.
    recordingStore->dispatch(V6RecordingAction(V6RecordingAction::RecordingStartedAt{MediaTime::fromSeconds(1)}));
    ASSERT_TRUE(main->runUntil([&] { return stopped.load(); }, 2s));
    EXPECT_EQ(movie->finishes.load(), 1);
    EXPECT_TRUE(renderer->isContinuousTestMode().isIdle());
}

TEST_F(ContinuousRecordingTest, AFolderShortOfFreeSpaceStopsTheTestBeforeItRecords) {
    std::vector<std::filesystem::path> asked;
    continuoustest::setFreeSpaceProbe([&](const std::filesystem::path& folder) {
        asked.push_back(folder);
        return std::optional<std::uint64_t>(700ull << 20);
    });
    run(RendererForPreset::startContinuousTesting(renderer, ContinuousTestMode::recordContinously(0.2), stores()));
    main->runFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(renderer->isContinuousTestMode().isIdle());
    EXPECT_EQ(renderer->recorder(), nullptr);
    EXPECT_EQ(movie->finishes.load(), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], folder);
    const auto out = lines();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "***ERROR*** Free space below the floor, stopping continuous recording: 700 MB free, 1024 MB "
                      "needed, iteration: 1");
}

}  // namespace
}  // namespace dovovo
