// The capture input of an audio device: on the null device (hand-driven, and one that
// cannot start) and on a tone source of the test sound server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRVideo2/Capture2/AVF/CaptureDeviceDiscovery.h"
#include "platform/pulse/NullIoBackend.h"
#include "platform/pulse/PulseAudioHal.h"
#include "platform/pulse/PulseIoBackend.h"
#include "platform/pulse/tests/PrivateNullSink.h"

using namespace qtr;
using namespace std::chrono_literals;

namespace {

// What the input handed over, kept for the test's thread (the handler runs on the I/O thread).
struct Heard {
    std::mutex mutex;
    std::uint64_t frames = 0;
    float peak = 0;
    std::uint32_t channels = 0;

    CaptureDeviceInput::SampleHandler handler(std::uint32_t channelCount) {
        channels = channelCount;
        return [this](const float* samples, std::uint32_t count, const platform::io::IoTime&) {
            float loudest = 0;
            for (std::uint32_t i = 0; i < count * channels; ++i) loudest = std::max(loudest, std::fabs(samples[i]));
            std::lock_guard lock(mutex);
            frames += count;
            peak = std::max(peak, loudest);
        };
    }
    std::uint64_t framesHeard() {
        std::lock_guard lock(mutex);
        return frames;
    }
    float loudest() {
        std::lock_guard lock(mutex);
        return peak;
    }
};

class CaptureInputOnNullDevice : public qtr::testing::AudioDeviceFixture {
protected:
    void SetUp() override {
        AudioDeviceFixture::SetUp();
        CaptureDeviceDiscovery::setSources(nullptr, nullptr);
        backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::manual);
        platform::io::NullBackend::Device mic{"null-mic", 0, {}, {}, false};
        mic.generator = [](float* out, std::uint32_t frames, std::uint32_t channels, const platform::io::IoTime&) {
            for (std::uint32_t i = 0; i < frames * channels; ++i) out[i] = 0.25f;
        };
        backend->addDevice(mic);
        backend->addDevice({"broken-mic", 0, {}, {}, true});
        platform::io::installIoBackend(backend);
        add("null-mic", 2, 0);
        add("broken-mic", 1, 0);
        add("speaker", 0, 2);
    }
    void TearDown() override {
        platform::io::installIoBackend(nullptr);
        AudioDeviceFixture::TearDown();
    }
    std::shared_ptr<platform::io::NullBackend> backend;
};

}  // namespace

TEST_F(CaptureInputOnNullDevice, OpensTheMicrophoneForCaptureAndHandsOnItsSamples) {
    auto mic = AudioDevice::deviceForCoreAudioUID("null-mic");
    ASSERT_TRUE(mic);
    Heard heard;
    QTRError error;
    auto input = CaptureDeviceDiscovery::inputDeviceForAudioDevice(*mic, &error, heard.handler(2));
    ASSERT_TRUE(input) << error.localizedDescription();
    EXPECT_TRUE(error.userInfo.empty());
    EXPECT_EQ(input->device().uniqueID, "null-mic");
    EXPECT_EQ(input->device(), *CaptureDeviceDiscovery::captureDeviceForAudioDevice(*mic));
    EXPECT_EQ(input->channels(), 2u);
    EXPECT_EQ(input->sampleRate(), mic->nominalSampleRate());
    EXPECT_TRUE(input->isRunning());

    backend->advance(2048);
    EXPECT_EQ(heard.framesHeard(), 2048u);
    EXPECT_FLOAT_EQ(heard.loudest(), 0.25f);

    // The device goes: the input says so, and hears nothing more.
    backend->removeDevice("null-mic");
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(input->failure().empty());
    backend->advance(2048);
    EXPECT_EQ(heard.framesHeard(), 2048u);
}

TEST_F(CaptureInputOnNullDevice, WithoutACaptureDeviceNothingAndTheErrorUntouched) {
    auto speaker = AudioDevice::deviceForCoreAudioUID("speaker");
    ASSERT_TRUE(speaker);
    QTRError error = QTRError::make("untouched", 7, "as it was");
    EXPECT_FALSE(CaptureDeviceDiscovery::inputDeviceForAudioDevice(*speaker, &error));
    EXPECT_EQ(error.domain, "untouched");
    EXPECT_EQ(error.localizedDescription(), "as it was");
}

// Each way of not being opened gives nothing and says why, after the device's name.
TEST_F(CaptureInputOnNullDevice, ADeviceThatCannotBeOpenedGivesNothingAndTheError) {
    auto broken = AudioDevice::deviceForCoreAudioUID("broken-mic");
    ASSERT_TRUE(broken);
    QTRError error;
    EXPECT_FALSE(CaptureDeviceDiscovery::inputDeviceForAudioDevice(*broken, &error));
    EXPECT_EQ(error.domain, "QTR");
    EXPECT_EQ(error.localizedDescription(),
              "Could not open broken-mic name for capture: The null audio device 'broken-mic' cannot start");
    EXPECT_FALSE(CaptureDeviceDiscovery::inputDeviceForAudioDevice(*broken, nullptr)) << "no error asked for";

    // A microphone that the sound backend does not serve.
    add("unserved-mic", 1, 0);
    auto unserved = AudioDevice::deviceForCoreAudioUID("unserved-mic");
    ASSERT_TRUE(unserved);
    EXPECT_FALSE(CaptureDeviceDiscovery::inputDeviceForAudioDevice(*unserved, &error));
    EXPECT_EQ(error.localizedDescription(),
              "Could not open unserved-mic name for capture: No null audio device named 'unserved-mic'");

    platform::io::installIoBackend(nullptr);
    auto mic = AudioDevice::deviceForCoreAudioUID("null-mic");
    EXPECT_FALSE(CaptureDeviceDiscovery::inputDeviceForAudioDevice(*mic, &error));
    EXPECT_EQ(error.localizedDescription(), "Could not open null-mic name for capture: no audio backend is installed");
}

// A tone source of the test sound server (a source of its own: tests share the server) is
// opened for capture and its tone comes through; when the source goes, the input fails.
TEST(CaptureInputOnTestSoundServer, OpensATonesSourceAndHearsIt) {
    const std::string uid = "capture_input_tone_" + std::to_string(::getpid());
    auto tone = std::make_unique<qtr::testing::PrivateModule>("module-sine-source source_name=" + uid +
                                                              " rate=48000 frequency=440");
    ASSERT_TRUE(tone->ok());
    auto hal = platform::PulseAudioHal::create();
    ASSERT_TRUE(hal->isConnected()) << hal->lastError();
    qtr::testing::resetAudioDevices(hal);
    CaptureDeviceDiscovery::setSources(nullptr, nullptr);
    platform::io::installIoBackend(std::make_shared<platform::io::PulseBackend>());
    struct Reset {
        ~Reset() {
            platform::io::installIoBackend(nullptr);
            qtr::testing::resetAudioDevices(nullptr);
        }
    } reset;

    auto mic = AudioDevice::deviceForCoreAudioUID(uid);
    ASSERT_TRUE(mic);
    {
        Heard heard;
        QTRError error;
        auto input =
            CaptureDeviceDiscovery::inputDeviceForAudioDevice(*mic, &error, heard.handler(mic->numberOfChannels(true)));
        ASSERT_TRUE(input) << error.localizedDescription();
        EXPECT_TRUE(input->isRunning());
        EXPECT_EQ(input->device().uniqueID, uid);
        EXPECT_EQ(input->sampleRate(), 48000);
        // A tenth of a second of the tone (the source plays it at half of full scale).
        qtr::testing::eventually([&] { return heard.framesHeard() >= 4800 && heard.loudest() > 0.4f; }, 5000ms);
        EXPECT_GE(heard.framesHeard(), 4800u);
        EXPECT_NEAR(heard.loudest(), 0.5f, 0.05f);

        tone.reset();  // the source goes
        qtr::testing::eventually([&] { return !input->isRunning(); }, 5000ms);
        EXPECT_FALSE(input->isRunning());
        EXPECT_FALSE(input->failure().empty());
    }
}
