#include <gtest/gtest.h>

#include <thread>

#include <QApplication>

#include "QTRAudio2/Levels/AudioLevelView.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

using namespace qtr;

namespace {

struct ViewRig {
    explicit ViewRig(float weight = 2, double interval = 1.0 / 30) : interval(interval) {
        qtr::testing::ensureApp();
        view = std::make_unique<AudioLevelView>(levels.publisher(), "test", false,
                                                std::numeric_limits<float>::infinity(), interval, weight, nullptr,
                                                [this] { return now; });
    }
    void send(float v, bool reset = false) {
        levels.send(AudioLevel(v, reset));
        QCoreApplication::processEvents();
    }
    float step() {
        now += interval;
        view->tick();
        return view->powerLevel();
    }
    double now = 50;
    double interval;
    rx::PassthroughSubject<AudioLevel> levels;
    std::unique_ptr<AudioLevelView> view;
};

TEST(AudioLevelView, TicksFollowTheLoudestInputAndFallGeometrically) {
    ViewRig rig;
    EXPECT_EQ(rig.view->powerLevel(), 0);
    rig.send(0.5f);
    const float k = 1 - 2.0f / 30;
    EXPECT_NEAR(rig.step(), 0.5f * k, 1e-5);
    EXPECT_NEAR(rig.step(), 0.5f * k * k, 1e-5);
    rig.send(0.1f);  // below the displayed value: nothing changes
    EXPECT_NEAR(rig.step(), 0.5f * k * k * k, 1e-5);
    EXPECT_FLOAT_EQ(rig.view->meter().level(), rig.view->powerLevel());

    rig.send(0.3f);
    rig.send(0.9f, true);  // the reset flag is ignored
    EXPECT_NEAR(rig.step(), 0.9f * k, 1e-5);
}

TEST(AudioLevelView, OutOfRangeInputsAreClampedAndLargeStepsDropToZero) {
    ViewRig rig;
    rig.send(1.7f);
    EXPECT_NEAR(rig.step(), 1.0f * (1 - 2.0f / 30), 1e-5);
    rig.send(std::numeric_limits<float>::quiet_NaN());
    rig.send(-3);
    EXPECT_LT(rig.step(), 1.0f);

    ViewRig fast(2, 0.5);  // w * T = 1: any input drops to 0 at the next tick
    fast.send(0.8f);
    EXPECT_EQ(fast.step(), 0);
}

TEST(AudioLevelView, ValuesFromOtherThreadsReachTheViewOnlyOnTheGUIThread) {
    ViewRig rig;
    std::thread producer([&] { rig.levels.send(AudioLevel(0.6f)); });
    producer.join();
    EXPECT_EQ(rig.view->lastComputedPowerLevel(), 0);  // not yet: queued for the GUI thread
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(rig.view->lastComputedPowerLevel(), 0.6f);
}

TEST(AudioLevelView, DestroyedViewIgnoresLateValues) {
    ViewRig rig;
    rig.levels.send(AudioLevel(0.6f));  // queued
    ASSERT_EQ(rig.levels.subscriberCount(), 1u);
    rig.view.reset();
    EXPECT_EQ(rig.levels.subscriberCount(), 0u);  // the view's subscription went with it
    QCoreApplication::processEvents();            // the queued value must not touch the destroyed view
    rig.levels.send(AudioLevel(0.7f));            // nor a later one
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.levels.subscriberCount(), 0u);
}

}  // namespace
