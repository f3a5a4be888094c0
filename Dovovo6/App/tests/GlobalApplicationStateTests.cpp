// The application state's active and hidden flags on a desktop of its own: a private X
// server with a window manager, so that minimising and activating act as they do for a user.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QtrTestPaths.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& args, int displayFd = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        if (displayFd >= 0) dup2(displayFd, 9);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// An X server with openbox, reached through DISPLAY for this process and its children.
struct PrivateDesktop {
    pid_t server = 0;
    pid_t windowManager = 0;
    std::vector<pid_t> others;
    ~PrivateDesktop() {
        for (pid_t p : others) stop(p);
        stop(windowManager);
        stop(server);
    }
    static void stop(pid_t& pid) {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }
    // A server that cannot start (another one took the display number it picked, while many
    // tests start servers at once) is tried again.
    bool start() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce()) return true;
            stop(windowManager);
            stop(server);
        }
        return false;
    }
    bool startOnce() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        server = spawn({"Xvfb", "-displayfd", "9", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, fds[1]);
        close(fds[1]);
        std::string number;
        char c = 0;
        for (;;) {
            const ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        const std::string display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        windowManager = spawn({"openbox", "--sm-disable"});
        // The window manager announces itself only by its check on the root.
        if (!qtr::testing::eventually(
                [] { return std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window") == 0; },
                10s))
            return false;
        // It sets the check before it manages windows, and tells no one when it does.
        std::this_thread::sleep_for(500ms);
        return true;
    }
};

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return qtr::uitest::waitUntil(done, timeout);
}

int run(const std::string& command) { return std::system(command.c_str()); }

// Runs the current test alone in a fresh process of this binary; true when that process
// passed. The child's output goes where this process's goes.
bool passesInAProcessOfItsOwn(const char* marker) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.push_back(std::string(marker) + "=1");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::vector<char*> argv{self.data(), const_cast<char*>(filter.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(GlobalApplicationStateOnADesktop, MinimisingHidesActivatingAnotherProgramDeactivates) {
    // This test makes an application object of its own on a private display, which a process
    // can do once and which the binary's other tests (one shared application on the offscreen
    // platform) must not see: it runs in a process of its own.
    constexpr const char* kOwnProcess = "DOVOVO6_TEST_OWN_DESKTOP_PROCESS";
    if (!std::getenv(kOwnProcess)) {
        EXPECT_TRUE(passesInAProcessOfItsOwn(kOwnProcess)) << "the test's own process failed (its output is above)";
        return;
    }
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.start()) << "no private X server with a window manager";
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "global-state-test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    GlobalApplicationState state;
    std::vector<bool> hiddenSeen;
    auto sub = state.isHidden.publisher().sink([&](const bool& h) { hiddenSeen.push_back(h); });

    QWidget window;
    window.setWindowTitle("global-state-probe");
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const std::string id = std::to_string(window.winId());
    run("xdotool windowactivate --sync " + id + " 2>/dev/null");
    ASSERT_TRUE(pumpUntil([&] { return state.isActiveApplication.value() && !state.isHidden.value(); }));

    run("xdotool windowminimize --sync " + id);
    ASSERT_TRUE(pumpUntil([&] { return state.isHidden.value(); })) << "minimised: no window exposed";

    run("xdotool windowactivate --sync " + id + " 2>/dev/null");
    ASSERT_TRUE(pumpUntil([&] { return !state.isHidden.value() && state.isActiveApplication.value(); }));

    // Another program's window takes the focus: we are still shown, but not active.
    const std::string other = std::string(QTR_BINARY_DIR) + "/tools/x11-test-window";
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    pid_t otherPid = fork();
    if (otherPid == 0) {
        dup2(hold[0], 0);
        close(hold[1]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        execl(other.c_str(), other.c_str(), "--color", "00ff00", "--title", "other-program", "--geometry",
              "300x200+500+300", nullptr);
        _exit(127);
    }
    close(hold[0]);
    desktop.others.push_back(otherPid);
    ASSERT_EQ(run("timeout 10 xdotool search --sync --name '^other-program$' >/dev/null"), 0);
    run("xdotool search --name '^other-program$' windowactivate --sync 2>/dev/null");
    ASSERT_TRUE(pumpUntil([&] { return !state.isActiveApplication.value(); }));
    EXPECT_FALSE(state.isHidden.value()) << "covered or not, our window is still on screen";

    run("xdotool windowactivate --sync " + id + " 2>/dev/null");
    ASSERT_TRUE(pumpUntil([&] { return state.isActiveApplication.value(); }));
    close(hold[1]);

    // A listener that starts late hears the current value again.
    const auto heard = hiddenSeen.size();
    state.republishHidden();
    ASSERT_EQ(hiddenSeen.size(), heard + 1);
    EXPECT_FALSE(hiddenSeen.back());
}

// A conductor whose preview takes a while to start, and which notes how many previews were
// starting at the same moment.
class SlowConductor final : public Audio2Conductor {
public:
    explicit SlowConductor(std::shared_ptr<std::atomic<int>> starting, std::shared_ptr<std::atomic<int>> most)
        : starting_(std::move(starting)), most_(std::move(most)) {}
    qtr::Task<bool> hasAudioInput(PresetLayer) override { co_return false; }
    qtr::Task<void> addLayerAudio(PresetLayer) override { co_return; }
    qtr::Task<void> removeLayerAudio(PresetLayer) override { co_return; }
    qtr::Task<void> setVolumeAndMonitoring(PresetLayer) override { co_return; }
    qtr::Task<void> requestAudioConfigurationUpdate(std::string) override { co_return; }
    qtr::Task<void> setRateOfLayerAudio(QUuid, double) override { co_return; }
    qtr::Task<void> startAudioPreview() override {
        const int now = ++*starting_;
        int seen = most_->load();
        while (now > seen && !most_->compare_exchange_weak(seen, now)) {
        }
        co_await qtr::on(qtr::globalQueue());
        // A start that takes a while, so that a second one asked meanwhile would overlap it.
        std::this_thread::sleep_for(30ms);
        --*starting_;
    }
    void stopAudioPreview() override {}

private:
    std::shared_ptr<std::atomic<int>> starting_, most_;
};

TEST(GlobalAudioState, RebuildsAskedForTogetherRunOneAfterAnother) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    auto starting = std::make_shared<std::atomic<int>>(0), most = std::make_shared<std::atomic<int>>(0);
    auto audio = GlobalAudioState::create([&] { return std::make_shared<SlowConductor>(starting, most); });
    for (int i = 0; i < 3; ++i) qtr::spawn(qtr::mainQueue(), audio->reconstructAudioCoordinator());
    EXPECT_TRUE(main->runUntil([&] { return audio->conductorsMade() == 4 && !audio->isRebuilding(); }, 10s));
    EXPECT_EQ(most->load(), 1) << "never two rebuilds at once";
    EXPECT_EQ(audio->conductorsMade(), 4) << "each request rebuilds once";
    audio.reset();
    main->runUntilIdle();
    qtr::setMainQueue(nullptr);
}

}  // namespace
}  // namespace dovovo
