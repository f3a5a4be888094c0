// A microphone input whose capture did not start: the conductor starts the same capture
// again with a growing pause, keeps a capture that started late, and stops trying once the
// layer's audio is removed. Fake captures stand for the device inputs; the pauses run on
// virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "Dovovo6/Audio/tests/FakeMicrophoneConductor.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;

// How a fake capture answers its starts.
enum class Behaviour {
    startsLate,           // the first start times out, the capture runs once the test says so
    neverStarts,          // every start times out
    failsThenSucceeds,    // the first start fails with an error, the next one runs
    startsAtOnce,
};

class FakeCapture final : public testing::SilentCapture {
public:
    FakeCapture(qtr::AudioDevicePtr device, Behaviour behaviour)
        : SilentCapture(std::move(device)), behaviour_(behaviour) {}
    void startCaptureAsync(std::function<void(bool, std::optional<qtr::QTRError>)> completion) override {
        const int request = ++startRequests;
        if (running.load()) return completion(true, std::nullopt);  // already runs: nothing new is opened
        ++opened;
        if (behaviour_ == Behaviour::startsAtOnce || (behaviour_ == Behaviour::failsThenSucceeds && request > 1)) {
            running = true;
            return completion(true, std::nullopt);
        }
        if (behaviour_ == Behaviour::failsThenSucceeds) return completion(false, qtr::QTRError::errorWithMessage("no stream"));
        completion(false, qtr::QTRError::errorWithMessage("Timed out while waiting for the result of '1' from AU 'IsRunning'"));
    }

    std::atomic<int> startRequests{0};
    std::atomic<int> opened{0};  // starts that opened the device (none while it runs)
    std::atomic<bool> running{false};

private:
    Behaviour behaviour_;
};

struct CaptureRetryFixture : ::testing::Test, testing::FakeMicrophoneConductor {
    CaptureRetryFixture() : FakeMicrophoneConductor("mic", "Mic", "Mic") {}
    void SetUp() override {
        createConductor(
            [this](const qtr::AudioDevicePtr& d) {
                auto capture = std::make_shared<FakeCapture>(d, behaviour);
                std::lock_guard lock(madeMutex);
                made.push_back(capture);
                return capture;
            },
            clock, [] { return true; });
    }
    void TearDown() override { Audio2ConductorReal::release(conductor); }

    // Adds the layer's audio; the first start's failure is still reported to the caller.
    void add() {
        try {
            qtr::syncWait(conductor->addLayerAudio(mic));
        } catch (const std::exception&) {
        }
    }
    // Moves virtual time to `t` after the add and lets the actor take what that started.
    void at(std::chrono::milliseconds t) {
        clock->advance(t - elapsed);
        elapsed = t;
        for (int i = 0; i < 6; ++i) qtr::MixerActor::run(conductor->mixerActor(), [] {});
    }
    FakeCapture& only() {
        std::lock_guard lock(madeMutex);
        EXPECT_EQ(made.size(), 1u) << "one capture per device";
        return *made.front();
    }

    Behaviour behaviour = Behaviour::neverStarts;
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    std::chrono::milliseconds elapsed{0};
    std::mutex madeMutex;
    std::vector<std::shared_ptr<FakeCapture>> made;
};

TEST_F(CaptureRetryFixture, ACaptureThatNeverStartsIsTriedWithAGrowingPauseUntilItsLayerGoes) {
    behaviour = Behaviour::neverStarts;
    add();
    EXPECT_TRUE(qtr::syncWait(conductor->hasAudioInput(mic))) << "the input stays as the layer's sound";
    EXPECT_EQ(conductor->pendingCaptureRetry(mic), 500ms);
    // Tries at 0.5 s, then 1, 2, 4 and 5 s (the longest pause) after each other.
    struct Step {
        std::chrono::milliseconds t;
        int requests;
        std::chrono::milliseconds next;
    };
    for (const auto& step : {Step{499ms, 1, 500ms}, Step{500ms, 2, 1000ms}, Step{1499ms, 2, 1000ms},
                             Step{1500ms, 3, 2000ms}, Step{3500ms, 4, 4000ms}, Step{7500ms, 5, 5000ms},
                             Step{12500ms, 6, 5000ms}, Step{17500ms, 7, 5000ms}}) {
        at(step.t);
        EXPECT_EQ(only().startRequests.load(), step.requests) << "at " << step.t.count() << " ms";
        EXPECT_EQ(conductor->pendingCaptureRetry(mic), step.next) << "at " << step.t.count() << " ms";
    }
    qtr::syncWait(conductor->removeLayerAudio(mic));
    EXPECT_FALSE(conductor->pendingCaptureRetry(mic));
    at(60000ms);
    EXPECT_EQ(only().startRequests.load(), 7) << "a removed layer is not tried again";
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(CaptureRetryFixture, ALateStartOfTheFirstTryIsKept) {
    behaviour = Behaviour::startsLate;
    add();
    ASSERT_EQ(conductor->pendingCaptureRetry(mic), 500ms);
    only().running = true;  // the device answered after the wait gave up
    at(500ms);
    EXPECT_FALSE(conductor->pendingCaptureRetry(mic));
    EXPECT_EQ(only().startRequests.load(), 2);
    EXPECT_EQ(only().opened.load(), 1) << "the running capture is kept, not opened again";
    at(60000ms);
    EXPECT_EQ(only().startRequests.load(), 2);
    EXPECT_TRUE(qtr::syncWait(conductor->hasAudioInput(mic)));
}

TEST_F(CaptureRetryFixture, ACaptureThatFailedRunsOnTheNextTry) {
    behaviour = Behaviour::failsThenSucceeds;
    EXPECT_THROW(qtr::syncWait(conductor->addLayerAudio(mic)), std::exception) << "the failure is still reported";
    ASSERT_EQ(conductor->pendingCaptureRetry(mic), 500ms);
    at(500ms);
    EXPECT_FALSE(conductor->pendingCaptureRetry(mic));
    EXPECT_TRUE(only().running.load());
    at(60000ms);
    EXPECT_EQ(only().startRequests.load(), 2);
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(CaptureRetryFixture, AStartedCaptureIsNotTriedAgain) {
    behaviour = Behaviour::startsAtOnce;
    qtr::syncWait(conductor->addLayerAudio(mic));
    EXPECT_FALSE(conductor->pendingCaptureRetry(mic));
    at(60000ms);
    EXPECT_EQ(only().startRequests.load(), 1);
    EXPECT_EQ(clock->pendingCount(), 0u);
}

}  // namespace
}  // namespace dovovo
