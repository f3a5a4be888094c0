#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "QTRShared2/AskPermissions/AskPermission.h"
#include "QTRShared2/AskPermissions/AskPermissionModel.h"
#include "QTRShared2/AskPermissions/Trust.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "platform/permissions/PermissionProbes.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;

// A system whose answers the test sets, counting each probe.
class FakePermissionSystem final : public PermissionSystem {
public:
    std::atomic<int> camera{3}, microphone{3};
    std::atomic<bool> screen{true}, accessibility{true};
    std::atomic<int> screenProbes{0}, cameraProbes{0}, automationProbes{0};
    std::mutex mutex;
    std::vector<std::string> automationNames;
    std::optional<std::string> automationError;

    AskAuthorizationStatus captureDeviceStatus(bool video) override {
        if (video) ++cameraProbes;
        return {video ? camera.load() : microphone.load()};
    }
    bool screenProbe() override {
        ++screenProbes;
        return screen;
    }
    bool accessibilityTrusted(bool) override { return accessibility; }
    std::optional<std::string> automationProbe(const std::string& name) override {
        ++automationProbes;
        std::lock_guard lock(mutex);
        automationNames.push_back(name);
        return automationError;
    }
};

class Permissions : public ::testing::Test {
protected:
    void SetUp() override {
        PermissionSystem::setCurrent(fake);
        setMainQueue(main);
        Logging::setEnabled(true);
        Logging::shared().setLoggingEnabled("permissions", true);
        Logging::shared().setLoggingEnabled("general", true);
    }
    void TearDown() override {
        main->runUntilIdle();
        PermissionSystem::setCurrent(nullptr);
        setMainQueue(nullptr);
    }
    template <class F>
    void await(F start) {
        std::atomic<bool> done{false};
        start([&] { done = true; });
        ASSERT_TRUE(main->runUntil([&] { return done.load(); }, std::chrono::seconds(5)));
    }
    std::shared_ptr<FakePermissionSystem> fake = std::make_shared<FakePermissionSystem>();
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
};

TEST_F(Permissions, AreAllGrantedShortCircuits) {
    EXPECT_TRUE(AskPermission::areAllGranted({}));
    EXPECT_FALSE(AskPermission::areAllGranted({AskPermissionTarget::applescript}));
    EXPECT_EQ(fake->automationProbes, 0) << "automation is never probed through the facade";
    fake->microphone = 2;
    EXPECT_FALSE(AskPermission::areAllGranted(
        {AskPermissionTarget::camera, AskPermissionTarget::microphone, AskPermissionTarget::screen}));
    EXPECT_EQ(fake->screenProbes, 0);
    fake->microphone = 3;
    EXPECT_TRUE(AskPermission::areAllGranted({AskPermissionTarget::camera, AskPermissionTarget::screen}));
    EXPECT_EQ(fake->screenProbes, 2) << "creation and current status";
    fake->camera = 1;
    EXPECT_FALSE(AskPermission::areAllGranted({AskPermissionTarget::camera})) << "restricted is not granted";
}

TEST_F(Permissions, ProvidersReportPreviousAndNow) {
    fake->camera = 0;
    AVFoundationPermission camera(true);
    fake->camera = 1;
    auto result = camera.currentAuthorizationStatus();
    EXPECT_EQ(result.previous.rawValue, 0);
    EXPECT_EQ(result.granted.rawValue, 1);
    fake->screen = false;
    ScreenPermissions screen;
    fake->screen = true;
    EXPECT_EQ(screen.currentAuthorizationStatus().previous.rawValue, 2);
    EXPECT_EQ(screen.currentAuthorizationStatus().granted.rawValue, 3);
    fake->accessibility = false;
    EXPECT_EQ(AccessibilityPermissions().authorizationStatus(), AskPermissionResult::denied);
    EXPECT_FALSE(AccessibilityPermissions::isGranted());
}

TEST_F(Permissions, AutomationNeedsANameAndPassesItWhole) {
    auto log = testing::LogLines::attach(Shared2::permissions());
    AskPermission::shared().askUserForPermission(AskPermissionTarget::applescript);
    EXPECT_TRUE(log->contains("Error requesting permission: noTargetNameSpecified"));
    log->detach();
    auto result = AskPermission::shared().getCurrentPermission(AskPermissionTarget::applescript);
    EXPECT_EQ(result.previous.rawValue, 0);
    EXPECT_EQ(result.granted.rawValue, 0);
    EXPECT_EQ(result.error, AskPermissionError::noTargetNameSpecified);

    const std::string odd = "Say \"hi\"\n; rm -rf ~ `x` $(y) \\";
    AskPermission::shared().requestPermissionForApplescript(odd);
    {
        std::lock_guard lock(fake->mutex);
        ASSERT_EQ(fake->automationNames.size(), 2u);
        EXPECT_EQ(fake->automationNames[0], odd);
    }
    fake->automationError = "no such application";
    auto general = testing::LogLines::attach(Shared2::general());
    EXPECT_EQ(ApplescriptPermissions::tryToForceAuth("Nothing"), AskPermissionResult::denied);
    EXPECT_TRUE(general->contains("Got an auth error: no such application"));
    general->detach();
}

TEST_F(Permissions, AccessibilityPublisherSharesOneSubjectAndDropsRepeats) {
    fake->accessibility = true;
    std::vector<bool> a, b;
    auto subA = AccessibilityPermissions::isGrantedPublisher().sink([&](const bool& v) { a.push_back(v); });
    auto subB = AccessibilityPermissions::isGrantedPublisher().sink([&](const bool& v) { b.push_back(v); });
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(b, a);
    main->runFor(std::chrono::milliseconds(2200));  // one unchanged tick: nothing new
    EXPECT_EQ(a.size(), 1u);
    fake->accessibility = !a[0];
    ASSERT_TRUE(main->runUntil([&] { return a.size() == 2; }, std::chrono::seconds(4)));
    EXPECT_EQ(a[1], !a[0]);
    EXPECT_EQ(b, a);
}

// ---- model ----

TEST_F(Permissions, FirstCheckPublishesTheWantedOrder) {
    auto model = AskPermissionModel::make(false, false);
    EXPECT_TRUE(model->scKitPermissionGranted());
    EXPECT_TRUE(model->microphonePermissionGranted());
    EXPECT_TRUE(model->cameraPermissionGranted());
    EXPECT_FALSE(model->isPermissionCurrentlyGranted(AskPermissionTarget::accessibility));
    int published = 0;
    auto sub = model->currentlyGrantedPermissions.publisher().sink([&](const auto&) { ++published; });
    ASSERT_EQ(published, 1);
    await([&](auto done) { model->checkForChangedPermissions(done); });
    EXPECT_EQ(published, 2) << "the same responses in another order are a change";
    EXPECT_EQ(AskPermissionModel::describe(model->currentlyGrantedPermissions.get()),
              "microphone=true, camera=true, screen=true");
    await([&](auto done) { model->checkForChangedPermissions(done); });
    EXPECT_EQ(published, 2) << "unchanged: nothing published";
    fake->camera = 2;
    await([&](auto done) { model->checkForChangedPermissions(done); });
    EXPECT_EQ(published, 3);
    EXPECT_FALSE(model->cameraPermissionGranted());
}

TEST_F(Permissions, EvaluationsAndAutomation) {
    auto model = AskPermissionModel::make(false, false);
    model->requestedPermissions.set({AskPermissionTarget::applescript, AskPermissionTarget::screen, AskPermissionTarget::screen});
    await([&](auto done) { model->setPrivacyNeedsSetupState(done); });
    EXPECT_TRUE(model->privacyNeedsSettingUp.get());
    EXPECT_TRUE(model->permissionsHaveBeenTested.get());
    await([&](auto done) { model->checkForChangedPermissions(done); });
    auto list = model->currentlyGrantedPermissions.get();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].result.rawValue, 0);
    EXPECT_EQ(list[2].type, AskPermissionTarget::screen);

    model->requestedPermissions.set({});
    await([&](auto done) { model->setPrivacyNeedsSetupState(done); });
    EXPECT_FALSE(model->privacyNeedsSettingUp.get());
    await([&](auto done) { model->checkForChangedPermissions(done); });
    EXPECT_TRUE(model->currentlyGrantedPermissions.get().empty());
    bool all = false;
    await([&](auto done) {
        model->areAllRequestedGranted([&, done](bool v) {
            all = v;
            done();
        });
    });
    EXPECT_TRUE(all);
}

TEST_F(Permissions, DialogStateMatrix) {
    auto model = AskPermissionModel::make(false, false);
    auto before = model->requestedPermissions.get();
    model->setTitle("Needs accessibility", true, true, true);
    EXPECT_TRUE(model->showCancelButton.get());
    model->setWantedPermissions({AskPermissionTarget::accessibility}, true);
    main->runUntilIdle();
    await([&](auto done) { model->hideDialog(done); });
    EXPECT_EQ(model->requestedPermissions.get(), before);
    EXPECT_FALSE(model->permissionsToRestoreOnClose.get().has_value());
    EXPECT_FALSE(model->privacyNeedsSettingUp.get());
    EXPECT_FALSE(model->title.get().has_value());
    EXPECT_TRUE(model->showAsFloatingOverlay.get()) << "flags keep their values";

    model->setTitle("Settings", false, false, false);
    EXPECT_FALSE(model->showCancelButton.get());
    model->setWantedPermissions(AskPermissionModel::allThePermissions(), false);
    await([&](auto done) { model->hideDialog(done); });
    EXPECT_EQ(model->requestedPermissions.get().size(), 4u);
    EXPECT_EQ(model->permissionsToRestoreOnClose.get(), before);

    model->restoreOnClose.set(true);
    model->permissionsToRestoreOnClose.set(std::nullopt);
    model->title.set("x");
    await([&](auto done) { model->hideDialog(done); });
    EXPECT_EQ(model->requestedPermissions.get().size(), 4u);
    EXPECT_FALSE(model->title.get().has_value());
}

TEST_F(Permissions, TimerChecksOnceASecondAndStopsWithTheModel) {
    auto model = AskPermissionModel::make(true, true);
    ASSERT_TRUE(main->runUntil([&] { return model->permissionsHaveBeenTested.get(); }, std::chrono::seconds(5)));
    fake->camera = 2;
    ASSERT_TRUE(main->runUntil([&] { return !model->cameraPermissionGranted(); }, std::chrono::seconds(3)));
    std::weak_ptr<AskPermissionModel> weak = model;
    model.reset();
    main->runFor(std::chrono::milliseconds(1200));
    EXPECT_TRUE(weak.expired()) << "the timer holds the model weakly";
}

// ---- settings links ----

class RecordingWorkspace : public Workspace {
public:
    std::vector<std::string> urls;
    std::string open(const std::string& url) override {
        urls.push_back(url);
        return {};
    }
};

TEST(TrustLinks, EveryOpeningGoesThroughTheReplaceableWorkspace) {
    auto recording = std::make_shared<RecordingWorkspace>();
    Trust::setWorkspace(recording);
    for (auto t : kAllAskPermissionTargets) openPreferences(t);
    Trust::openApplescriptSettings();
    Trust::openSoundSettings();
    const std::string p = "x-apple.systempreferences:com.apple.preference.security?";
    EXPECT_EQ(recording->urls, (std::vector<std::string>{p + "Privacy_Microphone", p + "Privacy_Camera",
                                                         p + "Privacy_ScreenCapture", p + "Privacy_Accessibility",
                                                         p + "Privacy_Automation", p + "Privacy_Automation",
                                                         "x-apple.systempreferences:com.apple.preference.sound"}));
    Trust::setWorkspace(nullptr);
}

TEST(TrustLinks, DesktopWorkspaceStartsTheSettingsProgramWithArguments) {
    auto dir = fs::temp_directory_path() / ("qtr-trust-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    Logging::setEnabled(true);
    Logging::shared().setLoggingEnabled("permissions", true);

    setenv("PATH", dir.c_str(), 1);  // nothing installed
    auto log = testing::LogLines::attach(Shared2::permissions());
    const std::string problem = DesktopWorkspace().open(Trust::paneURL(AskPermissionTarget::camera));
    EXPECT_TRUE(log->contains("no desktop settings program"));
    EXPECT_EQ(problem, "Cannot open the camera settings: no desktop settings program (GNOME Settings or KDE System "
                       "Settings) is installed. Open your desktop's settings yourself.");
    log->detach();

    auto script = dir / "gnome-control-center";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir / "args").string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_EQ(DesktopWorkspace().open(Trust::soundSettingsURL()), "");
    std::string args;
    EXPECT_TRUE(qtr::testing::eventually([&] {
        std::ifstream in(dir / "args");
        return std::getline(in, args) && !args.empty();
    }));
    EXPECT_EQ(args, "sound");
    setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(dir);
}

// ---- the X11 / V4L2 / PulseAudio probes of the test environment ----

TEST(LinuxProbes, TestEnvironmentGrantsScreenAccessibilityAndMicrophone) {
    PermissionSystem::setCurrent(nullptr);
    ASSERT_NE(getenv("DISPLAY"), nullptr);
    EXPECT_TRUE(ScreenPermissions::captureUsingSCKit());
    EXPECT_TRUE(AccessibilityPermissions::isGranted());
    EXPECT_EQ(AskPermission::shared().getCurrentPermission(AskPermissionTarget::microphone).granted.rawValue, 3);
    std::string display = getenv("DISPLAY");
    unsetenv("DISPLAY");
    platform::X11PermissionProbe noServer;
    EXPECT_FALSE(noServer.screenCaptureAvailable());
    EXPECT_FALSE(noServer.xinput2Available());
    setenv("DISPLAY", display.c_str(), 1);

    auto dev = fs::temp_directory_path() / ("qtr-dev-" + std::to_string(::getpid()));
    fs::create_directories(dev);
    EXPECT_EQ(platform::cameraAuthorizationStatus(dev), 3) << "no camera: nothing to grant";
    fs::create_directories(dev / "video0");  // a node that cannot be opened for capture
    EXPECT_EQ(platform::cameraAuthorizationStatus(dev), 2);
    fs::remove_all(dev);
}

}  // namespace
}  // namespace qtr

namespace qtr {
namespace {

TEST(LinuxProbes, AutomationStartsTheNamedApplicationWithArgumentsOnly) {
    PermissionSystem::setCurrent(nullptr);
    auto dir = std::filesystem::temp_directory_path() / ("qtr-auto-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "data/applications");
    std::ofstream(dir / "data/applications/Viewer.desktop") << "[Desktop Entry]\nName=Viewer\nExec=true\n";
    auto gio = dir / "bin/gio";
    std::ofstream(gio) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << (dir / "args").string() << "\"\n";
    std::filesystem::permissions(gio, std::filesystem::perms::owner_all);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    std::string oldData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);

    EXPECT_EQ(ApplescriptPermissions::tryToForceAuth("Viewer"), AskPermissionResult::authorized);
    std::vector<std::string> args;
    EXPECT_TRUE(qtr::testing::eventually([&] {
        args.clear();
        std::ifstream in(dir / "args");
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args.size() >= 2;
    }));
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "launch");
    EXPECT_EQ(args[1], (dir / "data/applications/Viewer.desktop").string());

    for (std::string odd : {"Viewer\"; touch pwned; \"", "Viewer\nrm -rf /", "$(touch pwned)", "../applications/Viewer"}) {
        EXPECT_EQ(ApplescriptPermissions::tryToForceAuth(odd), AskPermissionResult::denied) << odd;
    }
    // A program started for one of them would have run by now (the two above took a few ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ifstream in(dir / "args");
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_EQ(lines, 2) << "nothing else was started";
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    setenv("PATH", oldPath.c_str(), 1);
    setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qtr
