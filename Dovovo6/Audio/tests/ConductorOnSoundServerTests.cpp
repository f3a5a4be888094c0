// The conductor on the test environment's sound server: the preview on a null sink clocks
// the graph, the stream output reaches its receiver, and a microphone layer becomes an
// input named by the layer and goes again.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool eventually(Pred done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return qtr::testing::eventually(done, limit);
}

// Counts the pool's sample buffers and keeps the largest sample seen.
struct Counting {
    void take(const qtr::platform::AudioSampleBuffer& b) {
        cycles.fetch_add(1);
        float peak = 0;
        for (int c = 0; c < b.channels(); ++c)
            for (std::int64_t i = 0; i < b.frameCount(); ++i) peak = std::max(peak, std::fabs(b.channelData(c)[i]));
        if (peak > maxPeak.load()) maxPeak.store(peak);
    }
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<float> maxPeak{0};
};

struct SoundServerFixture : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server";
        GlobalAudioState::installSoundServerIO();
    }

    std::shared_ptr<const CaptureDeviceDirectory> devices = std::make_shared<FixedCaptureDeviceDirectory>(
        std::vector<CaptureDeviceInfo>{{"test_sine", "Sine", true, false, false}});

    std::shared_ptr<Audio2ConductorReal> make() {
        ConductorEnvironment env;
        env.listenForRestarts = false;
        env.useNewSCKitAudioMethod = true;
        env.captureDevices = devices;
        auto conductor = Audio2ConductorReal::create(
            settings.publisher(),
            [this](const QUuid& id) -> std::optional<PresetLayer> {
                if (mic && mic->id == id) return mic;
                return std::nullopt;
            },
            env);
        feed = conductor->ablBufferPool()->sampleBufferPublisher().sink(
            [r = receiver](const qtr::platform::AudioSampleBuffer& b) { r->take(b); });
        Dovovo6AudioSettings state;
        state.selectedOutputID = "test_out";
        state.selectedOutput = OutputDeviceRef{"test_out", "TestOutput"};
        qtr::syncWait(conductor->setCurrentAudioStateAndChangeOutputDevice(state));
        return conductor;
    }

    qtr::rx::PassthroughSubject<Dovovo6AudioSettings> settings;
    std::shared_ptr<Counting> receiver = std::make_shared<Counting>();
    qtr::rx::Cancellable feed;
    std::optional<PresetLayer> mic;
};

TEST_F(SoundServerFixture, ThePreviewClocksTheStreamOutputAndAMicrophoneComesAndGoes) {
    auto conductor = make();
    qtr::syncWait(conductor->startAudioPreview());
    EXPECT_TRUE(conductor->initialized());
    ASSERT_TRUE(eventually([&] { return receiver->cycles.load() > 20; })) << "no stream output";
    EXPECT_EQ(conductor->previewDevice()->deviceUID(), "test_out");

    InputSpecificationState state(LayerType::avfDevice("test_sine"));
    state.setParameter("avDeviceID", "test_sine");
    state.setParameter("audioEnabled", "true");
    state.setParameter("audioVolume", "1");
    state.setParameter("audioMonitoringOption", "2");
    mic = testing::makeLayer("Sine", state);
    qtr::syncWait(conductor->addLayerAudio(*mic));
    EXPECT_TRUE(qtr::syncWait(conductor->hasAudioInput(*mic)));
    EXPECT_TRUE(conductor->mixer()->haveBufferProviderWith(Audio2ConductorReal::inputNameFor(*mic)));
    // The sine source delivers in bursts: its sound reaches the recording within seconds.
    EXPECT_TRUE(eventually([&] { return receiver->maxPeak.load() > 0.05f; })) << receiver->maxPeak.load();
    ASSERT_TRUE(eventually([&] { return !conductor->allDevicesInvolvedInAudio().empty(); }));

    qtr::syncWait(conductor->removeLayerAudio(*mic));
    EXPECT_FALSE(qtr::syncWait(conductor->hasAudioInput(*mic)));
    EXPECT_TRUE(conductor->allLayerIDsProducingAudio().empty());

    // A renderer's start: the graph is cleaned up and the preview starts again.
    const auto before = receiver->cycles.load();
    qtr::syncWait(conductor->restartAudioPreview());
    EXPECT_TRUE(conductor->initialized());
    EXPECT_TRUE(eventually([&] { return receiver->cycles.load() > before + 20; }));
    conductor->tearDownGraph();
    EXPECT_FALSE(conductor->initialized());
}

// The sound server lists no output yet when the preview starts (it answered after the
// start-up wait): the preview starts once the device list changes, and the graph runs.
TEST_F(SoundServerFixture, APreviewWithoutAnOutputStartsWhenTheDeviceListChanges) {
    std::atomic<bool> listed{false};
    ConductorEnvironment env;
    env.listenForRestarts = false;
    env.useNewSCKitAudioMethod = true;
    env.defaultOutputDevice = [&]() -> qtr::AudioDevicePtr {
        return listed.load() ? qtr::AudioDevice::deviceForCoreAudioUID("test_out") : nullptr;
    };
    env.deviceForUID = [&](const std::string& uid) -> qtr::AudioDevicePtr {
        return listed.load() ? qtr::AudioDevice::deviceForCoreAudioUID(uid) : nullptr;
    };
    auto conductor = Audio2ConductorReal::create(settings.publisher(), [](const QUuid&) { return std::nullopt; }, env);
    feed = conductor->ablBufferPool()->sampleBufferPublisher().sink(
        [r = receiver](const qtr::platform::AudioSampleBuffer& b) { r->take(b); });
    EXPECT_THROW(qtr::syncWait(conductor->startAudioPreview()), Audio2ConductorReal::StartError);
    EXPECT_FALSE(conductor->initialized());
    EXPECT_TRUE(conductor->previewWaitsForOutputDevice());
    // Another notice while nothing is listed leaves it waiting.
    qtr::NotificationCenter::defaultCenter().post(qtr::kAudioDevicesChanged);
    qtr::MixerActor::run(conductor->mixerActor(), [] {});
    EXPECT_FALSE(conductor->initialized());

    listed = true;
    qtr::NotificationCenter::defaultCenter().post(qtr::kAudioDevicesChanged);
    ASSERT_TRUE(eventually([&] { return conductor->initialized(); })) << "the preview did not start";
    EXPECT_FALSE(conductor->previewWaitsForOutputDevice());
    EXPECT_EQ(conductor->previewDevice()->deviceUID(), "test_out");
    EXPECT_TRUE(eventually([&] { return receiver->cycles.load() > 20; })) << "no stream output";
    conductor->tearDownGraph();
}

}  // namespace
}  // namespace dovovo
