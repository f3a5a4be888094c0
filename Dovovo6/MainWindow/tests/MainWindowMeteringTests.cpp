// Level metering follows the main window: the conductor's level table moves with a
// microphone's tone while the window is on screen and rests while it is hidden; a meter
// elsewhere keeps it running on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <QCoreApplication>
#include <QWidget>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Audio/Audio2ConductorAudioLevels.h"
#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/Audio/LevelMetering.h"
#include "Dovovo6/MainWindow/MainWindow.h"
#include "Dovovo6/MainWindow/tests/CommandTestSupport.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"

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
        conductor.reset();
        CommandTest::TearDown();
    }

    // The loudest device in the table.
    static float loudest() {
        float best = -std::numeric_limits<float>::infinity();
        for (const auto& [key, level] : Audio2ConductorAudioLevels::shared().deviceLevels())
            best = std::max(best, level.level);
        return best;
    }
    // Pumps the main queue until `done` or the limit.
    template <class Pred>
    static bool pumpUntil(Pred done, std::chrono::milliseconds limit = 15s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool metering() const { return conductor->computePowerLevelsPerDevice(); }
    // The table rests: no poll for a while and no level above the minimum.
    bool rests() {
        const auto before = polls.load();
        pumpUntil([] { return false; }, 600ms);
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
    MainWindow window(delegate);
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
    MainWindow window(delegate);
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
    pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(metering());
    b = {};
    EXPECT_TRUE(pumpUntil([&] { return !metering(); }));
}

}  // namespace
