#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pulse/tests/ListedStreams.h"
#include "platform/pulse/tests/PrivateNullSink.h"
#include "platform/screencapture/ApplicationAudio.h"
#include "platform/screencapture/TonePlayer.h"
#include "platform/screencapture/tests/Retry.h"

extern char** environ;

using namespace qtr::platform;
using namespace std::chrono_literals;

namespace {

// A family tree: 10 -> 11 -> 12, 20 -> 21, 1 is the root.
std::int32_t parentInTree(std::int32_t pid) {
    static const std::map<std::int32_t, std::int32_t> parents{{10, 1}, {11, 10}, {12, 11}, {20, 1}, {21, 20}};
    auto it = parents.find(pid);
    return it == parents.end() ? 0 : it->second;
}

TEST(ApplicationAudioSelection, ProcessesTheirChildrenAndExclusions) {
    struct Case {
        const char* what;
        ApplicationAudioSelection selection;
        std::int32_t pid;
        bool included;
    };
    const Case cases[] = {
        {"selected process", ApplicationAudioSelection::processes({10}, {}), 10, true},
        {"grandchild of a selected process", ApplicationAudioSelection::processes({10}, {}), 12, true},
        {"parent of a selected process", ApplicationAudioSelection::processes({11}, {}), 10, false},
        {"unrelated process", ApplicationAudioSelection::processes({10}, {}), 21, false},
        {"selected but excluded", ApplicationAudioSelection::processes({10}, {10}), 10, false},
        {"child of an excluded process", ApplicationAudioSelection::processes({10}, {11}), 12, false},
        {"selected child of an excluded process", ApplicationAudioSelection::processes({11}, {10}), 12, true},
        {"everything but another", ApplicationAudioSelection::everythingBut({20}), 12, true},
        {"everything but its ancestor", ApplicationAudioSelection::everythingBut({20}), 21, false},
        {"unknown process, everything", ApplicationAudioSelection::everythingBut({20}), 0, true},
        {"unknown process, some", ApplicationAudioSelection::processes({10}, {}), 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(selectionIncludes(c.selection, c.pid, parentInTree), c.included) << c.what;
}

TEST(ApplicationAudioSelection, ParentOfThisProcessIsReadFromProc) {
    EXPECT_EQ(parentProcessID(static_cast<std::int32_t>(getpid())), static_cast<std::int32_t>(getppid()));
    EXPECT_EQ(parentProcessID(-1), 0);
    EXPECT_TRUE(selectionIncludes(ApplicationAudioSelection::processes({static_cast<std::int32_t>(getppid())}, {}),
                                  static_cast<std::int32_t>(getpid())));
}

TEST(MonitorMixer, SumsStreamsOnceEachHasTheFramesAndClips) {
    MonitorMixer mixer(2, 100);
    mixer.addStream(1);
    mixer.addStream(2);
    const float a[] = {0.25f, -0.5f, 0.75f, 0.75f};
    const float b[] = {0.25f, -0.75f};
    mixer.push(1, a, 2);
    mixer.push(2, b, 1);
    EXPECT_EQ(mixer.pull(), (std::vector<float>{0.5f, -1.0f}));  // -1.25 clipped
    EXPECT_TRUE(mixer.pull().empty());                            // stream 2 has no second frame yet
    mixer.push(2, nullptr, 1);                                    // a hole: silence
    EXPECT_EQ(mixer.pull(), (std::vector<float>{0.75f, 0.75f}));
    mixer.push(7, a, 2);  // unknown stream: ignored
    EXPECT_TRUE(mixer.pull().empty());
}

TEST(MonitorMixer, AStalledStreamIsFilledWithSilenceAndARemovedOneNoLongerWaitedFor) {
    MonitorMixer mixer(1, 4);
    mixer.addStream(1);
    mixer.addStream(2);
    const float ones[] = {1, 1, 1, 1, 1, 1};
    mixer.push(1, ones, 6);
    // Stream 2 lags 6 frames; only the 2 beyond the allowed lag of 4 are handed out.
    EXPECT_EQ(mixer.pull(), (std::vector<float>{1, 1}));
    mixer.removeStream(2);
    EXPECT_EQ(mixer.pull(), (std::vector<float>{1, 1, 1, 1}));
}

// A process playing a sine of `hz` through its own sound-server stream (a shell whose
// child plays: the shell's id names the player's parent).
class Player {
public:
    explicit Player(int hz) {
        const std::string command = "sox -q -n -t raw -r 48000 -c 2 -e float -b 32 - synth 60 sine " +
                                    std::to_string(hz) + " | pacat --format=float32le --rate=48000 --channels=2";
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawnp(&pid_, "sh", nullptr, &attr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
        posix_spawnattr_destroy(&attr);
    }
    ~Player() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::int32_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};

struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> left;  // the left channel of everything received
    void attach(ApplicationAudioCapture& capture) {
        capture.setSampleHandler([this](const AudioSampleBuffer& b) {
            ASSERT_EQ(b.channels(), 2);
            ASSERT_EQ(b.sampleRate(), 48000);
            std::lock_guard lock(mutex);
            left.insert(left.end(), b.channelData(0), b.channelData(0) + b.frameCount());
            changed.notify_all();
        });
    }
    // Waits until `frames` frames have arrived after the current ones; returns their peak.
    std::optional<float> peakOfNext(std::size_t frames, std::chrono::milliseconds timeout = 20000ms) {
        std::unique_lock lock(mutex);
        const std::size_t from = left.size();
        if (!changed.wait_for(lock, timeout, [&] { return left.size() >= from + frames; })) return std::nullopt;
        float peak = 0;
        for (std::size_t i = from; i < from + frames; ++i) peak = std::max(peak, std::fabs(left[i]));
        return peak;
    }
};

bool soundServerPresent() { return std::getenv("PULSE_SERVER") != nullptr; }

// Polls a server-side state, which the sound server announces to no one here.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = 20000ms) {
    return qtr::testing::retryEvery(20ms, static_cast<int>(timeout / 20ms) + 1, pred);
}

TEST(ApplicationAudioCapture, HearsTheChosenProcessAndItsChildrenOnly) {
    if (!soundServerPresent()) GTEST_SKIP() << "no sound server";
    Player player(1000);
    ASSERT_GT(player.pid(), 0);
    Heard heard;  // outlives the capture, whose thread writes into it
    ApplicationAudioCapture capture;
    heard.attach(capture);
    // Someone else's sound: nothing is monitored, nothing arrives.
    // (The players are this test's children: the test process is not excluded here.)
    capture.start(ApplicationAudioSelection::processes({player.pid() + 100000}, {}));
    ASSERT_TRUE(capture.isRunning());
    EXPECT_TRUE(capture.monitoredStreams().empty());
    // The player (its pacat is the shell's child) is taken while running, without a restart.
    capture.setSelection(ApplicationAudioSelection::processes({player.pid()}, {}));
    ASSERT_TRUE(waitUntil([&] { return capture.monitoredStreams().size() == 1; }));
    auto peak = heard.peakOfNext(48000);
    ASSERT_TRUE(peak.has_value());
    EXPECT_GT(*peak, 0.5f);  // sox's full-scale sine, as the server mixes it (16-bit sink)
    // Excluding the player's shell excludes its child too. (Only this test's own processes
    // are chosen: other tests may be playing on the same server meanwhile.)
    capture.setSelection(ApplicationAudioSelection::processes({static_cast<std::int32_t>(getpid())}, {player.pid()}));
    EXPECT_TRUE(waitUntil([&] { return capture.monitoredStreams().empty(); }));
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
}

// A volume control lists the capture of an application's sound under the recorder's name,
// by the application it hears.
TEST(ApplicationAudioCapture, ItsStreamsAreListedUnderTheRecorderByTheApplicationTheyHear) {
    if (!soundServerPresent()) GTEST_SKIP() << "no sound server";
    Player player(700);
    ASSERT_GT(player.pid(), 0);
    Heard heard;
    ApplicationAudioCapture capture;
    heard.attach(capture);
    capture.start(ApplicationAudioSelection::processes({player.pid()}, {}));
    ASSERT_TRUE(waitUntil([&] { return capture.monitoredStreams().size() == 1; }));
    std::vector<qtr::testing::ListedStream> listed;
    ASSERT_TRUE(waitUntil([&] { return !(listed = qtr::testing::listedStreams("source-outputs", getpid())).empty(); }));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].application, "Dovovo6");
    EXPECT_EQ(listed[0].media, "Sound of pacat");  // the player's own name for itself
    capture.stop();
}

TEST(ApplicationAudioCapture, FollowsAPlayerThatStartsAndEndsWhileCapturing) {
    if (!soundServerPresent()) GTEST_SKIP() << "no sound server";
    Heard heard;  // outlives the capture, whose thread writes into it
    ApplicationAudioCapture capture;
    heard.attach(capture);
    // This test's own processes and their children: other tests may be playing on the same
    // server meanwhile, and their sound must not count here.
    capture.start(ApplicationAudioSelection::processes({static_cast<std::int32_t>(getpid())}, {}));
    {
        Player player(440);
        ASSERT_TRUE(waitUntil([&] { return !capture.monitoredStreams().empty(); }));
        auto peak = heard.peakOfNext(24000);
        ASSERT_TRUE(peak.has_value());
        EXPECT_GT(*peak, 0.5f);
    }
    EXPECT_TRUE(waitUntil([&] { return capture.monitoredStreams().empty(); }));
    EXPECT_TRUE(capture.isRunning());
    capture.stop();  // before `heard`, which the capture thread writes to, goes away
}

// Beeps played at known host times are found in the capture at those times, whatever the
// sink's latency: a sink's monitor receives its sound when the sink mixes it, ahead of its
// playing by the sink's latency, and the capture times the frames when they are heard
// (timing them when they arrived put every beep that latency early: 8-10 ms here, where the
// capture's own 10 ms request bounds the sink's latency; now 4-6 ms late against the
// player's own account of its latency).
struct BeepTiming {
    std::int64_t latencyNs;   // asked by the player; the sink's latency follows
};

class ApplicationAudioTiming : public ::testing::TestWithParam<BeepTiming> {};

TEST_P(ApplicationAudioTiming, FramesAreTimedWhenTheyAreHeard) {
    if (!soundServerPresent()) GTEST_SKIP() << "no sound server";
    struct Timed {
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, std::vector<float>>> buffers;  // host ns, left channel
    } timed;
    ApplicationAudioCapture capture;
    capture.setSampleHandler([&timed](const AudioSampleBuffer& b) {
        std::lock_guard lock(timed.mutex);
        const auto t = b.presentationTime();
        timed.buffers.emplace_back(t.value * (1'000'000'000 / t.timescale),
                                   std::vector<float>(b.channelData(0), b.channelData(0) + b.frameCount()));
    });
    // A sink of its own: other tests' players would change its latency.
    qtr::testing::PrivateNullSink sink("timing", 2);
    ASSERT_TRUE(sink.ok()) << "could not make a null sink";

    capture.start(ApplicationAudioSelection::processes({static_cast<std::int32_t>(getpid())}, {}));
    constexpr std::int64_t kPeriod = 300'000'000, kLength = 60'000'000;
    constexpr int kBeeps = 8;
    // The server's latency reports settle in the first second of a stream.
    const std::int64_t onset = hostTimeNanoseconds() + 1'500'000'000;
    TonePlayer tone(1000, 0.5f, "Timed beeps");
    tone.setOnset(onset);
    tone.setPulses(kPeriod, kLength);
    tone.setLatency(GetParam().latencyNs);
    tone.setDevice(sink.name());
    tone.start();
    // The beeps play at set times of the real clock: until the last one has sounded.
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(onset + kBeeps * kPeriod + GetParam().latencyNs)));
    tone.stop();
    capture.stop();

    // Each beep's first loud sample, on the host clock, against the time it was played at.
    std::vector<double> errorsMs;
    {
        std::lock_guard lock(timed.mutex);
        bool quiet = false;  // a beep starts after silence only
        int silent = 0;
        for (const auto& [start, left] : timed.buffers) {
            for (std::size_t i = 0; i < left.size(); ++i) {
                if (std::fabs(left[i]) < 0.02f) {
                    quiet = quiet || ++silent > 480;
                    continue;
                }
                silent = 0;
                if (!quiet) continue;
                quiet = false;
                const double at = static_cast<double>(start) + static_cast<double>(i) * 1e9 / 48000;
                const double k = std::round((at - static_cast<double>(onset)) / kPeriod);
                errorsMs.push_back((at - static_cast<double>(onset) - k * kPeriod) / 1e6);
            }
        }
    }
    ASSERT_GE(errorsMs.size(), static_cast<std::size_t>(kBeeps - 1));
    std::string listed;
    for (double e : errorsMs) listed += std::to_string(e) + " ";
    // The median: a player starved on a busy machine shifts a beep or two. Frames timed when
    // they arrive put the beeps early by the sink's latency (-8 to -10 ms); a loaded machine
    // (the thread checker's build beside other tests) delivers them a few ms later than the
    // 4-6 ms of a quiet one, so lateness gets the wider side.
    auto sorted = errorsMs;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, -3.0) << "beeps heard before their play times (ms): " << listed;
    EXPECT_LT(median, 12.0) << "beeps heard long after their play times (ms): " << listed;
}

INSTANTIATE_TEST_SUITE_P(SinkLatencies, ApplicationAudioTiming,
                         ::testing::Values(BeepTiming{50'000'000}, BeepTiming{400'000'000}),
                         [](const auto& info) { return std::to_string(info.param.latencyNs / 1'000'000) + "ms"; });

TEST(ApplicationAudioCapture, NoSoundServerIsAnError) {
    ApplicationAudioCapture capture("unix:/nonexistent/pulse-socket");
    EXPECT_THROW(capture.start(ApplicationAudioSelection::everythingBut({})), std::runtime_error);
    EXPECT_FALSE(capture.isRunning());
}

}  // namespace
