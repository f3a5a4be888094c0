// The preview output rests while nothing needs its cycles: no cycle runs while no input is
// heard in the monitor and nobody takes the recording's sound; monitoring a microphone or
// taking the pool's buffers runs it again, and it rests again once neither holds. The
// devices hand over in larger blocks while nobody listens for low latency. The output and
// the microphone are devices of the null backend on a hand-driven clock.
#include <gtest/gtest.h>

#include "Dovovo6/Audio/LevelMetering.h"
#include "Dovovo6/Audio/tests/FakeMicrophoneConductor.h"
#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"
#include "QTRAudio2/Mixing/AudioUnit/IoBlockPolicy.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/CaptureDeviceRingInput.h"
#include "platform/pulse/NullIoBackend.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;

struct PreviewRest : ::testing::Test {
    PreviewRest() {
        backend->addDevice({"desk-mic", 0, {}, {}, false});
        backend->addDevice({"null-out", 0, {}, {}, false});
        qtr::platform::io::installIoBackend(backend);
        qtr::setCaptureDeviceInputFactory([](const qtr::AudioDevicePtr& d, const std::string&, std::uint32_t,
                                             std::optional<qtr::rx::Publisher<bool>>) {
            return qtr::makeCaptureDeviceRingInput(d, "desk", 512, std::nullopt);
        });
        ConductorEnvironment env;
        env.defaultOutputDevice = [this] { return output; };
        env.deviceForUID = [this](const std::string& uid) -> qtr::AudioDevicePtr {
            if (uid == "desk-mic") return mic;
            return uid == "null-out" ? output : nullptr;
        };
        env.throttleScheduler = clock;
        env.listenForRestarts = false;
        env.useNewSCKitAudioMethod = true;
        env.captureDevices = std::make_shared<FixedCaptureDeviceDirectory>(
            std::vector<CaptureDeviceInfo>{{"desk-mic", "Desk Mic", true, false, false}});
        conductor = Audio2ConductorReal::create(
            settings.publisher(), [this](const QUuid& id) -> std::optional<PresetLayer> {
                if (id == layer.id) return layer;
                return std::nullopt;
            },
            env);
    }
    ~PreviewRest() override {
        Audio2ConductorReal::release(conductor);
        qtr::setCaptureDeviceInputFactory(nullptr);
        qtr::platform::io::installIoBackend(nullptr);
    }

    // The conductor's queued work done (its actor drained twice: a pass may post another).
    void settle() {
        for (int i = 0; i < 2; ++i) qtr::MixerActor::run(conductor->mixerActor(), [] {});
    }
    // Output cycles run while `frames` frames pass on the devices' clock.
    std::uint64_t cyclesOver(std::uint64_t frames) {
        auto* hal = conductor->preview()->hal()->hal();
        const auto before = hal->playbackCycles();
        backend->advance(frames);
        return hal->playbackCycles() - before;
    }
    void monitor(qtr::MonitoringOptions option) {
        layer.specification.mutableState().setParameter("audioMonitoringOption", std::to_string(static_cast<int>(option)));
        qtr::syncWait(conductor->setVolumeAndMonitoring(layer));
        settle();
    }
    // A pause waits until the graph took its changes: one cycle, then the retry's delay.
    void letTheGraphTakeItsChanges() {
        backend->advance(512);
        clock->advance(100ms);
        settle();
    }

    std::shared_ptr<qtr::platform::io::NullBackend> backend =
        qtr::platform::io::NullBackend::make(qtr::platform::io::NullBackend::Clock::manual);
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    qtr::AudioDevicePtr mic = qtr::NullAudioDevice::make("desk-mic", 48000, 1, 0);
    qtr::AudioDevicePtr output = qtr::NullAudioDevice::make("null-out", 48000, 0, 2);
    qtr::rx::PassthroughSubject<Dovovo6AudioSettings> settings;
    PresetLayer layer = testing::FakeMicrophoneConductor::micLayer("desk-mic", "Desk Mic");
    std::shared_ptr<Audio2ConductorReal> conductor;
};

TEST_F(PreviewRest, TheOutputRunsOnlyWhileAnInputIsHeardOrTheSoundIsTaken) {
    qtr::syncWait(conductor->startAudioPreview());
    settle();
    ASSERT_TRUE(conductor->preview()->hal()->isAudioUnitRunning()) << "the preview did not start";
    EXPECT_TRUE(conductor->previewResting());
    EXPECT_EQ(cyclesOver(48000), 0u) << "cycles with nothing to hear or take";

    // A microphone recorded but not heard: still nothing for the output to do.
    layer.specification.mutableState().setParameter("audioMonitoringOption", "2");
    qtr::syncWait(conductor->addLayerAudio(layer));
    settle();
    ASSERT_TRUE(qtr::syncWait(conductor->hasAudioInput(layer)));
    EXPECT_TRUE(conductor->previewResting());
    EXPECT_EQ(cyclesOver(48000), 0u);

    const struct {
        qtr::MonitoringOptions option;
        bool heard;
    } cases[] = {{qtr::MonitoringOptions::outputAndMonitored, true},
                 {qtr::MonitoringOptions::outputOnly, false},
                 {qtr::MonitoringOptions::monitoredOnly, true},
                 {qtr::MonitoringOptions::notHeard, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qtr::description(c.option));
        monitor(c.option);
        if (!c.heard) letTheGraphTakeItsChanges();
        EXPECT_EQ(conductor->previewResting(), !c.heard);
        const auto cycles = cyclesOver(48000);
        if (c.heard) {
            EXPECT_GE(cycles, 90u) << "the monitored microphone is not played";
        } else {
            EXPECT_EQ(cycles, 0u);
        }
    }

    // Whoever takes the recording's sound runs the output as long as it takes it.
    std::atomic<std::uint64_t> taken{0};
    auto take = conductor->ablBufferPool()->sampleBufferPublisher().sink(
        [&](const qtr::platform::AudioSampleBuffer&) { taken.fetch_add(1); });
    settle();
    EXPECT_FALSE(conductor->previewResting());
    EXPECT_GE(cyclesOver(48000), 90u);
    conductor->ablBufferPool()->waitUntilPublished();
    EXPECT_GE(taken.load(), 90u) << "the recording's sound did not arrive";
    take.cancel();
    settle();
    letTheGraphTakeItsChanges();
    EXPECT_TRUE(conductor->previewResting());
    EXPECT_EQ(cyclesOver(48000), 0u);
    conductor->tearDownGraph();
}

// While the microphone is only recorded and no level is shown, the output and the
// microphone hand over several cycles per wake-up; monitoring the microphone or showing a
// level brings one cycle per hand-over back as soon as the change is made, and the blocks
// return once neither holds. The microphone keeps a sound-server source's room for blocks.
TEST_F(PreviewRest, TheDevicesHandOverInBlocksWhileNobodyListensForLowLatency) {
    mic = qtr::NullAudioDevice::make("desk-mic", 48000, 1, 0, 0, 2400);
    qtr::syncWait(conductor->startAudioPreview());
    layer.specification.mutableState().setParameter("audioMonitoringOption", "2");
    qtr::syncWait(conductor->addLayerAudio(layer));
    settle();
    auto* output = conductor->preview()->hal()->hal();
    const auto microphone = [&] {
        auto tracking = conductor->mixer()->trackingFor(Audio2ConductorReal::inputNameFor(layer));
        return tracking ? std::dynamic_pointer_cast<qtr::AU_DeviceInputBase>(tracking->node->source()) : nullptr;
    };
    ASSERT_TRUE(microphone()) << "the microphone's input is not in the mixer";
    const auto expectBlocks = [&](std::uint32_t quanta, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(conductor->ioBlockQuanta(), quanta);
        EXPECT_EQ(output->blockQuanta(), quanta) << "the output";
        EXPECT_EQ(microphone()->deviceBlockQuanta(), std::min(quanta, qtr::IoBlockPolicy::kLongestCaptureBlockQuanta))
            << "the microphone";
    };
    expectBlocks(qtr::IoBlockPolicy::kQuietBlockQuanta, "recorded, not heard");

    for (const auto option : {qtr::MonitoringOptions::outputAndMonitored, qtr::MonitoringOptions::monitoredOnly}) {
        SCOPED_TRACE(qtr::description(option));
        monitor(option);
        expectBlocks(1, "monitored");
        monitor(qtr::MonitoringOptions::outputOnly);
        expectBlocks(qtr::IoBlockPolicy::kQuietBlockQuanta, "no longer monitored");
    }

    // A metering change reaches the conductor through one more post on its actor.
    auto levels = LevelMetering::request();
    settle();
    settle();
    expectBlocks(1, "levels shown");
    levels = {};
    settle();
    settle();
    expectBlocks(qtr::IoBlockPolicy::kQuietBlockQuanta, "levels hidden");

    // The output set up again (another device, a restart) starts with the blocks in force.
    monitor(qtr::MonitoringOptions::outputAndMonitored);
    conductor->stopAudioPreview();
    conductor->startMonitorPreview();
    EXPECT_EQ(conductor->preview()->hal()->hal()->blockQuanta(), 1u);
    conductor->tearDownGraph();
}

// A capture device gathers only what its ring keeps room for, two quanta at most.
TEST(IoBlockPolicy, ACaptureDeviceGathersWhatItsRoomHolds) {
    const struct {
        std::uint32_t wanted, room, quantum, expected;
    } cases[] = {{4, 2400, 512, 2},   // a sound-server source at 48 kHz (50 ms)
                 {4, 2205, 512, 2},   // and at 44.1 kHz
                 {4, 800, 512, 1},    // at 16 kHz: no room for a second quantum
                 {4, 0, 512, 1},      // a device that delivers every cycle as it comes
                 {4, 96000, 512, 2},  // a source of a second's blocks: no more than the longest
                 {1, 96000, 512, 1},  // someone listens: one cycle, whatever the room
                 {4, 2400, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(qtr::IoBlockPolicy::captureBlockQuanta(c.wanted, c.room, c.quantum), c.expected)
            << c.wanted << " " << c.room << " " << c.quantum;
    }
    EXPECT_EQ(qtr::IoBlockPolicy::blockQuanta(false, false), qtr::IoBlockPolicy::kQuietBlockQuanta);
    EXPECT_EQ(qtr::IoBlockPolicy::blockQuanta(true, false), 1u);
    EXPECT_EQ(qtr::IoBlockPolicy::blockQuanta(false, true), 1u);
}

}  // namespace
}  // namespace dovovo
