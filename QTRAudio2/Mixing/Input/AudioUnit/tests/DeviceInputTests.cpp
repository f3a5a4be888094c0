// The device input unit on the null device (hand-driven and failing) and on a paced test
// microphone of the test sound server: a tone played into a null sink, read at its monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "platform/pulse/NullIoBackend.h"
#include "platform/pulse/PulseAudioHal.h"
#include "platform/pulse/PulseIoBackend.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/tests/TestMicrophone.h"

using namespace qtr;
using namespace std::chrono_literals;

namespace {

// Keeps what each cycle handed over.
class RecordingInput final : public AU_DeviceInputBase {
public:
    struct Cycle {
        std::uint32_t frames;
        double sampleTime;
        float peak;
    };
    static std::shared_ptr<RecordingInput> make() { return std::shared_ptr<RecordingInput>(new RecordingInput()); }
    ca::OSStatus acceptRenderedInputBuffer(std::uint32_t*, const ca::AudioTimeStamp* ts, std::uint32_t, std::uint32_t frames,
                                           AVAudioPCMBuffer& buffer) override {
        float peak = 0;
        const auto* s = buffer.floatChannelData().at(0);
        for (std::uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(s[i]));
        std::lock_guard lock(mutex);
        cycles.push_back({frames, ts->sampleTime, peak});
        return 0;
    }
    std::vector<Cycle> snapshot() {
        std::lock_guard lock(mutex);
        return cycles;
    }
    std::mutex mutex;
    std::vector<Cycle> cycles;
};

struct Outcome {
    std::atomic<int> calls{0};
    std::atomic<bool> success{false};
    std::mutex mutex;
    std::string error;
    AU_DeviceInputBase::Completion handler() {
        return [this](bool ok, std::optional<QTRError> e) {
            {
                std::lock_guard lock(mutex);
                if (e) error = e->localizedDescription();
            }
            success.store(ok);
            calls.fetch_add(1);
        };
    }
};

class DeviceInputOnNullDevice : public qtr::testing::AudioDeviceFixture {
protected:
    void SetUp() override {
        AudioDeviceFixture::SetUp();
        backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::manual);
        platform::io::NullBackend::Device mic{"null-mic", 0, {}, {}, false};
        mic.generator = [](float* out, std::uint32_t frames, std::uint32_t channels, const platform::io::IoTime&) {
            for (std::uint32_t i = 0; i < frames * channels; ++i) out[i] = 0.25f;
        };
        backend->addDevice(mic);
        backend->addDevice({"broken-mic", 0, {}, {}, true});
        platform::io::installIoBackend(backend);
    }
    void TearDown() override {
        platform::io::installIoBackend(nullptr);
        AudioDeviceFixture::TearDown();
    }
    std::shared_ptr<platform::io::NullBackend> backend;
};

TEST_F(DeviceInputOnNullDevice, WithoutADeviceSetUpFailsAndBeforeSetUpTheCycleAnswersOne) {
    auto input = RecordingInput::make();
    QTRError error;
    EXPECT_FALSE(input->setInputDevice(nullptr, true, &error));
    EXPECT_EQ(error.localizedDescription(), "No input device given. Abort.");
    EXPECT_EQ(input->inputRenderCallback(nullptr, nullptr, 1, 512, nullptr), 1);
    EXPECT_TRUE(input->snapshot().empty());
}

TEST_F(DeviceInputOnNullDevice, CyclesHandOverFixedQuantaAndTheCleanUpHandshakeEndsThem) {
    auto input = RecordingInput::make();
    QTRError error;
    ASSERT_TRUE(input->setInputDevice(NullAudioDevice::make("null-mic", 48000, 2, 0), true, &error))
        << error.localizedDescription();
    EXPECT_EQ(input->clientFormat()->channelCount(), 2u);
    Outcome started;
    input->startAsync(started.handler());
    for (int i = 0; i < 400 && started.calls.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(started.success.load());  // a hand-driven device runs at once
    EXPECT_EQ(started.calls.load(), 1);
    Outcome again;
    input->startAsync(again.handler());  // already running: at once, on this thread
    EXPECT_EQ(again.calls.load(), 1);
    EXPECT_TRUE(again.success.load());

    backend->advance(512 * 10);
    auto cycles = input->snapshot();
    ASSERT_EQ(cycles.size(), 10u);
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        EXPECT_EQ(cycles[i].frames, 512u);
        EXPECT_EQ(cycles[i].sampleTime, 512.0 * i);
        EXPECT_EQ(cycles[i].peak, 0.25f);
    }
    EXPECT_EQ(input->stats().audioRenderCallCount.load(), 10u);

    input->halPleaseCleanUp.store(true);
    backend->advance(512);
    EXPECT_TRUE(input->halPleaseCleanUpStarted.load());
    EXPECT_TRUE(input->halPleaseCleanUpFinished.load());
    backend->advance(512 * 5);
    EXPECT_EQ(input->snapshot().size(), 10u);  // the input procedure is gone

    Outcome stopped;
    input->stopAsync(stopped.handler());
    for (int i = 0; i < 200 && stopped.calls.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(stopped.calls.load(), 1);
    EXPECT_TRUE(stopped.success.load());
}

TEST_F(DeviceInputOnNullDevice, AStartThatNeverRunsTimesOutOnceOnTheMainQueue) {
    auto input = RecordingInput::make();
    QTRError error;
    ASSERT_TRUE(input->setInputDevice(NullAudioDevice::make("broken-mic", 48000, 1, 0), true, &error));
    Outcome started;
    const auto begin = std::chrono::steady_clock::now();
    input->startAsync(started.handler());
    main->runUntil([&] { return started.calls.load() > 0; }, 4s);
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(started.calls.load(), 1);
    EXPECT_FALSE(started.success.load());
    EXPECT_NE(started.error.find("Timed out while waiting for the result of '1' from AU 'IsRunning'"), std::string::npos)
        << started.error;
    EXPECT_GE(waited, 1900ms);
    main->runFor(300ms);
    EXPECT_EQ(started.calls.load(), 1);
}

TEST_F(DeviceInputOnNullDevice, OnlyConfigurationChangesAskForAReconfiguration) {
    auto input = RecordingInput::make();
    std::vector<std::uint32_t> posted;
    auto observer = NotificationCenter::defaultCenter().addObserver(
        kNotification_AU_NeedsReconfiguration, nullptr, [&](const Notification& n) {
            const auto* notice = std::any_cast<NeedsReconfigurationNotice>(&n.object);
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->object, input.get());
            posted.push_back(notice->auDevicePropertyID);
        });
    for (auto p : {kAudioDevicePropertyActualSampleRate, kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyDeviceHasChanged,
                   kAudioDevicePropertyNominalSampleRate, kAudioDevicePropertyStreamConfiguration})
        input->devicePropertiesChanged(p);
    EXPECT_EQ(posted, (std::vector<std::uint32_t>{kAudioDevicePropertyActualSampleRate, kAudioDevicePropertyDeviceHasChanged,
                                                  kAudioDevicePropertyStreamConfiguration}));
}

// A paced microphone: our own playback stream plays a tone into a null sink of the test
// sound server; the input reads the sink's monitor.
TEST(DeviceInputOnTestSoundServer, PacedMicrophoneRunsWithFixedQuantaAndRisingSampleTimes) {
    qtr::testing::TestMicrophone tone("device_input_mic", 440, 0.5f);  // before the device list is read
    auto hal = platform::PulseAudioHal::create();
    if (!hal->isConnected()) GTEST_SKIP() << "no test sound server: " << hal->lastError();
    ASSERT_TRUE(tone.ok());
    qtr::testing::resetAudioDevices(hal);
    platform::io::installIoBackend(std::make_shared<platform::io::PulseBackend>());
    AudioObjectID micID = 0;
    ASSERT_EQ(hal->getDeviceForUID(tone.uid(), micID), 0);
    ASSERT_NE(micID, 0u);
    auto mic = AudioDevice::deviceForCoreAudioUID(tone.uid());
    ASSERT_TRUE(mic) << micID;
    auto input = RecordingInput::make();
    // However the test ends, the input stops before it goes (its cycles call into it).
    struct Stop {
        std::shared_ptr<RecordingInput>& input;
        ~Stop() {
            if (input && input->hal()) input->hal()->audioUnitStop(nullptr);
        }
    } stop{input};
    QTRError error;
    ASSERT_TRUE(input->setInputDevice(mic, true, &error)) << error.localizedDescription();
    Outcome started;
    const auto begin = std::chrono::steady_clock::now();
    input->startAsync(started.handler());
    for (int i = 0; i < 400 && started.calls.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(started.calls.load(), 1);
    EXPECT_TRUE(started.success.load()) << started.error;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    // A null sink that has been idle may sleep up to 2 s before it plays (and its monitor
    // records) anything new.
    for (int i = 0; i < 500 && input->snapshot().empty(); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1000ms);
    auto cycles = input->snapshot();
    ASSERT_GT(cycles.size(), 40u);
    float loudest = 0;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        EXPECT_EQ(cycles[i].frames, 512u) << i;
        if (i) {
            EXPECT_EQ(cycles[i].sampleTime, cycles[i - 1].sampleTime + 512) << i;
        }
        loudest = std::max(loudest, cycles[i].peak);
    }
    EXPECT_NEAR(loudest, 0.5f, 0.05f);

    input->halPleaseCleanUp.store(true);
    for (int i = 0; i < 200 && !input->halPleaseCleanUpFinished.load(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(input->halPleaseCleanUpStarted.load());
    EXPECT_TRUE(input->halPleaseCleanUpFinished.load());
    const auto after = input->snapshot().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(input->snapshot().size(), after);

    Outcome stopped;
    input->stopAsync(stopped.handler());
    for (int i = 0; i < 400 && stopped.calls.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(stopped.success.load()) << stopped.error;
    input.reset();
    platform::io::installIoBackend(nullptr);
    qtr::testing::resetAudioDevices(nullptr);
}

}  // namespace
