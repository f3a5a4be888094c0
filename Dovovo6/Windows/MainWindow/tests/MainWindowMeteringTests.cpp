// Level metering follows the main window: the conductor's level table moves with a
// microphone's tone while the window is on screen and rests while it is hidden; a meter
// elsewhere keeps it running on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <QWidget>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"
#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/Audio/LevelMetering.h"
#include "Dovovo6/Windows/MainWindow/MainWindow.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

using namespace dovovo;
using namespace std::chrono_literals;

namespace {

class MainWindowMeteringTest : public dovovo::testing::CommandTest {
public:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server";
        CommandTest::SetUp();
        GlobalAudioState::installSoundServerIO();
        setDevices({{"test_sine", "Sine", true, false, false}});
        ConductorEnvironment env;
        env.listenForRestarts = false;
        env.captureDevices = deviceDirectory;
        conductor = Audio2ConductorReal::create(
            settings.publisher(),
            [this](const QUuid& id) -> std::optional<PresetLayer> {
                if (mic && mic->id == id) return mic;
                return std::nullopt;
            },
            env);
        Dovovo6AudioSettings state;
        state.selectedOutputID = "test_out";
        state.selectedOutput = OutputDeviceRef{"test_out", "TestOutput"};
        qtr::syncWait(conductor->setCurrentAudioStateAndChangeOutputDevice(state));
        qtr::syncWait(conductor->startAudioPreview());
        InputSpecificationState spec(LayerType::avfDevice("test_sine"));
        spec.setParameter("avDeviceID", "test_sine");
        spec.setParameter("audioEnabled", "true");
        spec.setParameter("audioVolume", "1");
        mic = dovovo::testing::makeLayer("Sine", spec);
        qtr::syncWait(conductor->addLayerAudio(*mic));
        ticks = Audio2ConductorAudioLevels::shared().audioLevelPublisher().sink(
            [this](Audio2ConductorAudioLevels*) { polls.fetch_add(1); });
    }
    void TearDown() override {
        if (!conductor) return;
        ticks.cancel();
        conductor->tearDownGraph();
        // The graph's tear-down leaves work on the mixer's actor that holds the conductor:
        // waiting for its end keeps it from being destroyed after this process's statics.
        Audio2ConductorReal::release(conductor);
        CommandTest::TearDown();
    }

    // The loudest device in the table.
    static float loudest() {
        float best = -std::numeric_limits<float>::infinity();
        for (const auto& [key, level] : Audio2ConductorAudioLevels::shared().deviceLevels())
            best = std::max(best, level.level);
        return best;
    }
    // Runs the main queue until `done` (at most 15 s, a failure's bound).
    template <class Pred>
    static bool pumpUntil(Pred done) {
        return qtr::uitest::waitUntil(done, 15s);
    }
    // Lets the metering switches under way end: the main queue runs dry, then the mixer's
    // actor runs what was queued on it and what that queued in turn (a switch hops onto it
    // twice), and the table's queued writes land.
    void finishSwitches() {
        for (int hop = 0; hop < 3; ++hop) {
            EXPECT_TRUE(qtr::uitest::drain()) << "the main queue never ran dry";
            qtr::MixerActor::run(conductor->mixerActor(), [] {});
        }
        Audio2ConductorAudioLevels::shared().flush();
    }
    bool metering() const { return conductor->computePowerLevelsPerDevice(); }
    // The table rests: once the switches under way have ended, a tick of its timer (a poll,
    // run here) measures nothing and tells no one, and no level is above the minimum.
    bool rests() {
        finishSwitches();
        const auto before = polls.load();
        Audio2ConductorAudioLevels::shared().poll();
        Audio2ConductorAudioLevels::shared().flush();
        return polls.load() == before && !std::isfinite(loudest());
    }
    // The table moves: several polls, and the tone above silence.
    bool moves() {
        const auto before = polls.load();
        return pumpUntil([&] { return polls.load() > before + 3 && loudest() > 0.05f; });
    }

    qtr::rx::PassthroughSubject<Dovovo6AudioSettings> settings;
    std::shared_ptr<Audio2ConductorReal> conductor;
    std::optional<PresetLayer> mic;
    std::atomic<int> polls{0};
    qtr::rx::Cancellable ticks;
};

TEST_F(MainWindowMeteringTest, TheLevelTableMovesWhileTheWindowIsShownAndRestsWhileHidden) {
    AppDelegate delegate(context);
    MainWindow window(delegate, mainWindowSources(context));
    EXPECT_TRUE(rests()) << "nothing on screen yet";
    EXPECT_FALSE(metering());

    window.show();
    EXPECT_TRUE(moves()) << "shown: polls " << polls.load() << ", loudest " << loudest();
    EXPECT_TRUE(metering());

    window.hide();
    ASSERT_TRUE(pumpUntil([&] { return !metering() && !Audio2ConductorAudioLevels::shared().hasDelegate(); }));
    EXPECT_TRUE(rests()) << "hidden: loudest " << loudest();

    window.show();
    EXPECT_TRUE(moves()) << "shown again";
    window.hide();
    ASSERT_TRUE(pumpUntil([&] { return !metering(); }));
}

TEST_F(MainWindowMeteringTest, EveryHolderCountsAndAMeterKeepsMeteringOnWhileTheWindowIsHidden) {
    AppDelegate delegate(context);
    MainWindow window(delegate, mainWindowSources(context));
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return metering(); }));

    // A meter on screen of its own (another window) holds metering after the main window hides.
    QWidget meterWindow;
    LevelMetering::whileVisible(&meterWindow);
    meterWindow.show();
    window.hide();
    EXPECT_EQ(LevelMetering::holders(), 1);
    EXPECT_TRUE(moves()) << "the meter still looks";
    EXPECT_TRUE(metering());
    meterWindow.hide();
    ASSERT_TRUE(pumpUntil([&] { return !metering(); }));
    EXPECT_EQ(LevelMetering::holders(), 0);
    EXPECT_TRUE(rests());

    // Two requests: the first released leaves it on, the second turns it off.
    auto a = LevelMetering::request();
    auto b = LevelMetering::request();
    ASSERT_TRUE(pumpUntil([&] { return metering(); }));
    a = {};
    finishSwitches();
    EXPECT_TRUE(metering());
    b = {};
    EXPECT_TRUE(pumpUntil([&] { return !metering(); }));
}

}  // namespace
