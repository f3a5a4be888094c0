// The PulseAudio backend against a private daemon of each test (never the shared one of
// the test environment), started and stopped by its PID.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "QTRShared2/Runtime/tests/Eventually.h"
#include "platform/pulse/PulseAudioHal.h"

extern char** environ;

namespace qtr::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

class PrivatePulse {
public:
    PrivatePulse() {
        dir_ = fs::temp_directory_path() / ("qtr-pulse-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
        fs::create_directories(dir_ / "home/.config");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
    }
    ~PrivatePulse() {
        stop();
        fs::remove_all(dir_);
    }
    std::string server() const { return "unix:" + socket().string(); }
    fs::path socket() const { return dir_ / "run/pulse-native"; }
    bool start() {
        fs::remove(socket());
        pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--system=false", "--log-target=stderr", "--log-level=error", "-L",
                      "module-native-protocol-unix socket=" + socket().string() + " auth-anonymous=1", "-L",
                      "module-null-sink sink_name=hal_a rate=48000 channels=2 sink_properties=device.description=HalA"},
                     {"XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "HOME=" + (dir_ / "home").string(),
                      "XDG_CONFIG_HOME=" + (dir_ / "home/.config").string(), "PATH=" + std::string(getenv("PATH"))});
        return qtr::testing::eventually([&] { return fs::exists(socket()) && pactl({"info"}) == 0; }, 5000ms);
    }
    // A daemon that does not answer for a while (a busy machine): stopped, then let go on.
    void pause() {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    int pactl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"pactl", "--server=" + server()};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = spawn(argv, {"PATH=" + std::string(getenv("PATH")), "HOME=" + (dir_ / "home").string()});
        int status = -1;
        if (pid > 0) ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static inline int counter_ = 0;
    fs::path dir_;
    pid_t pid_ = -1;
};

// Records listener calls and waits for them.
struct Heard {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<AudioObjectID, uint32_t>> events;
    AudioHal::ListenerFn fn() {
        return [this](AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& changed) {
            std::lock_guard lock(mutex);
            for (auto& a : changed) events.emplace_back(object, a.mSelector);
            cv.notify_all();
        };
    }
    bool waitFor(AudioObjectID object, uint32_t selector, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] {
            for (auto& e : events)
                if (e.first == object && e.second == selector) return true;
            return false;
        });
    }
    // Index of the first such event, or -1.
    int indexOf(AudioObjectID object, uint32_t selector) {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].first == object && events[i].second == selector) return int(i);
        return -1;
    }
};

AudioObjectID idOf(AudioHal& hal, const std::string& uid) {
    AudioObjectID id = 0;
    hal.getDeviceForUID(uid, id);
    return id;
}

TEST(PulseAudioHal, NoServerFailsAtOnce) {
    auto start = std::chrono::steady_clock::now();
    PulseAudioHal::Options options;
    options.server = "unix:/nonexistent/qtr/pulse-native";
    auto hal = PulseAudioHal::create(options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(hal->isConnected());
    EXPECT_FALSE(hal->lastError().empty());
    std::vector<AudioObjectID> devices;
    EXPECT_EQ(hal->getDevices(devices), kAudioHardwareNotRunningError);
    EXPECT_EQ(hal->setDefaultDevice(false, false, 100), kAudioHardwareNotRunningError);
}

TEST(PulseAudioHal, MirrorsDevicesAndTurnsServerEventsIntoPropertyChanges) {
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.start());
    // The listeners' targets outlive the HAL, whose notifier thread may still deliver to them.
    Heard heard;
    Heard goneB;
    PulseAudioHal::Options options;
    options.server = pulse.server();
    auto hal = PulseAudioHal::create(options);
    ASSERT_TRUE(hal->isConnected()) << hal->lastError();

    AudioObjectID a = idOf(*hal, "hal_a");
    ASSERT_NE(a, 0u);
    std::string name;
    ASSERT_EQ(hal->getName(a, name), 0);
    EXPECT_EQ(name, "HalA");
    std::vector<AudioObjectID> streams;
    ASSERT_EQ(hal->getStreams(a, false, streams), 0);
    ASSERT_EQ(streams.size(), 1u);
    AudioStreamBasicDescription format;
    ASSERT_EQ(hal->getStreamVirtualFormat(streams[0], format), 0);
    EXPECT_EQ(format.channelsPerFrame, 2u);
    EXPECT_EQ(format.sampleRate, 48000);
    AudioObjectID monitor = idOf(*hal, "hal_a.monitor");
    EXPECT_NE(monitor, 0u) << "monitors are found by UID";
    std::vector<AudioObjectID> listed;
    hal->getDevices(listed);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), monitor), 0) << "but not listed";
    EXPECT_EQ(hal->getName(0, name), kAudioHardwareBadObjectError);

    AudioHal::ListenerToken t1, t2;
    hal->addPropertyListener(kAudioObjectSystemObject,
                             {kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                              kAudioObjectPropertyElementWildcard},
                             heard.fn(), t1);
    hal->addPropertyListener(a, {kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                                 kAudioObjectPropertyElementWildcard},
                             heard.fn(), t2);

    // A volume change made here comes back as 'volm' and shows in the mirror.
    ASSERT_EQ(hal->setVolumeScalar(a, kAudioObjectPropertyScopeOutput, 0, 0.5f), 0);
    ASSERT_TRUE(heard.waitFor(a, kAudioDevicePropertyVolumeScalar));
    float volume = 0;
    hal->getVolumeScalar(a, kAudioObjectPropertyScopeOutput, 0, volume);
    EXPECT_NEAR(volume, 0.5f, 0.01f);
    ASSERT_EQ(hal->setMute(a, kAudioObjectPropertyScopeOutput, 0, true), 0);
    ASSERT_TRUE(heard.waitFor(a, kAudioDevicePropertyMute));

    // A sink that comes, goes and comes back has a new ID each time.
    ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=hal_b"}), 0);
    ASSERT_TRUE(heard.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices));
    AudioObjectID b1 = idOf(*hal, "hal_b");
    ASSERT_NE(b1, 0u);
    AudioHal::ListenerToken t3;
    hal->addPropertyListener(b1, {kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeWildcard,
                                  kAudioObjectPropertyElementWildcard},
                             goneB.fn(), t3);
    ASSERT_EQ(pulse.pactl({"unload-module", "module-null-sink"}), 0);  // unloads every null sink module
    ASSERT_TRUE(goneB.waitFor(b1, kAudioDevicePropertyDeviceIsAlive));
    bool alive = true;
    hal->getIsAlive(b1, alive);
    EXPECT_FALSE(alive);
    ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=hal_b"}), 0);
    EXPECT_TRUE(qtr::testing::eventually([&] { return idOf(*hal, "hal_b") != 0; }, 5000ms));
    AudioObjectID b2 = idOf(*hal, "hal_b");
    EXPECT_NE(b2, 0u);
    EXPECT_NE(b2, b1);

    // The default follows the server; 'dOut' announces it.
    ASSERT_EQ(hal->setDefaultDevice(false, false, b2), 0);
    ASSERT_TRUE(heard.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice));
    AudioObjectID current = 0;
    qtr::testing::eventually([&] {
        hal->getDefaultDevice(false, false, current);
        return current == b2;
    }, 5000ms);
    EXPECT_EQ(current, b2);
    double rate = 0;
    ASSERT_EQ(hal->getNominalSampleRate(b2, rate), 0);
    EXPECT_EQ(hal->setNominalSampleRate(b2, rate), 0) << "the current rate is accepted";
    EXPECT_EQ(hal->setNominalSampleRate(b2, rate + 1), kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(hal->removePropertyListener(t3), 0);
    EXPECT_EQ(hal->removePropertyListener(t3), kAudioHardwareIllegalOperationError);
}

// What a source hands its recorders at once: nothing fixed for one that follows what they
// ask for (a sink's monitor), its own latency for one of fixed latency (a generated source
// delivers 2 s at a time), known before anything records from it; the safety offset stays.
TEST(PulseAudioHal, ASourceOfFixedLatencyDeliversBlocksOfThatLatency) {
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.start());
    ASSERT_EQ(pulse.pactl({"load-module", "module-sine-source", "source_name=hal_sine", "rate=48000"}), 0);
    PulseAudioHal::Options options;
    options.server = pulse.server();
    auto hal = PulseAudioHal::create(options);
    ASSERT_TRUE(hal->isConnected()) << hal->lastError();
    EXPECT_TRUE(qtr::testing::eventually([&] { return idOf(*hal, "hal_sine") != 0; }, 5000ms));
    struct Case {
        const char* uid;
        bool isInput;
        uint32_t delivery;
        uint32_t safety;
    };
    for (const Case& c : {Case{"hal_a.monitor", true, 0, 2400}, Case{"hal_sine", true, 96000, 2400},
                          Case{"hal_a", false, 0, 0}}) {
        SCOPED_TRACE(c.uid);
        const AudioObjectID id = idOf(*hal, c.uid);
        bool running = true;
        ASSERT_EQ(hal->getIsRunning(id, running), 0);
        EXPECT_FALSE(running);
        uint32_t frames = 1;
        ASSERT_EQ(hal->getInputDeliveryFrames(id, frames), 0);
        EXPECT_EQ(frames, c.delivery);
        ASSERT_EQ(hal->getSafetyOffset(id, c.isInput, frames), 0);
        EXPECT_EQ(frames, c.safety);
    }
}

// A server that answers only after create() stopped waiting: its first device list and
// defaults are announced (callers so far were told the server is not running), and it is
// no restart.
TEST(PulseAudioHal, AFirstLoadAfterTheStartUpWaitIsAnnounced) {
    enum class Late { paused, notYetStarted };
    for (const Late late : {Late::paused, Late::notYetStarted}) {
        SCOPED_TRACE(late == Late::paused ? "a paused server" : "a server not started yet");
        PrivatePulse pulse;
        if (late == Late::paused) {
            ASSERT_TRUE(pulse.start());
            pulse.pause();
        }
        Heard heard;  // outlives the HAL, whose notifier thread may still deliver to it
        PulseAudioHal::Options options;
        options.server = pulse.server();
        options.connectTimeout = 300ms;
        options.reconnectInterval = 100ms;
        auto hal = PulseAudioHal::create(options);
        ASSERT_FALSE(hal->isConnected());
        std::vector<AudioObjectID> devices;
        EXPECT_EQ(hal->getDevices(devices), kAudioHardwareNotRunningError);
        AudioHal::ListenerToken token;
        hal->addPropertyListener(kAudioObjectSystemObject,
                                 {kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                                  kAudioObjectPropertyElementWildcard},
                                 heard.fn(), token);

        if (late == Late::paused) pulse.resume();
        else ASSERT_TRUE(pulse.start());
        ASSERT_TRUE(heard.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, 10s))
            << "the first device list is not announced";
        EXPECT_TRUE(heard.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, 5s));
        EXPECT_TRUE(heard.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, 5s));
        EXPECT_EQ(heard.indexOf(kAudioObjectSystemObject, kAudioHardwarePropertyServiceRestarted), -1);
        ASSERT_TRUE(hal->isConnected());
        EXPECT_NE(idOf(*hal, "hal_a"), 0u);
        ASSERT_EQ(hal->getDevices(devices), 0);
        EXPECT_FALSE(devices.empty());
        hal->removePropertyListener(token);
    }
}

TEST(PulseAudioHal, ServerDeathFailsCallsAndTheReturnIsARestart) {
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.start());
    Heard heard;  // outlives the HAL, whose notifier thread may still deliver to it
    PulseAudioHal::Options options;
    options.server = pulse.server();
    options.reconnectInterval = 200ms;
    auto hal = PulseAudioHal::create(options);
    ASSERT_TRUE(hal->isConnected());
    AudioObjectID before = idOf(*hal, "hal_a");
    AudioHal::ListenerToken t1, t2;
    hal->addPropertyListener(kAudioObjectSystemObject,
                             {kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                              kAudioObjectPropertyElementWildcard},
                             heard.fn(), t1);
    hal->addPropertyListener(before, {kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeWildcard,
                                      kAudioObjectPropertyElementWildcard},
                             heard.fn(), t2);

    pulse.stop();
    ASSERT_TRUE(heard.waitFor(before, kAudioDevicePropertyDeviceIsAlive));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hal->setVolumeScalar(before, kAudioObjectPropertyScopeOutput, 0, 0.3f), kAudioHardwareNotRunningError);
    std::vector<AudioObjectID> devices;
    EXPECT_EQ(hal->getDevices(devices), kAudioHardwareNotRunningError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "no call waits for a dead server";

    ASSERT_TRUE(pulse.start());
    ASSERT_TRUE(heard.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyServiceRestarted, 10s));
    ASSERT_TRUE(hal->isConnected());
    const int restarted = heard.indexOf(kAudioObjectSystemObject, kAudioHardwarePropertyServiceRestarted);
    {
        std::unique_lock lock(heard.mutex);
        const bool listAfter = heard.cv.wait_for(lock, 5s, [&] {
            for (size_t i = size_t(restarted) + 1; i < heard.events.size(); ++i)
                if (heard.events[i].second == kAudioHardwarePropertyDevices) return true;
            return false;
        });
        EXPECT_TRUE(listAfter) << "the device list is announced after the restart";
    }
    AudioObjectID after = idOf(*hal, "hal_a");
    EXPECT_NE(after, 0u);
    EXPECT_NE(after, before);
}

}  // namespace
}  // namespace qtr::platform
