// The stress test beside a user's preset of the test's name: the test knows its own preset by
// identifier, never saves it, and at the stop removes it and selects the earlier preset again;
// and the sound check of its two layers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "Dovovo6/App/ClockMoviePlayer.h"
#include "Dovovo6/App/StressAudioCheck.h"
#include "Dovovo6/App/StressFrameCheck.h"
#include "Dovovo6/App/tests/ShellTestSupport.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ManualExecutor.h"

namespace dovovo::testing {
namespace {

TEST(StressAudioCheck, OnlyTheEntireScreenOutputsAndItsStreamAgrees) {
    struct Case {
        const char* name;
        StressAudioFacts facts;
        bool shouldOutput;
        const char* report;  // empty: agrees
    };
    const Case cases[] = {
        {"entire screen owning and capturing", {"Screen", true, true, true}, true, ""},
        {"window neither", {"Window", false, true, false}, false, ""},
        {"per-layer sound off", {"Screen", false, true, false}, true,
         "The layer: Screen has an audio mismatch. Should output: true, but is: false"},
        {"window owning", {"Window", true, true, true}, false,
         "The layer: Window has an audio mismatch. Should output: false, but is: true"},
        {"not configured", {"Screen", true, false, false}, true, "The layer: Screen has no last SCConfiguration"},
        {"owning but not capturing", {"Screen", true, true, false}, true,
         "The layer: Screen has an SCConfiguration audio mismatch. Should output: true, but is: false"},
        {"window capturing", {"Window", false, true, true}, false,
         "The layer: Window has an SCConfiguration audio mismatch. Should output: false, but is: true"},
    };
    for (const auto& c : cases) EXPECT_EQ(stressAudioProblem(c.facts, c.shouldOutput).value_or(""), c.report) << c.name;
}

// The frame check on virtual time: each layer's frames arrive evenly over the iteration's
// first three seconds; the check passes on more than 20 of each and otherwise reports the
// counts once the 10 seconds are up.
TEST(StressFrameCheck, MoreThanTwentyFramesOfEachLayerWithinTenSecondsPass) {
    using Kind = StressFrameOutcome::Kind;
    struct Case {
        const char* name;
        int video, clock;
        const char* audio;   // the sound check's report on every pass; empty: agrees
        double stopAt;       // seconds after which the test is stopped; 0: never
        Kind kind;
        const char* why;
        double endsBy;       // virtual seconds by which the check must have answered
    };
    const Case cases[] = {
        {"21 of each", 21, 21, "", 0, Kind::Validated, "", 4},
        {"20 video frames", 20, 25, "", 0, Kind::Failed,
         "Stress test failed to validate within 10 seconds. Received 20 video frames and 25 clock frames.", 12},
        {"20 clock frames", 40, 20, "", 0, Kind::Failed,
         "Stress test failed to validate within 10 seconds. Received 40 video frames and 20 clock frames.", 12},
        {"no frames at all", 0, 0, "", 0, Kind::Failed,
         "Stress test failed to validate within 10 seconds. Received 0 video frames and 0 clock frames.", 12},
        {"a sound mismatch", 40, 40, "The layer: Window has an audio mismatch. Should output: false, but is: true", 0,
         Kind::Failed, "The layer: Window has an audio mismatch. Should output: false, but is: true", 1},
        {"stopped while waiting", 5, 5, "", 2.5, Kind::Stopped, "", 4},
    };
    for (const auto& c : cases) {
        auto loop = std::make_shared<qtr::ManualExecutor>();
        const auto start = loop->now();
        auto seconds = [loop, start] { return static_cast<double>(loop->now() - start) / 1e9; };
        auto arrived = [seconds](int total) { return std::min(total, static_cast<int>(seconds() / 3.0 * total)); };
        StressFrameWatch watch;
        watch.videoFrames = [=] { return arrived(c.video); };
        watch.clockFrames = [=] { return arrived(c.clock); };
        watch.elapsedSeconds = seconds;
        watch.stillTesting = [=] { return c.stopAt == 0 || seconds() < c.stopAt; };
        const std::string audio = c.audio;
        watch.audioProblem = [audio]() -> qtr::Task<std::optional<std::string>> {
            if (audio.empty()) co_return std::nullopt;
            co_return audio;
        };
        auto slot = std::make_shared<std::optional<qtr::Outcome<StressFrameOutcome>>>();
        qtr::detail::runToSlot(*loop, checkStressFrames(std::move(watch)), slot);
        loop->runUntilIdle();
        for (int tick = 0; tick < 200 && !slot->has_value(); ++tick) loop->advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(slot->has_value()) << c.name << ": no answer after 20 s";
        const auto outcome = std::move(**slot).value();
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.why, c.why) << c.name;
        EXPECT_LE(seconds(), c.endsBy) << c.name;
    }
}

class StressTestTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        folder = std::filesystem::path(dir.path().toStdString()) / "bundle";
        std::filesystem::create_directories(folder);
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=10 -t 1 -pix_fmt yuv420p '" +
                                    (folder / ClockMoviePlayer::kMovieFileName).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        context.clockMovieFolder = folder;
    }
    void TearDown() override {
        if (AppDelegate::isStressTesting) delegate->stopStressTest();
        AppDelegate::isStressTesting = false;
        ShellTest::TearDown();
    }
    static std::vector<Preset> named(const QTRPresetsState& state, const std::string& name) {
        std::vector<Preset> out;
        for (const auto& p : state.presets)
            if (p.name == name) out.push_back(p);
        return out;
    }
    std::filesystem::path folder;
};

TEST_F(StressTestTest, AUsersPresetOfTheSameNameStaysAndTheTestsOwnIsNeverSaved) {
    auto store = context.optionalStore();
    const auto users = addPreset("ContinuousStressPreset");
    const auto earlier = addPreset("My Preset");
    store->dispatch(PresetStoreAction(PresetStoreAction::Select{earlier}));
    ::testing::internal::CaptureStdout();
    // A failed assertion returns early: what the test printed (gtest's own lines among it)
    // is handed back to the output then too.
    struct HandBackPrinted {
        bool taken = false;
        ~HandBackPrinted() {
            if (!taken) std::fputs(::testing::internal::GetCapturedStdout().c_str(), stdout);
        }
    } handBack;
    bool returned = false;
    qtr::spawn(qtr::mainQueue(), [](AppDelegate* d, bool* done) -> qtr::Task<void> {
        co_await d->startStressTest();
        *done = true;
    }(delegate.get(), &returned));
    // The first iteration: the test's preset is made and selected beside the user's.
    ASSERT_TRUE(waitFor([&] { return named(store->getState().presets, "ContinuousStressPreset").size() == 2; }, 20000));
    const auto during = store->getState().presets;
    ASSERT_TRUE(during.selectedPresetID);
    EXPECT_NE(*during.selectedPresetID, users.id);
    EXPECT_NE(*during.selectedPresetID, earlier.id);
    // What is saved meanwhile holds the user's preset alone of that name, selected as before.
    const auto saved = AppDelegate::presetsToSave(during);
    ASSERT_EQ(named(saved, "ContinuousStressPreset").size(), 1u);
    EXPECT_EQ(named(saved, "ContinuousStressPreset")[0].id, users.id);
    EXPECT_EQ(saved.selectedPresetID, earlier.id);
    // Without a renderer the validation gives up after 10 seconds and stops the test.
    ASSERT_TRUE(waitFor([&] { return returned; }, 20000));
    const auto out = ::testing::internal::GetCapturedStdout();
    handBack.taken = true;
    EXPECT_NE(out.find("No sync info for entire layer, iteration: 1"), std::string::npos) << out;
    EXPECT_FALSE(AppDelegate::isStressTesting);
    advancePastEveryTimer();
    const auto after = store->getState().presets;
    ASSERT_EQ(named(after, "ContinuousStressPreset").size(), 1u);
    EXPECT_EQ(named(after, "ContinuousStressPreset")[0].id, users.id);
    EXPECT_EQ(named(after, "ContinuousStressPreset")[0], users);
    EXPECT_EQ(after.selectedPresetID, earlier.id);
    EXPECT_EQ(ClockMoviePlayer::window(), nullptr);
    EXPECT_EQ(AppDelegate::presetsToSave(after).presets.size(), after.presets.size());
}

}  // namespace
}  // namespace dovovo::testing
