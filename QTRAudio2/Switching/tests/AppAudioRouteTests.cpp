// The application-audio route on fakes: the daemon client against a scripted socket
// peer, the running-applications snapshot on a made-up process table, and the switcher,
// proxy and driver properties on the fake sound hardware.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "QTRAudio2/Switching/AppAudioSwitcher.h"
#include "QTRAudio2/Switching/AudioDaemonConnection.h"
#include "QTRAudio2/Switching/RunningApplications.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "platform/pulse/FakeAudioHal.h"

using namespace qtr;
using namespace std::chrono_literals;

namespace {

// A peer on a socket in a private temporary folder that answers as it is told.
class ScriptedDaemon {
public:
    enum class Mode { answer, refuse, hangUp, silent, echo };
    explicit ScriptedDaemon(Mode mode) : mode_(mode) {
        folder_ = std::filesystem::temp_directory_path() / ("qtr-daemon-test-" + std::to_string(::getpid()) + "-" +
                                                            std::to_string(counter()++));
        std::filesystem::create_directories(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        path_ = (folder_ / "daemon.sock").string();
        listener_ = daemonsocket::listenOn(path_, nullptr);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedDaemon() {
        quit_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        std::filesystem::remove_all(folder_);
    }
    const std::string& path() const { return path_; }
    int accepted() const { return accepted_.load(); }
    int requests() const { return requests_.load(); }

    AudioDaemonWrapper::Config config() const {
        AudioDaemonWrapper::Config c;
        c.socketPath = path_;
        c.daemonPath = "";
        c.replyTimeout = 150ms;
        c.retryPause = 10ms;
        return c;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    void run() {
        std::vector<int> open;
        std::vector<std::thread> talkers;
        while (!quit_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) break;
            accepted_++;
            if (mode_ == Mode::hangUp) {
                ::close(fd);
                continue;
            }
            open.push_back(fd);
            talkers.emplace_back([this, fd] {
                for (;;) {
                    std::string why;
                    auto request = daemonsocket::receiveJson(fd, 2000, &why);
                    if (!request) {
                        if (why == "closed" || quit_) return;
                        continue;
                    }
                    requests_++;
                    if (mode_ == Mode::silent) continue;
                    if (mode_ == Mode::echo) daemonsocket::sendJson(fd, {{"ok", true}, {"n", request->value("n", -1)}});
                    else if (mode_ == Mode::refuse) daemonsocket::sendJson(fd, {{"ok", false}, {"error", "no thanks"}});
                    else daemonsocket::sendJson(fd, {{"ok", true}, {"version", 2.5}});
                }
            });
        }
        // Every talker stops reading before its descriptor is closed.
        for (int fd : open) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : talkers) t.join();
        for (int fd : open) ::close(fd);
    }

    Mode mode_;
    std::filesystem::path folder_;
    std::string path_;
    int listener_ = -1;
    std::atomic<bool> quit_{false};
    std::atomic<int> accepted_{0}, requests_{0};
    std::thread thread_;
};

bool hasCode(const QTRError& e, AudioDaemonWrapper::Errors code) {
    return e.domain == AudioDaemonWrapper::kErrorDomain && e.code == static_cast<long>(code);
}

}  // namespace

TEST(AudioDaemonWrapper, ReusesOneConnectionAndTheVersionReachesTheHandler) {
    ScriptedDaemon daemon(ScriptedDaemon::Mode::answer);
    AudioDaemonWrapper wrapper(daemon.config());
    QTRError error;
    ASSERT_TRUE(wrapper.call({{"op", "version"}}, &error));
    ASSERT_TRUE(wrapper.call({{"op", "unregister"}, {"pid", 1}}, &error));
    std::atomic<double> version{0};
    wrapper.versionFromHAL([&](double v, std::optional<QTRError> e) { version = e ? -1 : v; });
    wrapper.drain();
    EXPECT_EQ(version.load(), 2.5);
    EXPECT_EQ(wrapper.connectionsMade(), 1u);
    EXPECT_EQ(daemon.accepted(), 1);
    EXPECT_EQ(daemon.requests(), 3);
}

// Two callers on the one shared socket at once: each exchange is whole, so every caller reads
// the reply to its own request, never its neighbour's.
TEST(AudioDaemonWrapper, TwoCallersAtOnceEachGetTheirOwnReplies) {
    ScriptedDaemon daemon(ScriptedDaemon::Mode::echo);
    AudioDaemonWrapper wrapper(daemon.config());
    std::atomic<int> wrong{0}, failed{0};
    auto caller = [&](int first) {
        for (int n = first; n < first + 200; ++n) {
            QTRError error;
            auto reply = wrapper.call({{"op", "version"}, {"n", n}}, &error);
            if (!reply) ++failed;
            else if (reply->value("n", -1) != n) ++wrong;
        }
    };
    std::thread a(caller, 0), b(caller, 1000);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0) << "replies read by the other caller";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrapper.connectionsMade(), 1u) << "one connection, shared";
}

TEST(AudioDaemonWrapper, FailuresAndRefusals) {
    struct Case {
        const char* what;
        std::optional<ScriptedDaemon::Mode> mode;  // none: nobody listens
        bool otherUser;
        AudioDaemonWrapper::Errors expected;
        std::uint64_t attempts;
    };
    using M = ScriptedDaemon::Mode;
    using E = AudioDaemonWrapper::Errors;
    for (const Case& c : {Case{"no daemon at all", std::nullopt, false, E::noDaemonConnection, 1},
                          Case{"three broken attempts", M::hangUp, false, E::couldNotMakeMethodCall, 3},
                          Case{"a daemon that never answers", M::silent, false, E::couldNotMakeMethodCall, 3},
                          Case{"a daemon of another user", M::answer, true, E::noDaemonConnection, 1},
                          Case{"a daemon that says no", M::refuse, false, E::callFailedOrConnectionLost, 1}}) {
        SCOPED_TRACE(c.what);
        ScriptedDaemon daemon(c.mode.value_or(M::answer));
        auto config = daemon.config();
        if (!c.mode) config.socketPath += ".nobody";
        if (c.otherUser) config.acceptPeerUid = [](uid_t) { return false; };
        AudioDaemonWrapper wrapper(config);
        std::atomic<int> calls{0};
        std::optional<QTRError> heard;
        wrapper.unregisterFromAudioDaemon([&](bool ok, std::optional<QTRError> e) {
            calls++;
            if (!ok) heard = e;
        });
        const auto started = std::chrono::steady_clock::now();
        wrapper.drain();
        EXPECT_EQ(calls.load(), 1);
        ASSERT_TRUE(heard);
        EXPECT_TRUE(hasCode(*heard, c.expected)) << heard->localizedDescription();
        EXPECT_EQ(wrapper.attemptsMade(), c.attempts);
        if (!c.mode) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
        }
        if (c.otherUser) {
            EXPECT_EQ(daemon.requests(), 0) << "nothing is said to a daemon of another user";
        }
    }
}

TEST(AudioDaemonWrapper, RegistrationNeedsADeviceWithAUID) {
    ScriptedDaemon daemon(ScriptedDaemon::Mode::answer);
    AudioDaemonWrapper wrapper(daemon.config());
    try {
        wrapper.registerWithAudioDaemon(nullptr, {});
        FAIL() << "registered without a device";
    } catch (const AudioDaemonWrapper::Failure& f) {
        EXPECT_EQ(f.error, AudioDaemonWrapper::Errors::noUIDOnDevice);
    }
    wrapper.drain();
    EXPECT_EQ(daemon.accepted(), 0);
}

// ---- running applications ----

namespace {

std::vector<ProcessEntry> table(std::vector<std::tuple<int, int, std::string, std::string>> rows) {
    std::vector<ProcessEntry> out;
    for (auto& [pid, ppid, name, bid] : rows) {
        ProcessEntry e;
        e.pid = pid;
        e.ppid = ppid;
        if (!name.empty()) e.pname = name;
        if (!bid.empty()) e.bid = bid;
        out.push_back(e);
    }
    return out;
}

}  // namespace

TEST(RunningApplications, ChildMapDrivesTheSnapshotAndTheFanOut) {
    auto processes = table({{1, 0, "init", ""}, {10, 1, "browser", "org.web"}, {11, 10, "renderer", ""},
                            {12, 10, "renderer", ""}, {13, 11, "gpu (x)", ""}, {20, 1, "agent", "org.agent"}});
    std::vector<WorkspaceApplication> windows{{10, "Browser", "org.web", true}, {20, "Agent", "org.agent", false}};
    RunningApplications apps(std::nullopt, [&] { return windows; }, [&] { return processes; });
    int sent = 0;
    auto sub = apps.runningAppsStream().sink([&](const std::vector<AnApplication>&) { sent++; });
    const int initial = sent;
    apps.updateRunningApplications();
    EXPECT_EQ(sent, initial + 1);
    ASSERT_EQ(apps.runningApplications().size(), 1u) << "the agent has no place among the applications";
    EXPECT_EQ(apps.runningApplications().at(10).childPIDs, (std::vector<std::int32_t>{11, 12}));
    EXPECT_EQ(apps.runningApplicationsByBundleID().at("org.agent").size(), 1u);
    EXPECT_EQ(apps.processAndDescendants(10), (std::vector<std::int32_t>{10, 11, 12, 13}));
    EXPECT_EQ(describe(apps.runningApplications().at(10)), "App(pid: 10, name: Browser, bundle: org.web");

    // Same processes, a name changed: nothing is sent and the snapshot stays.
    windows[0].localizedName = "Renamed";
    apps.updateRunningApplications();
    EXPECT_EQ(sent, initial + 1);
    EXPECT_EQ(apps.runningApplications().at(10).name, "Browser");
    // A process ends: a new snapshot.
    processes.pop_back();
    apps.updateRunningApplications();
    EXPECT_EQ(sent, initial + 2);

    // Fan-out: a process carrying the needle as bundle id and as name comes twice, the
    // given state last; a needle nothing matches gives the state alone.
    processes.push_back(table({{30, 1, "org.web", "org.web"}})[0]);
    apps.updateRunningApplications();
    auto state = std::make_shared<ApplicationAudioState>();
    auto fanned = apps.includingProcOrBundle(state, "org.web");
    ASSERT_EQ(fanned.size(), 4u);  // 10 and 30 by bundle id, 30 by name, then the state
    EXPECT_EQ(fanned[0]->pid(), 10);
    EXPECT_EQ(fanned[1]->pid(), 30);
    EXPECT_EQ(fanned[2]->pid(), 30);
    EXPECT_EQ(fanned[1]->bundleID(), "org.web");
    EXPECT_TRUE(fanned[0]->isRunning());
    EXPECT_EQ(fanned.back(), state);
    EXPECT_EQ(apps.includingProcOrBundle(state, "nothing").size(), 1u);

    // A table that cannot be read leaves the snapshot as it was.
    processes.clear();
    apps.updateRunningApplications();
    EXPECT_EQ(apps.runningApplications().size(), 1u);
}

// ---- switcher, proxy, driver properties ----

namespace {

class FakeOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        hal = std::make_shared<platform::FakeAudioHal>();
        realID = hal->addDevice(platform::FakeAudioHal::makeDevice("real", "Real", 0, 2));
        otherID = hal->addDevice(platform::FakeAudioHal::makeDevice("other", "Other", 0, 2));
        captureID = hal->addDevice(platform::FakeAudioHal::makeDevice("QTRAudioCapture:3", "Capture", 0, 2));
        hal->makeDefault(false, false, realID);
        qtr::testing::resetAudioDevices(hal);
        main = std::make_shared<TestMainQueue>();
        setMainQueue(main);
    }
    void TearDown() override {
        main->runUntilIdle();
        setMainQueue(nullptr);
        qtr::testing::resetAudioDevices(nullptr);
    }
    std::string defaultUID() {
        auto d = AudioDevice::defaultOutputDevice();
        return d ? d->deviceUID() : "";
    }
    std::shared_ptr<platform::FakeAudioHal> hal;
    AudioObjectID realID = 0, otherID = 0, captureID = 0;
    std::shared_ptr<TestMainQueue> main;
};

}  // namespace

TEST_F(FakeOutputs, SwitchesOnceAndComesBack) {
    AppAudioSwitcher switcher;
    switcher.setDefaultChangeWait(200ms);
    int moves = 0;
    switcher.setStreamMover([&](const AudioDevicePtr& from, const AudioDevicePtr& to) {
        moves++;
        EXPECT_NE(from->deviceUID(), to->deviceUID());
    });
    switcher.switchOutputToCaptureDevice();
    EXPECT_TRUE(switcher.isSwitched());
    EXPECT_EQ(defaultUID(), "QTRAudioCapture:3");
    EXPECT_EQ(switcher.deviceToSwitchBackTo()->deviceUID(), "real");
    EXPECT_EQ(switcher.lastSelectedNonCaptureDriverOutputDevice()->deviceUID(), "real");
    switcher.switchOutputToCaptureDevice();  // already switched: nothing
    EXPECT_EQ(moves, 1);
    switcher.switchBackToPreviousDefaultDevice(false);
    EXPECT_FALSE(switcher.isSwitched());
    EXPECT_EQ(defaultUID(), "real");
    EXPECT_EQ(moves, 2);
}

TEST_F(FakeOutputs, SwitchingBackSucceedsOnlyWhenTheDefaultReallyChanged) {
    AppAudioSwitcher switcher;
    switcher.setDefaultChangeWait(100ms);
    switcher.switchOutputToCaptureDevice();
    // The device to go back to is gone: another real output takes its place.
    hal->removeDevice("real");
    switcher.switchBackToPreviousDefaultDevice(false);
    EXPECT_FALSE(switcher.isSwitched());
    EXPECT_EQ(defaultUID(), "other");

    // Nothing can be made the default: the switcher stays switched and says so.
    switcher.switchOutputToCaptureDevice();
    ASSERT_TRUE(switcher.isSwitched());
    hal->failCall("setDefaultDevice", -1);
    try {
        switcher.switchBackToPreviousDefaultDevice(false);
        FAIL() << "a switch back that did not happen was reported done";
    } catch (const AppAudioSwitcher::Error& e) {
        EXPECT_EQ(e.error, AppAudioSwitcher::Errors::couldNotRestoreOutputDevice);
    }
    EXPECT_TRUE(switcher.isSwitched());
    EXPECT_EQ(defaultUID(), "QTRAudioCapture:3");
}

TEST_F(FakeOutputs, WithoutCaptureDeviceNothingSwitchesAndPropertiesAreRefused) {
    hal->removeDevice("QTRAudioCapture:3");
    AppAudioSwitcher switcher;
    for (bool back : {false, true}) {
        try {
            back ? switcher.switchBackToPreviousDefaultDevice(false) : switcher.switchOutputToCaptureDevice();
            FAIL();
        } catch (const AppAudioSwitcher::Error& e) {
            EXPECT_EQ(e.error, AppAudioSwitcher::Errors::noInstalledCaptureDevice);
        }
    }
    ScriptedDaemon daemon(ScriptedDaemon::Mode::answer);
    AudioDaemonWrapper wrapper(daemon.config());
    CaptureDriverProperties properties(wrapper);
    EXPECT_FALSE(properties.setMicRouting(true));
    EXPECT_FALSE(properties.adjustMixWithNewMix(50));
    EXPECT_EQ(daemon.requests(), 0);
}

TEST_F(FakeOutputs, DriverPropertiesAnswerWhatTheDaemonDid) {
    ScriptedDaemon yes(ScriptedDaemon::Mode::answer), no(ScriptedDaemon::Mode::refuse);
    AudioDaemonWrapper agreeing(yes.config()), refusing(no.config());
    EXPECT_TRUE(CaptureDriverProperties(agreeing).setPreviewRoutedMic(true));
    EXPECT_TRUE(CaptureDriverProperties(agreeing).adjustMixWithNewMix(4294967295u));
    EXPECT_FALSE(CaptureDriverProperties(refusing).setMicRouting(true));
    EXPECT_FALSE(CaptureDriverProperties(refusing).adjustMixWithNewMix(0));
}

TEST_F(FakeOutputs, ProxyCopiesVolumeAndMuteOnlyWhenTheyDiffer) {
    auto real = AudioDevice::deviceForCoreAudioUID("real");
    auto capture = AudioDevice::deviceForCoreAudioUID("QTRAudioCapture:3");
    ASSERT_TRUE(real && capture);
    real->setOutputVolume(0.25f);
    real->setMuted(true);
    capture->setOutputVolume(1.0f);
    main->runUntilIdle();
    auto proxy = VolumeAndMuteProxy::make(real, capture);
    proxy->migrateRealDevicePropertiesToCaptureDevice();
    main->runUntilIdle();
    EXPECT_FLOAT_EQ(capture->outputVolume(), 0.25f);
    EXPECT_TRUE(capture->muted());

    // Equal now: a second copy writes nothing.
    const int writes = hal->callCount("setVolumeScalar") + hal->callCount("setMute");
    proxy->migrateRealDevicePropertiesToCaptureDevice();
    main->runUntilIdle();
    EXPECT_EQ(hal->callCount("setVolumeScalar") + hal->callCount("setMute"), writes);

    // A change reported by another device is not ours.
    real->setOutputVolume(0.5f);
    main->runUntilIdle();
    proxy->propertyChanged(AudioDevice::deviceForCoreAudioUID("other"), 0x766F6C6D);
    main->runUntilIdle();
    EXPECT_FLOAT_EQ(capture->outputVolume(), 0.25f);
    proxy->propertyChanged(real, 0x766F6C6D);
    main->runUntilIdle();
    EXPECT_FLOAT_EQ(capture->outputVolume(), 0.5f);
}
