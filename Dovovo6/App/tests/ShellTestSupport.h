// The application shell on the offscreen platform: the stores in the process's context, a delegate whose
// alerts, sleep control and termination are recorded, its files in a temporary folder, and
// a renderer whose recording side the test drives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Rendering/RecordingRenderer.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo::testing {

// Records what the shell asks of it; stopRecording takes `stopDelay` and answers a recording.
class FakeRecordingRenderer final : public RendererForPreset, public RecordingRenderer {
public:
    explicit FakeRecordingRenderer(std::optional<Preset> preset = std::nullopt)
        : RendererForPreset(QUuid::createUuid(), std::move(preset), nullptr) {}

    std::vector<std::string> events;
    std::chrono::milliseconds stopDelay{0};
    std::shared_ptr<V6VideoRecordingStore> store;
    qtr::rx::CurrentValueSubject<bool> laidOut{false};

    qtr::Task<void> enterCountdown(std::shared_ptr<V6VideoRecordingStore> s) override {
        events.push_back("enterCountdown");
        store = s;
        s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::countdown}));
        co_return;
    }
    // The movie announced as being written (none: no recording URL).
    std::optional<std::string> moviePath;
    // The start takes `startDelay` before its writer exists (a real renderer first checks
    // the folder), and a stop meanwhile finds nothing to stop; `failStart` makes it end
    // without recording, as a renderer that cannot.
    std::chrono::milliseconds startDelay{0};
    bool failStart = false;
    bool firstFrame = true;  // false: the writer stays "starting" (no frame written)
    int writers = 0, mostWriters = 0;  // writers at the same time, now and at most
    std::function<void()> pleaseStop;
    qtr::Task<void> startRecording(std::shared_ptr<V6VideoRecordingStore> s, std::function<void()> stop) override {
        events.push_back("startRecording");
        store = s;
        pleaseStop = std::move(stop);
        if (failStart) {
            s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
            co_return;
        }
        s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::starting}));
        if (startDelay.count()) {
            co_await qtr::sleepFor(startDelay);
            co_await qtr::on(qtr::mainQueue());
        }
        mostWriters = std::max(mostWriters, ++writers);
        if (moviePath) s->dispatch(V6RecordingAction(V6RecordingAction::SetRecordingURL{*moviePath}));
        if (firstFrame) s->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::recording}));
        co_return;
    }
    qtr::Task<std::optional<Recording>> stopRecording() override {
        events.push_back("stopRecording");
        // Like the real renderer: nothing to stop without a writer.
        if (writers == 0) co_return std::nullopt;
        if (stopDelay.count()) co_await qtr::sleepFor(stopDelay);
        co_await qtr::on(qtr::mainQueue());
        --writers;
        events.push_back("stopRecording done");
        if (store) store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
        Recording r{qtr::BookmarkedURL(QUrl::fromLocalFile(QString::fromStdString(moviePath.value_or("/tmp/movie.mov")))),
                    std::chrono::system_clock::now()};
        co_return r;
    }
    qtr::Task<void> pauseRecording() override {
        events.push_back("pause");
        co_return;
    }
    qtr::Task<void> resumeRecording() override {
        events.push_back("resume");
        co_return;
    }
    qtr::Task<void> stopAndCleanup() override {
        events.push_back("stopAndCleanup");
        co_return;
    }
    qtr::Task<void> forceLayoutAndRender() override {
        events.push_back("forceLayoutAndRender");
        co_return;
    }
    qtr::rx::Publisher<bool> nonZeroLayoutPerformed() const override { return laidOut.publisher(); }
};

class ShellTest : public ModelTest {
protected:
    void SetUp() override {
        qtr::testing::ensureApp();
        ModelTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        qtr::UserDefaults::standard().remove("lastSavedVersion");
        qtr::UserDefaults::standard().remove("haveSetupDefaults");
        qtr::UserDefaults::standard().set("showCountdownTimer", true);
        qtr::UserDefaults::standard().set("countdownTimerDuration", 1.0);
        qtr::UserDefaults::standard().set("movieOutputFolderPath", dir.path().toStdString() + "/movies");
        context.reset();
        context.startUp();
        makeDelegate();
    }
    void TearDown() override {
        delegate.reset();
        context.reset();
        QCoreApplication::processEvents();
        ModelTest::TearDown();
    }
    void makeDelegate() {
        AppDelegate::Hooks hooks;
        hooks.runAlert = [this](const AlertSpec& spec) {
            alerts.push_back(spec.messageText);
            return AlertAnswer{alertAnswer, false};
        };
        hooks.showError = [this](const std::string& m) { errors.push_back(m); };
        hooks.preventSleep = [this] {
            ++sleepPrevented;
            return sleepPreventionWorks;
        };
        hooks.allowSleep = [this] { ++sleepAllowed; };
        hooks.terminate = [this] { ++terminated; };
        hooks.browser = [] { return std::optional<std::pair<std::string, std::string>>(); };
        hooks.screensForDefaults = [] { return std::vector<std::pair<std::string, qtr::Size>>{}; };
        hooks.countdownTickMilliseconds = 50;
        hooks.startWithPresetDelayMilliseconds = 50;
        hooks.shutdownPauseMilliseconds = 10;
        hooks.readinessTimeoutMilliseconds = 300;
        delegate = std::make_unique<AppDelegate>(context, hooks);
        delegate->setDataFolder(std::filesystem::path(dir.path().toStdString()));
        context.appDelegate = delegate.get();
    }
    template <class Pred>
    // `ms` only bounds a failure: what is waited for ends the wait as soon as it is there.
    bool waitFor(Pred done, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return done();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    void pump(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Puts a renderer into the rendering owner's place as the current one.
    std::shared_ptr<FakeRecordingRenderer> installRenderer() {
        auto renderer = std::make_shared<FakeRecordingRenderer>(context.optionalStore->getState().presets.selectedPreset());
        context.rendering->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{renderer}));
        return renderer;
    }
    RecordingStatus status() { return context.optionalGlobalRecordingStore->getState().recordingState; }
    Preset addPreset(const std::string& name) {
        Preset p(name);
        p.mode = PresetMode::advanced;
        context.optionalStore->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        return p;
    }

    QTemporaryDir dir;
    // The test's own context: the delegate's, the windows' and the menus'.
    ApplicationContext context;
    std::unique_ptr<AppDelegate> delegate;
    std::vector<std::string> alerts, errors;
    int alertAnswer = 0;
    bool sleepPreventionWorks = true;
    int sleepPrevented = 0, sleepAllowed = 0, terminated = 0;
};

}  // namespace dovovo::testing
