// Continuous testing of the selected preset's renderer: the recording test (record for an
// interval, stop, check the movie's frame times, record again) and the named-clock test
// (create a clock for a random audio input, register it under the renderer, wait a random
// time, free it, again). Both report as plain lines on standard output only.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>

#include "Dovovo6/Rendering/RecordingRenderer.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/ContinuousPresetTest.h"
#include "Dovovo6/Rendering/ContinuousTestChecks.h"
#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Extensions/Screen.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Extensions/StringExtensions.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Timing/MediaClock.h"
#include "platform/media/MovieProbe.h"

namespace dovovo {

namespace {

using namespace std::chrono_literals;

using continuoustest::printLine;

std::string fixed2(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

std::string iterationText(int n) { return ", iteration: " + std::to_string(n); }

// The clock of an audio device. Sound devices here stamp their buffers on the host time
// base, so the clock reads host time; it can only be made for a device that is there.
class AudioDeviceClock final : public qtr::MediaClock {
public:
    static std::shared_ptr<AudioDeviceClock> make(std::uint32_t deviceID) {
        auto device = qtr::AudioDevice::deviceForCoreAudioID(deviceID);
        if (deviceID == 0 || !device || !device->isAlive())
            throw std::runtime_error("no audio device with the id " + std::to_string(deviceID));
        return std::make_shared<AudioDeviceClock>();
    }
    qtr::ClockTime currentTime() const override { return qtr::MediaClock::hostTimeClock()->currentTime(); }
};

std::mutex& testClockMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<qtr::NamedClock>& testClockSlot() {
    static std::optional<qtr::NamedClock> clock;
    return clock;
}
void setTestClock(std::optional<qtr::NamedClock> clock) {
    std::lock_guard lock(testClockMutex());
    testClockSlot() = std::move(clock);
}

std::mt19937_64& randomEngine() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}
std::mutex& randomMutex() {
    static std::mutex mutex;
    return mutex;
}

// Waits `seconds`, ending early once `handled` is set (a long interval does not hold the
// renderer after the test was stopped).
qtr::Task<void> waitUnlessHandled(double seconds, std::shared_ptr<std::atomic<bool>> handled) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!handled->load()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= 0s) break;
        co_await qtr::sleepFor(std::min<qtr::Nanoseconds>(std::chrono::duration_cast<qtr::Nanoseconds>(left), 100ms));
    }
}

// How long the stop waits for a recording's first picture: well inside the 3 seconds after
// which the writer gives up on a recording without one (and ends it itself).
constexpr double kFirstPictureWaitSeconds = 1.0;

// Waits until the recording of `store` has written its first picture (its clock starts), or
// until `handled` is set, at most `seconds`.
qtr::Task<void> waitForTheFirstPicture(std::shared_ptr<V6VideoRecordingStore> store, double seconds,
                                       std::shared_ptr<std::atomic<bool>> handled) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        co_await qtr::on(qtr::mainQueue());
        if (handled->load() || store->getState().recordingStartedAtTime.isValid()) co_return;
        if (std::chrono::steady_clock::now() >= end) co_return;
        co_await qtr::sleepFor(5ms);
    }
}

// The size of the last test movie, for the free-space floor of the next.
std::atomic<std::uint64_t>& lastTestMovieBytes() {
    static std::atomic<std::uint64_t> bytes{0};
    return bytes;
}

// The check of one finished test recording (file, duration, video size, frame times); true
// when its frame times count as a problem.
bool checkTestRecording(const std::filesystem::path& path, int n) {
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    const auto size = std::filesystem::file_size(path, error);
    if (!error) lastTestMovieBytes().store(size);
    printLine(std::string("File exists: ") + (exists ? "true" : "false") +
              ", size: " + (error ? std::string("nil") : std::to_string(size)) + iterationText(n));
    std::string why;
    auto movie = qtr::platform::readMovieVideoTimes(path, why);
    if (!movie) {
        printLine("Error loading asset: " + why + iterationText(n));
        return false;
    }
    printLine("Duration: " + fixed2(movie->durationSeconds) + iterationText(n));
    if (!movie->hasVideo) {
        printLine("***ERROR*** No video track" + iterationText(n));
        return false;
    }
    printLine("Video size: " + qtr::Size(movie->width, movie->height).descriptionWithAccuracy(0) + iterationText(n));
    const auto mean = continuoustest::meanFrameTimeDifference(movie->presentationTimes);
    printLine("Average frame time difference: " + fixed2(mean.value_or(std::nan(""))) + iterationText(n));
    if (continuoustest::frameTimesAreUneven(mean)) {
        printLine("***ERROR*** Frame time differences are not even" + iterationText(n));
        return true;
    }
    return false;
}

}  // namespace

namespace continuoustest {

void printLine(const std::string& text) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::optional<double> meanFrameTimeDifference(const std::vector<qtr::platform::MediaTime>& times) {
    std::vector<double> differences;
    std::optional<qtr::platform::MediaTime> previous;
    for (const auto& time : times) {
        if (!time.isValid()) continue;
        if (previous) differences.push_back((time - *previous).seconds());
        previous = time;
    }
    if (differences.empty()) return std::nullopt;
    double sum = 0;
    for (double d : differences) sum += d;
    return sum / static_cast<double>(differences.size());
}

bool frameTimesAreUneven(std::optional<double> mean) { return mean && *mean > 0.1; }

std::uint64_t freeSpaceFloor(std::optional<std::uint64_t> lastTestMovieBytes) {
    constexpr std::uint64_t gib = 1ull << 30;
    return std::max(gib, 2 * lastTestMovieBytes.value_or(0));
}

std::optional<std::string> freeSpaceProblem(std::optional<std::uint64_t> freeBytes,
                                            std::optional<std::uint64_t> lastTestMovieBytes, int iteration) {
    const auto floor = freeSpaceFloor(lastTestMovieBytes);
    if (freeBytes && *freeBytes >= floor) return std::nullopt;
    constexpr std::uint64_t mb = 1ull << 20;
    return "***ERROR*** Free space below the floor, stopping continuous recording: " +
           (freeBytes ? std::to_string(*freeBytes / mb) : std::string("unknown")) + " MB free, " +
           std::to_string(floor / mb) + " MB needed, iteration: " + std::to_string(iteration);
}

namespace {
std::mutex& probeMutex() {
    static std::mutex mutex;
    return mutex;
}
FreeSpaceProbe& probeSlot() {
    static FreeSpaceProbe probe;
    return probe;
}
}  // namespace

void setFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard lock(probeMutex());
    probeSlot() = std::move(probe);
}

std::optional<std::uint64_t> freeSpace(const std::filesystem::path& folder) {
    FreeSpaceProbe probe;
    {
        std::lock_guard lock(probeMutex());
        probe = probeSlot();
    }
    if (probe) return probe(folder);
    // A folder not made yet is made by the recording on the file system of its nearest
    // existing parent.
    std::error_code error;
    auto existing = folder;
    while (!existing.empty() && !std::filesystem::exists(existing, error) && existing.has_parent_path() &&
           existing.parent_path() != existing)
        existing = existing.parent_path();
    const auto info = std::filesystem::space(existing, error);
    if (error || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::uint64_t>(info.available);
}

}  // namespace continuoustest

qtr::Task<void> runContinuousPresetTest(std::shared_ptr<Dovovo6Store> store, std::optional<std::filesystem::path> movie) {
    co_await qtr::on(qtr::mainQueue());
    if (!store || !store->hasState()) co_return;
    const auto state = store->getState().presets;
    const Preset* found = nullptr;
    for (const auto& preset : state.presets)
        if (preset.name == "ContinuousTestModePreset") {
            found = &preset;
            break;
        }
    if (!found) {
        Preset preset("ContinuousTestModePreset");
        preset.mode = PresetMode::advanced;
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
        co_await qtr::on(qtr::mainQueue());
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
        co_return;
    }
    const Preset preset = *found;
    std::optional<PresetLayer> full, single;
    try {
        const auto screens = qtr::Screen::screens();
        if (screens.empty()) throw std::runtime_error("no display");
        const auto entire = sckit::makeCaptureState(screens.front(), qtr::ScreenCaptureKind::entireScreen);
        const auto size = sckit::nativeFrameSize(entire);
        if (!size) throw NoNativeSizeError();
        full = buildLayer(entire, "Full Screen", *size);
        single = buildLayer(sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow), "Single", qtr::Size(1920, 1080));
    } catch (const std::exception& e) {
        printLine(std::string("Failed to create layers: ") + e.what());
        co_return;
    }
    store->addLayerUndoable(*full, preset);
    co_await qtr::on(qtr::mainQueue());
    store->addLayerUndoable(*single, preset);
    // The clock movie's window, which this application shows.
    qtr::PickerResult window;
    window.kind = qtr::ScreenCaptureKind::singleWindow;
    window.windowTitles = {movie ? movie->filename().string() : std::string()};
    window.applicationIds = {qtr::Bundle::main().info().identifier.value_or("")};
    co_await qtr::on(qtr::mainQueue());
    store->dispatch(PresetStoreAction::layer(preset, *single, PresetLayerAction::SetSingleWindowInfo{window}));
    if (!store->layer(preset.id, single->id)) printLine("The layer \"Single\" was not found again");
}

std::string ContinuousTestMode::description() const {
    return std::visit(
        [](const auto& m) -> std::string {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Idle>) return "idle";
            else if constexpr (std::is_same_v<T, RecordContinously>)
                return "recordContinously(interval: " + fixed2(m.interval) + ")";
            else if constexpr (std::is_same_v<T, CreateAndFreeNamedClocks>)
                return "createAndFreeNamedClocks(intervalInMicroseconds: " + std::to_string(m.intervalInMicroseconds) + ")";
            else
                return "singleAndEntireLayerManipulation(delayInSeconds: " + std::to_string(m.delayInSeconds) + ")";
        },
        value);
}

ContinuousTestMode RendererForPreset::isContinuousTestMode() const {
    return withTestState([](const ContinuousTestState& s) { return s.mode; });
}

ContinuousTestState RendererForPreset::continuousTestState() const {
    return withTestState([](const ContinuousTestState& s) { return s; });
}

std::optional<qtr::NamedClock> RendererForPreset::continuousTestClock() {
    std::lock_guard lock(testClockMutex());
    return testClockSlot();
}

qtr::Task<void> RendererForPreset::startContinuousTesting(std::shared_ptr<RendererForPreset> self,
                                                          ContinuousTestMode mode, ContinuousTestStores stores) {
    if (!self) co_return;
    const bool started = self->withTestState([&](ContinuousTestState& s) {
        if (!s.mode.isIdle()) return false;
        self->testStores_ = stores;
        s.mode = mode;
        s.started = std::chrono::system_clock::now();
        s.iterationCount = 0;
        s.interval = 0;
        return true;
    });
    if (!started) {
        printLine("Already testing continuously");
        co_return;
    }
    printLine("Starting continuous testing");
    if (auto* recording = mode.as<ContinuousTestMode::RecordContinously>()) {
        self->withTestState([&](ContinuousTestState& s) { s.interval = recording->interval; });
        co_await startTestRecordingIteration(self);
    } else if (auto* clocks = mode.as<ContinuousTestMode::CreateAndFreeNamedClocks>()) {
        co_await namedClockTestIteration(self, clocks->intervalInMicroseconds);
    } else if (mode.as<ContinuousTestMode::SingleAndEntireLayerManipulation>()) {
        // The clock movie plays for the layer test; the mode stays until the stop (also when
        // the movie cannot be opened).
        co_await qtr::on(qtr::mainQueue());
        try {
            if (!stores.movie.openAndPlay) throw std::runtime_error("no movie player");
            stores.movie.openAndPlay();
        } catch (const std::exception& e) {
            printLine(std::string("Failed to open and play infinite clock: ") + e.what());
            co_return;
        }
        co_await runContinuousPresetTest(stores.store.lock(),
                                         stores.movie.location ? stores.movie.location() : std::nullopt);
    }
}

qtr::Task<void> RendererForPreset::stopContinuousTesting(std::shared_ptr<RendererForPreset> self) {
    if (!self) co_return;
    const auto mode = self->isContinuousTestMode();
    if (mode.isIdle()) co_return;
    if (mode.as<ContinuousTestMode::RecordContinously>()) {
        printLine("Stopping continuous recording");
        std::shared_ptr<std::atomic<bool>> handled;
        self->withTestState([&](ContinuousTestState& s) {
            s.mode = ContinuousTestMode::idle();
            handled = self->testRecordingHandled_;
        });
        // The current recording is stopped and checked here unless someone already does. One
        // that began a moment ago gets its first picture first (waiting at most a second), so
        // that the last test movie is a movie too.
        if (handled && !handled->exchange(true)) {
            std::shared_ptr<V6VideoRecordingStore> store;
            {
                std::lock_guard lock(self->testMutex_);
                store = self->testStores_.recordingStore.lock();
            }
            if (store)
                co_await waitForTheFirstPicture(store, kFirstPictureWaitSeconds, std::make_shared<std::atomic<bool>>(false));
            co_await stopTestRecording(self, false);
        }
    } else if (mode.as<ContinuousTestMode::CreateAndFreeNamedClocks>()) {
        printLine("Stopping continuous clock creation");
        self->withTestState([](ContinuousTestState& s) { s.mode = ContinuousTestMode::idle(); });
    } else {
        printLine("Stopping continuous layer manipulation");
        co_await qtr::on(qtr::mainQueue());
        try {
            if (self->testStores_.movie.quit) self->testStores_.movie.quit();
        } catch (const std::exception&) {
            printLine("Failed to close the clock movie player");
        }
        self->withTestState([](ContinuousTestState& s) { s.mode = ContinuousTestMode::idle(); });
    }
}

// ---------------------------------------------------------------- recording test

qtr::Task<void> RendererForPreset::startTestRecordingIteration(std::shared_ptr<RendererForPreset> self) {
    co_await qtr::on(qtr::mainQueue());
    auto handled = std::make_shared<std::atomic<bool>>(false);
    const auto [n, problems] = self->withTestState([&](ContinuousTestState& s) {
        ++s.iterationCount;
        self->testRecordingHandled_ = handled;
        return std::pair{s.iterationCount, s.problemCount};
    });
    std::shared_ptr<V6VideoRecordingStore> store;
    {
        std::lock_guard lock(self->testMutex_);
        store = self->testStores_.recordingStore.lock();
    }
    auto recorder = recordingSide(self);
    if (!store || !recorder) {
        // Before start-up, or a renderer that cannot record: nothing to test.
        handled->store(true);
        printLine(std::string(!store ? "No recording store" : "The renderer cannot record") +
                  ", the recording test ends" + iterationText(n));
        co_return;
    }
    // A test that fills the disk would lose more than its own movies: it stops first.
    const auto folder = qtr::expandingTildeInPath(Preferences::shared().recordingOutputFolderPath());
    const auto last = lastTestMovieBytes().load();
    if (auto problem = continuoustest::freeSpaceProblem(continuoustest::freeSpace(folder),
                                                        last ? std::optional<std::uint64_t>(last) : std::nullopt, n)) {
        handled->store(true);
        printLine(*problem);
        self->withTestState([](ContinuousTestState& s) { s.mode = ContinuousTestMode::idle(); });
        co_return;
    }
    std::weak_ptr<RendererForPreset> weak = self;
    auto pleaseStop = [weak, handled] {
        qtr::spawn(qtr::mainQueue(), [](std::weak_ptr<RendererForPreset> weak,
                                        std::shared_ptr<std::atomic<bool>> handled) -> qtr::Task<void> {
            auto renderer = weak.lock();
            if (!renderer) co_return;
            printLine("Recording asked us to stop. Doing so.");
            if (!handled->exchange(true)) co_await stopTestRecording(renderer, true);
        }(weak, handled));
    };
    co_await recorder->startRecording(store, pleaseStop);
    co_await qtr::on(qtr::mainQueue());
    // Stopped while the recording started (a start waits for our windows to leave the
    // screen): the stop stops and examines this one, and no iteration begins after it.
    if (!self->isContinuousTestMode().as<ContinuousTestMode::RecordContinously>()) co_return;
    printLine("Begin a new test recording, iteration: " + std::to_string(n) + ", prob count: " + std::to_string(problems));
    const double interval = self->withTestState([](const ContinuousTestState& s) { return s.interval; });
    // The interval counts from the first written picture, as an end after a duration does:
    // the wait for the first sound at the start (the sound server's stream starting up) does
    // not come off the test movie. A recording without a picture one interval after its
    // start is stopped one interval later.
    co_await waitForTheFirstPicture(store, interval, handled);
    co_await waitUnlessHandled(interval, handled);
    co_await qtr::on(qtr::mainQueue());
    // Stopped meanwhile, or already stopped and checked by the renderer's stop request.
    if (!self->isContinuousTestMode().as<ContinuousTestMode::RecordContinously>()) co_return;
    if (handled->exchange(true)) co_return;
    co_await stopTestRecording(self, true);
}

qtr::Task<void> RendererForPreset::stopTestRecording(std::shared_ptr<RendererForPreset> self, bool continueTesting) {
    co_await qtr::on(qtr::mainQueue());
    const int n = self->withTestState([](const ContinuousTestState& s) { return s.iterationCount; });
    printLine("Stopping recording" + iterationText(n));
    std::optional<Recording> recording;
    if (auto recorder = recordingSide(self)) recording = co_await recorder->stopRecording();
    // The movie is read off the main thread.
    co_await qtr::on(qtr::globalQueue());
    if (!recording) {
        printLine("Recording is nil" + iterationText(n));
    } else if (!recording->url.url() || !recording->url.url()->isLocalFile()) {
        printLine("Recording URL is nil" + iterationText(n));
    } else if (checkTestRecording(recording->url.url()->toLocalFile().toStdString(), n)) {
        self->withTestState([](ContinuousTestState& s) { ++s.problemCount; });
    }
    co_await qtr::on(qtr::mainQueue());
    scheduleNextTestRecording(self, continueTesting);
}

void RendererForPreset::scheduleNextTestRecording(std::shared_ptr<RendererForPreset> self, bool continueTesting) {
    if (!continueTesting || !self->isContinuousTestMode().as<ContinuousTestMode::RecordContinously>()) return;
    qtr::spawn(qtr::mainQueue(), startTestRecordingIteration(std::move(self)));
}

// ---------------------------------------------------------------- named-clock test

qtr::Task<void> RendererForPreset::namedClockTestIteration(std::shared_ptr<RendererForPreset> self,
                                                           unsigned long intervalInMicroseconds) {
    // This iteration's number: the next one may already have counted itself by the time this
    // one has freed its clock.
    const int iteration = self->withTestState([](ContinuousTestState& s) { return ++s.iterationCount; });
    const auto devices = qtr::AudioDevice::inputDevices();
    if (devices.empty()) {
        printLine("Couldn't get an audio device! Aborting");
        co_return;
    }
    qtr::AudioDevicePtr device;
    unsigned long wait = 0;
    {
        std::lock_guard lock(randomMutex());
        device = devices[std::uniform_int_distribution<std::size_t>(0, devices.size() - 1)(randomEngine())];
        wait = std::uniform_int_distribution<unsigned long>(0, intervalInMicroseconds)(randomEngine());
    }
    std::shared_ptr<qtr::MediaClock> clock;
    try {
        clock = AudioDeviceClock::make(device->deviceID());
    } catch (const std::exception& e) {
        printLine(std::string("Failed to create a clock: ") + e.what());
        self->withTestState([](ContinuousTestState& s) { ++s.problemCount; });
    }
    if (clock) {
        co_await qtr::on(qtr::mainQueue());
        qtr::NamedClockHelpers::postNamedClockDestroyed(self->id(), continuousTestClock());
        qtr::NamedClock named("ContinuousTestModeClock", clock);
        setTestClock(named);
        qtr::NamedClockHelpers::postNamedClockCreated(self->id(), named);
    }
    if (wait > 0) co_await qtr::sleepFor(std::chrono::microseconds(wait));
    qtr::spawn(qtr::globalQueue(), [](std::shared_ptr<RendererForPreset> self, unsigned long us, int n) -> qtr::Task<void> {
        co_await freeContinuousTestClock(self, us);
        if (n % 100 == 0) printLine("Iteration: " + std::to_string(n));
    }(self, intervalInMicroseconds, iteration));
}

qtr::Task<void> RendererForPreset::freeContinuousTestClock(std::shared_ptr<RendererForPreset> self,
                                                           unsigned long intervalInMicroseconds) {
    co_await qtr::on(qtr::mainQueue());
    qtr::NamedClockHelpers::postNamedClockDestroyed(self->id(), continuousTestClock());
    setTestClock(std::nullopt);
    if (self->isContinuousTestMode().as<ContinuousTestMode::CreateAndFreeNamedClocks>())
        qtr::spawn(qtr::globalQueue(), namedClockTestIteration(self, intervalInMicroseconds));
}

}  // namespace dovovo
