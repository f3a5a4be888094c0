// A microphone's level metering lasts as long as its input: each device input added gets a
// running level monitor and its subscription, and a removed one lets them go, however many
// come and go. The inputs are capture inputs on a null device of the null backend.
#include <gtest/gtest.h>

#include "Dovovo6/Audio/tests/FakeMicrophoneConductor.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/CaptureDeviceRingInput.h"
#include "platform/pulse/NullIoBackend.h"

namespace dovovo {
namespace {

struct MicrophoneMetering : ::testing::Test, testing::FakeMicrophoneConductor {
    MicrophoneMetering() : FakeMicrophoneConductor("desk-mic", "Desk Mic", "Audio Input") {
        backend->addDevice({"desk-mic", 0, {}, {}, false});
        qtr::platform::io::installIoBackend(backend);
    }
    ~MicrophoneMetering() override {
        Audio2ConductorReal::release(conductor);
        qtr::platform::io::installIoBackend(nullptr);
    }
    std::shared_ptr<qtr::platform::io::NullBackend> backend =
        qtr::platform::io::NullBackend::make(qtr::platform::io::NullBackend::Clock::manual);
    std::size_t metered() {
        return qtr::MixerActor::run(conductor->mixerActor(), [&] { return conductor->meteredInputCount(); });
    }
};

TEST_F(MicrophoneMetering, AddingAndRemovingAMicrophoneTwoHundredTimesLeavesNoMeterBehind) {
    createConductor(
        [](const qtr::AudioDevicePtr& d) { return qtr::makeCaptureDeviceRingInput(d, "desk", 512, std::nullopt); },
        std::make_shared<qtr::rx::VirtualTimeScheduler>(0), [] { return true; });
    ASSERT_EQ(metered(), 0u);
    for (int i = 0; i < 200; ++i) {
        qtr::syncWait(conductor->addLayerAudio(mic));
        ASSERT_TRUE(qtr::syncWait(conductor->hasAudioInput(mic))) << i;
        if (i == 0) {
            EXPECT_EQ(metered(), 2u) << "the input metered, its monitor running";
        }
        qtr::syncWait(conductor->removeLayerAudio(mic));
    }
    EXPECT_EQ(metered(), 0u) << "meters kept after their inputs went";
    qtr::syncWait(conductor->addLayerAudio(mic));
    EXPECT_EQ(metered(), 2u) << "the microphone added again is metered";
    conductor->tearDownGraph();
    EXPECT_EQ(metered(), 0u) << "a graph torn down keeps no meter";
}

}  // namespace
}  // namespace dovovo
