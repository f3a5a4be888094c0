// The device input unit on the null device (hand-driven and failing) and on a paced test
// microphone of the test sound server: a tone played into a null sink, read at its monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_BufferedDeviceInput.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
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

// The device's queue can hold an input a moment after a start's or stop's handler ran; the
// input is let go here, on the test's thread, once the queue has let go of it, so that it is
// not destroyed on the queue while the test process ends and destroys its statics. Whether
// the test held the last reference.
template <class Input>
bool letGoOnThisThread(std::shared_ptr<Input>& input) {
    input->waitForStartsAndStops();
    const bool alone = input.use_count() == 1;
    input.reset();
    return alone;
}

// What a completion handler reported. The handler keeps the state alive itself, so a test may leave its
// scope (and drop the outcome) while the device's queue is still inside the handler.
struct Outcome {
    struct State {
        std::atomic<int> calls{0};
        std::atomic<bool> success{false};
        std::mutex mutex;
        std::condition_variable called;
        std::string error;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::atomic<int>& calls = state->calls;
    std::atomic<bool>& success = state->success;
    std::string& error = state->error;

    AU_DeviceInputBase::Completion handler() {
        return [state = state](bool ok, std::optional<QTRError> e) {
            std::lock_guard lock(state->mutex);
            if (e) state->error = e->localizedDescription();
            state->success.store(ok);
            state->calls.fetch_add(1);
            state->called.notify_all();
        };
    }
    // Waits for the first completion (at most `limit`); true when it came.
    bool waitForCall(std::chrono::milliseconds limit) {
        std::unique_lock lock(state->mutex);
        return state->called.wait_for(lock, limit, [this] { return state->calls.load() > 0; });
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
    started.waitForCall(2000ms);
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
    stopped.waitForCall(1000ms);
    EXPECT_EQ(stopped.calls.load(), 1);
    EXPECT_TRUE(stopped.success.load());
    letGoOnThisThread(input);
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

// A microphone that hands over its sound in blocks (a network source, a Bluetooth or
// USB microphone, a generated source) is read block by block: the device model says how
// large its blocks are (inputDeliveryFrames), the device delivers each block at once when it
// is complete, each quantum stamped with its true capture time, and the mixer reads 512
// frames every 512 frames of time. Every frame reaches the mix once and in order, from
// the first frame of the first block on, and the distance the rate control follows stays
// at the ring's latency instead of jumping by a block at every delivery.
TEST_F(DeviceInputOnNullDevice, EveryFrameOfADeviceThatDeliversBlocksIsReadOnceAndInOrder) {
    struct Case {
        const char* name;
        std::uint32_t blockFrames;
        bool readFromFirstFrame;  // small steps: the ring begins one latency behind instead
    };
    constexpr double kRate = 48000;
    constexpr std::uint32_t kPull = 512;
    for (const Case& c : {Case{"10 ms", 480, false}, Case{"100 ms", 4800, true}, Case{"1 s", 48000, true},
                          Case{"2 s", 96000, true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<std::uint64_t> firstHostNs{0};  // the capture time of frame 0
        platform::io::NullBackend::Device mic{"block-mic", 0, {}, {}, false};
        mic.generator = [&](float* out, std::uint32_t frames, std::uint32_t channels, const platform::io::IoTime& time) {
            if (time.sampleTime == 0) firstHostNs.store(time.hostTimeNs);
            // Frame n carries n + 1: silence is never mistaken for a frame.
            for (std::uint32_t i = 0; i < frames; ++i)
                for (std::uint32_t ch = 0; ch < channels; ++ch)
                    out[i * channels + ch] = static_cast<float>(time.sampleTime + i + 1);
        };
        backend->addDevice(mic);
        auto input = AU_BufferedDeviceInput::make(NullAudioDevice::make("block-mic", kRate, 1, 0, c.blockFrames),
                                                  "block-mic", kPull);
        QTRCircularBuffer2* ring = input->buffer();
        const auto latency = static_cast<std::int64_t>(ring->dequeueLatency());
        Outcome started;
        input->startCaptureAsync(started.handler());
        started.waitForCall(2000ms);
        ASSERT_TRUE(started.success.load()) << started.error;

        ca::AudioBufferListStorage out(ca::AudioStreamDescription::float32(kRate, 1), kPull);
        const std::uint64_t total = std::max<std::uint64_t>(6 * c.blockFrames, 6 * 48000);
        std::uint64_t delivered = 0;
        std::vector<float> heard;
        heard.reserve(total);
        double furthestFromLatency = 0;
        for (std::uint64_t t = kPull; t <= total; t += kPull) {
            const std::uint64_t complete = t / c.blockFrames * c.blockFrames;  // the blocks captured by now
            if (complete > delivered) {
                backend->advance(complete - delivered);
                delivered = complete;
            }
            const std::uint64_t first = firstHostNs.load();
            const std::uint64_t now = first ? first + static_cast<std::uint64_t>(t * 1e9 / kRate) : 0;
            out.setFrameLength(kPull);
            // Before the ring begins the read answers 0 frames and silence.
            const std::int32_t read = input->readAudioIntoSuppliedBuffer(kPull, out.list(), now);
            ASSERT_TRUE(read == 0 || read == static_cast<std::int32_t>(kPull)) << read << " at " << t;
            const auto* samples = static_cast<const float*>(out.list()->buffers[0].data);
            heard.insert(heard.end(), samples, samples + kPull);
            if (ring->managedDequeueFrameNumber() > 0 && ring->pointerDistanceMAIsFull())
                furthestFromLatency = std::max(furthestFromLatency,
                                               std::fabs(static_cast<double>(ring->pointerDistanceMA() - latency)));
        }
        const auto begin = std::find_if(heard.begin(), heard.end(), [](float v) { return v != 0; });
        ASSERT_NE(begin, heard.end());
        if (c.readFromFirstFrame) EXPECT_EQ(*begin, 1.0f);
        else EXPECT_LE(*begin, static_cast<float>(latency + kPull));
        std::size_t outOfOrder = 0;
        for (auto it = begin + 1; it != heard.end(); ++it)
            if (*it != *(it - 1) + 1) ++outOfOrder;
        EXPECT_EQ(outOfOrder, 0u);
        // The reader stays one latency (and at most one block) behind the delivered frames.
        EXPECT_GE(heard.back(), static_cast<float>(delivered) - static_cast<float>(latency + c.blockFrames));
        EXPECT_LT(furthestFromLatency, 1024.0);

        Outcome stopped;
        input->stopAsync(stopped.handler());
        stopped.waitForCall(2000ms);
        EXPECT_TRUE(letGoOnThisThread(input));
        backend->removeDevice("block-mic");
    }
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
    started.waitForCall(2000ms);
    ASSERT_EQ(started.calls.load(), 1);
    EXPECT_TRUE(started.success.load()) << started.error;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    // A null sink that has been idle may sleep up to 2 s before it plays (and its monitor
    // records) anything new; then the tone has to come through.
    qtr::testing::eventually([&] {
        const auto seen = input->snapshot();
        if (seen.size() <= 40) return false;
        return std::any_of(seen.begin(), seen.end(), [](const auto& c) { return c.peak >= 0.45f; });
    }, 8000ms);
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
    qtr::testing::eventually([&] { return input->halPleaseCleanUpFinished.load(); }, 1000ms);
    EXPECT_TRUE(input->halPleaseCleanUpStarted.load());
    EXPECT_TRUE(input->halPleaseCleanUpFinished.load());
    const auto after = input->snapshot().size();
    // The sound server's real-time cycle comes about every 10 ms: several would pass here.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(input->snapshot().size(), after);

    Outcome stopped;
    input->stopAsync(stopped.handler());
    stopped.waitForCall(2000ms);
    EXPECT_TRUE(stopped.success.load()) << stopped.error;
    letGoOnThisThread(input);
    platform::io::installIoBackend(nullptr);
    qtr::testing::resetAudioDevices(nullptr);
}

}  // namespace
