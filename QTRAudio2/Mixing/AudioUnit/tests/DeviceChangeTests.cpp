// The mixer's reaction to a device change of one of its inputs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerDeviceChange.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUHal.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_BufferedDeviceInput.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "platform/pulse/NullIoBackend.h"  // the device-stream interfaces

using namespace qtr;
using namespace std::chrono_literals;

namespace {

// A source whose rate and channels a test changes, as a device would.
class ChangingSource final : public QTRAU_Renderable {
public:
    std::atomic<double> rate{44100};
    std::atomic<std::uint32_t> channels{1};
    std::atomic<bool> broken{false};  // cannot tell its format
    AVAudioFormat producesAudioInFormat() const override {
        if (broken) throw AudioErrors(AudioErrors::cannotCreateFormat);
        return *AVAudioFormat::standardFormat(rate, channels);
    }
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t,
                             ca::AudioBufferList*) override {
        return 0;
    }
};

struct ErrorRecorder final : AU_AudioMixer1Delegate {
    std::atomic<int> errors{0};
    void error(const std::string&, const std::optional<QTRError>&) override { ++errors; }
    void __core_audio_streamOutput(const ca::AudioBufferList*, const ca::AudioTimeStamp&, std::uint32_t,
                                   const AVAudioFormat&) override {}
    void streamOutputPowerDidChange(float) override {}
};

class DeviceChange : public qtr::testing::AudioDeviceFixture {
protected:
    void SetUp() override {
        AudioDeviceFixture::SetUp();
        mixer = AU_AudioMixer::make();
        mixer->setStreamOutputDelegate(&recorder);
        mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
        mixer->setInputDevice("mic", source, MonitoringOptions::outputAndMonitored);
        mixer->setInputDevice("other", std::make_shared<ChangingSource>(), MonitoringOptions::outputOnly);
    }
    void TearDown() override {
        mixer->setStreamOutputDelegate(nullptr);
        mixer.reset();
        AudioDeviceFixture::TearDown();
    }
    std::shared_ptr<ChangingSource> source = std::make_shared<ChangingSource>();
    ErrorRecorder recorder;
    std::shared_ptr<AU_AudioMixer> mixer;
};

TEST_F(DeviceChange, ARateChangeSeenThroughAnyUnitOfTheInputResetsItsConverter) {
    auto tracking = mixer->trackingFor("mic");
    source->rate = 32000;
    // Posted by the converter, not by the source: the input is still found.
    syncWait(mixer->handleAudioObjectChangedNotification(static_cast<const AU_AbstractAU*>(&tracking->node->converter())));
    EXPECT_EQ(tracking->node->converter().fromFormat().sampleRate, 32000);
    EXPECT_TRUE(mixer->needsReconnectionInFuture());
    EXPECT_TRUE(mixer->trackingFor("mic"));
    EXPECT_EQ(recorder.errors.load(), 0);

    source->rate = 22050;
    syncWait(mixer->handleAudioObjectChangedNotification(&tracking->node->varispeedForSync()));
    EXPECT_EQ(tracking->node->converter().fromFormat().sampleRate, 22050);
}

// A mono microphone replaced by a stereo one of the same device: the chain is set up again
// for two channels at the engine rate and the input stays in the mix; back to mono alike.
TEST_F(DeviceChange, AnInputWhoseChannelsChangeIsSetUpAgainAndStays) {
    auto tracking = mixer->trackingFor("mic");
    for (const std::uint32_t channels : {2u, 1u, 2u}) {
        source->channels = channels;
        syncWait(mixer->handleAudioObjectChangedNotification(source.get()));
        ASSERT_EQ(mixer->trackingFor("mic"), tracking) << channels;
        EXPECT_EQ(tracking->node->converter().fromFormat().channelsPerFrame, channels);
        EXPECT_EQ(tracking->node->converter().toFormat().channelsPerFrame, channels);
        EXPECT_EQ(tracking->node->converter().toFormat().sampleRate, 48000) << "the engine rate is kept";
        const auto produced = tracking->node->producesAudioInFormat();
        EXPECT_EQ(produced.channelCount(), channels);
        EXPECT_EQ(produced.sampleRate(), 48000);
        EXPECT_FALSE(produced.isInterleaved());
    }
    EXPECT_EQ(recorder.errors.load(), 0);
    EXPECT_TRUE(mixer->needsReconnectionInFuture());
}

TEST_F(DeviceChange, AnInputThatCannotFollowIsDroppedReportedAndTheRestReconnected) {
    source->broken = true;  // cannot tell its new format
    EXPECT_THROW(syncWait(mixer->handleAudioObjectChangedNotification(source.get())), AudioErrors);
    EXPECT_FALSE(mixer->trackingFor("mic"));
    EXPECT_TRUE(mixer->trackingFor("other"));
    EXPECT_EQ(recorder.errors.load(), 1);
    EXPECT_TRUE(mixer->needsReconnectionInFuture());  // the preview does not stay dead
}

TEST_F(DeviceChange, AnUnknownObjectOnlyWarns) {
    qtr::testing::LogCapture log(Shared2::audio());
    int unrelated = 0;
    syncWait(mixer->handleAudioObjectChangedNotification(&unrelated));
    bool warned = false;
    for (const auto& l : log.lines())
        warned = warned || l.find("could not find a matching/related tracked audio source") != std::string::npos;
    EXPECT_TRUE(warned);
    EXPECT_EQ(recorder.errors.load(), 0);
}

// The mixer's own observer: a notice posted on the default centre reaches the input; a
// failure to follow is logged.
TEST_F(DeviceChange, APostedNoticeIsHandledAndAFailureToFollowIsLogged) {
    qtr::testing::LogCapture log(Shared2::audio());
    auto tracking = mixer->trackingFor("mic");
    source->rate = 32000;
    NotificationCenter::defaultCenter().post(kNotification_AU_NeedsReconfiguration,
                                             NeedsReconfigurationNotice{source.get(), kAudioDevicePropertyActualSampleRate});
    // The converter belongs to the mixer's actor: read it there.
    const auto converterRate = [&] {
        return MixerActor::run(mixer->actor(), [&] { return tracking->node->converter().fromFormat().sampleRate; });
    };
    EXPECT_TRUE(main->runUntil([&] { return converterRate() == 32000; }, 5s));

    // Two changes of its channels within a moment: the input follows the last one.
    for (const std::uint32_t channels : {2u, 1u, 2u}) {
        source->channels = channels;
        NotificationCenter::defaultCenter().post(kNotification_AU_NeedsReconfiguration,
                                                 NeedsReconfigurationNotice{source.get(), kAudioDevicePropertyStreamConfiguration});
    }
    const auto converterChannels = [&] {
        return MixerActor::run(mixer->actor(), [&] { return tracking->node->converter().fromFormat().channelsPerFrame; });
    };
    EXPECT_TRUE(main->runUntil([&] { return converterChannels() == 2; }, 5s));
    MixerActor::run(mixer->actor(), [] {});
    EXPECT_EQ(mixer->trackingFor("mic"), tracking);
    EXPECT_EQ(recorder.errors.load(), 0);

    source->broken = true;
    NotificationCenter::defaultCenter().post(kNotification_AU_NeedsReconfiguration,
                                             NeedsReconfigurationNotice{source.get(), kAudioDevicePropertyStreamConfiguration});
    const auto logged = [&] {
        for (const auto& l : log.lines())
            if (l.find("Failed to update the AU mixer: ") != std::string::npos &&
                l.find("cannotCreateFormat") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(main->runUntil(logged, 5s));
    EXPECT_FALSE(mixer->trackingFor("mic"));
    EXPECT_EQ(recorder.errors.load(), 1);
}

// A capture device that answers late: its streams say they run only when the test lets
// them (answer()), as a device that takes its time to start would.
class LateDevice final : public platform::io::Backend {
public:
    static constexpr const char* kName = "late-mic";

    class LateStream final : public platform::io::Stream {
    public:
        LateStream(LateDevice& device, platform::io::StreamClient* client) : device_(device), client_(client) {}
        ~LateStream() override { device_.forget(this); }
        bool start(std::string*) override {
            state_.store(platform::io::StreamState::starting);
            device_.asked(this);
            return true;
        }
        void stop() override {
            state_.store(platform::io::StreamState::stopped);
            device_.forget(this);
        }
        platform::io::StreamState state() const override { return state_.load(); }
        // A microphone's stream: only playback pauses.
        void setPaused(bool) override {}
        bool paused() const override { return false; }
        std::uint32_t quantum() const override { return 512; }
        double latencySeconds() const override { return 0; }
        void run() {
            state_.store(platform::io::StreamState::running);
            client_->stateChanged(platform::io::StreamState::running, "");
        }

    private:
        LateDevice& device_;
        platform::io::StreamClient* client_;
        std::atomic<platform::io::StreamState> state_{platform::io::StreamState::stopped};
    };

    std::unique_ptr<platform::io::Stream> open(const platform::io::StreamRequest&, platform::io::StreamClient* client,
                                               std::string*) override {
        return std::make_unique<LateStream>(*this, client);
    }
    bool servesDevice(const std::string& device) const override { return device == kName; }

    // Starts asked for so far.
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    // The started streams now run (told on this thread, as a backend thread would).
    void answer() {
        std::vector<LateStream*> pending;
        {
            std::lock_guard lock(mutex_);
            pending.swap(pending_);
        }
        for (auto* stream : pending) stream->run();
    }

private:
    void asked(LateStream* stream) {
        std::lock_guard lock(mutex_);
        ++starts_;
        pending_.push_back(stream);
    }
    void forget(LateStream* stream) {
        std::lock_guard lock(mutex_);
        std::erase(pending_, stream);
    }
    mutable std::mutex mutex_;
    std::vector<LateStream*> pending_;
    int starts_ = 0;
};

// How spawned reactions ended, and how many device starts each had seen by then.
struct Reactions {
    std::atomic<int> ended{0};
    std::atomic<int> failed{0};
    std::mutex mutex;
    std::vector<int> startsSeenAtEnd;
};

Task<void> counted(Task<void> reaction, Reactions& into, const LateDevice& device) {
    if (!co_await qtr::attempt(std::move(reaction))) ++into.failed;
    {
        std::lock_guard lock(into.mutex);
        into.startsSeenAtEnd.push_back(device.starts());
    }
    ++into.ended;
}

class DeviceChangeOnLateDevice : public DeviceChange {
protected:
    void SetUp() override {
        platform::io::installIoBackend(late);
        DeviceChange::SetUp();
        input = AU_BufferedDeviceInput::make(NullAudioDevice::make(LateDevice::kName, 48000, 1, 0), "late", 512);
        mixer->setInputDevice("late", input, MonitoringOptions::outputAndMonitored);
    }
    void TearDown() override {
        input.reset();
        DeviceChange::TearDown();
        platform::io::installIoBackend(nullptr);
    }
    // Starts a reaction to the device input's notice on the actor, as the observer does.
    void react(Reactions& into) {
        spawn(mixer->actor(), counted(mixer->handleAudioObjectChangedNotification(input.get()), into, *late));
    }
    std::shared_ptr<LateDevice> late = std::make_shared<LateDevice>();
    std::shared_ptr<AU_BufferedDeviceInput> input;
};

TEST_F(DeviceChangeOnLateDevice, OtherMixerWorkRunsWhileTheDeviceRestarts) {
    Reactions reactions;
    react(reactions);
    ASSERT_TRUE(qtr::testing::eventually([&] { return late->starts() == 1; }, 5000ms));

    // The restart waits for the device; a request of another caller is served meanwhile.
    std::atomic<bool> served{false};
    std::thread caller([&] {
        mixer->setRateForInput("other", 1.5);
        served = true;
    });
    const bool servedWhileRestarting = qtr::testing::eventually([&] { return served.load(); }, 5000ms);
    EXPECT_TRUE(servedWhileRestarting);
    EXPECT_EQ(reactions.ended.load(), 0);

    late->answer();
    caller.join();
    ASSERT_TRUE(qtr::testing::eventually([&] { return reactions.ended.load() == 1; }, 5000ms));
    EXPECT_EQ(reactions.failed.load(), 0);
    EXPECT_TRUE(input->hal()->isAudioUnitRunning());
    EXPECT_TRUE(mixer->trackingFor("late"));
    EXPECT_TRUE(mixer->needsReconnectionInFuture());
    EXPECT_EQ(recorder.errors.load(), 0);
    // The diagram knows the input by its device's name and its unit's identifier.
    EXPECT_EQ(input->labelForGraphNode(), LateDevice::kName);
    EXPECT_EQ(input->identifierForGraphNode(), input->uniqueID());
}

TEST_F(DeviceChangeOnLateDevice, NoticesForOneInputRestartItsDeviceOneAfterAnother) {
    // One device change posts a notice per changed property.
    Reactions reactions;
    react(reactions);
    react(reactions);
    ASSERT_TRUE(qtr::testing::eventually([&] { return late->starts() >= 1; }, 5000ms));
    // Both reactions reached the actor; the second waits for the first's restart.
    MixerActor::run(mixer->actor(), [] {});
    EXPECT_EQ(late->starts(), 1);
    EXPECT_EQ(reactions.ended.load(), 0);

    EXPECT_TRUE(qtr::testing::eventually(
        [&] {
            late->answer();
            return reactions.ended.load() == 2;
        },
        5000ms));
    EXPECT_EQ(reactions.failed.load(), 0);
    EXPECT_EQ(late->starts(), 2);
    {
        std::lock_guard lock(reactions.mutex);
        EXPECT_EQ(reactions.startsSeenAtEnd, (std::vector<int>{1, 2}));
    }
    EXPECT_TRUE(input->hal()->isAudioUnitRunning());
    EXPECT_TRUE(mixer->trackingFor("late"));
    EXPECT_EQ(recorder.errors.load(), 0);
}

TEST_F(DeviceChangeOnLateDevice, AnInputRemovedWhileItsDeviceRestartsIsLeftAlone) {
    Reactions reactions;
    react(reactions);
    ASSERT_TRUE(qtr::testing::eventually([&] { return late->starts() == 1; }, 5000ms));
    std::thread caller([&] { mixer->removeInputDevice("late", true); });
    const bool removed = qtr::testing::eventually([&] { return !mixer->haveBufferProviderWith("late"); }, 5000ms);
    EXPECT_TRUE(removed);
    late->answer();
    caller.join();
    ASSERT_TRUE(qtr::testing::eventually([&] { return reactions.ended.load() == 1; }, 5000ms));
    EXPECT_EQ(reactions.failed.load(), 0);
    EXPECT_EQ(recorder.errors.load(), 0);
    EXPECT_FALSE(mixer->trackingFor("late"));
}

}  // namespace
