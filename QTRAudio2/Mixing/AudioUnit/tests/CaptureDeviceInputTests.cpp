// Capture devices as named mixer inputs, with a fake device input in place of the
// buffered one.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"

using namespace qtr;

namespace {

struct StartPlan {
    bool ok = true;
    bool withError = false;
};

class FakeDeviceInput final : public QTRAU_Renderable, public CaptureDeviceInputSource, public PowerComputingSource {
public:
    FakeDeviceInput(AudioDevicePtr device, std::string nodeName, StartPlan plan)
        : device_(std::move(device)), nodeName(std::move(nodeName)), plan_(plan) {}
    AVAudioFormat producesAudioInFormat() const override { return *AVAudioFormat::standardFormat(44100, 1); }
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t,
                             ca::AudioBufferList*) override {
        return 0;
    }
    AudioDevicePtr inputDevice() const override { return device_; }
    void startCaptureAsync(std::function<void(bool, std::optional<QTRError>)> completion) override {
        ++starts;
        std::thread([completion, plan = plan_] {
            completion(plan.ok, plan.withError ? std::optional<QTRError>(QTRError::errorWithMessage("no stream"))
                                               : std::nullopt);
        }).detach();
    }
    void setComputePowerLevels(bool on) override { computePowerLevels = on; }

    AudioDevicePtr device_;
    std::string nodeName;
    StartPlan plan_;
    std::atomic<int> starts{0};
    std::atomic<bool> computePowerLevels{false};
};

class CaptureDeviceInputs : public qtr::testing::AudioDeviceFixture {
protected:
    void SetUp() override {
        AudioDeviceFixture::SetUp();
        setCaptureDeviceInputFactory([this](const AudioDevicePtr& device, const std::string& nodeName, std::uint32_t pull,
                                            std::optional<rx::Publisher<bool>>) {
            EXPECT_EQ(pull, 512u);
            auto input = std::make_shared<FakeDeviceInput>(device, nodeName, plan);
            made.push_back(input);
            return input;
        });
        mixer = AU_AudioMixer::make();
        mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
    }
    void TearDown() override {
        mixer.reset();
        setCaptureDeviceInputFactory(nullptr);
        AudioDeviceFixture::TearDown();
    }
    AudioDevicePtr mic(const std::string& uid, const std::string& name) {
        hal->addDevice(Fake::makeDevice(uid, name, 1, 0));
        return AudioDevice::deviceForCoreAudioUID(uid);
    }
    FakeDeviceInput* sourceOf(const std::string& name) {
        auto t = mixer->trackingFor(name);
        return t ? dynamic_cast<FakeDeviceInput*>(t->node->source().get()) : nullptr;
    }

    StartPlan plan;
    std::vector<std::shared_ptr<FakeDeviceInput>> made;
    std::shared_ptr<AU_AudioMixer> mixer;
};

TEST_F(CaptureDeviceInputs, VolumesClampAndNewInputsAreHeardByDefault) {
    struct Case {
        std::optional<double> volume;
        std::uint8_t percent;
    };
    const Case cases[] = {{1.7, 100}, {-0.2, 0}, {std::nan(""), 0}, {std::nullopt, 100}, {0.5, 50}};
    auto device = mic("mic1", "Mic One");
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "in" + std::to_string(i++);
        setAVFInputDevice(*mixer, name, device, std::nullopt, c.volume, std::nullopt);
        auto t = mixer->trackingFor(name);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->volume.load(), c.percent) << name;
        EXPECT_EQ(t->monitoring(), MonitoringOptions::outputAndMonitored);
        EXPECT_EQ(sourceOf(name)->nodeName, name + "-Mic One");
    }
}

TEST_F(CaptureDeviceInputs, SameDeviceOnlyUpdatesMonitoringAtFullVolume) {
    auto device = mic("mic1", "Mic One");
    setAVFInputDevice(*mixer, "layer", device, MonitoringOptions::monitoredOnly, 0.3, std::nullopt);
    auto first = mixer->trackingFor("layer");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->volume.load(), 30);

    setAVFInputDevice(*mixer, "layer", device, std::nullopt, 0.3, std::nullopt);  // monitoring absent
    auto again = mixer->trackingFor("layer");
    EXPECT_EQ(again, first);  // nothing rebuilt
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->starts.load(), 1);
    EXPECT_EQ(again->monitoring(), MonitoringOptions::monitoredOnly);
    EXPECT_EQ(again->volume.load(), 100);  // volume 1.0, not the requested 0.3

    setAVFInputDevice(*mixer, "layer", CaptureDevice{"mic1", "Mic One", "", {MediaType::audio}}, MonitoringOptions::outputOnly,
                      std::nullopt, std::nullopt);
    EXPECT_EQ(mixer->trackingFor("layer")->monitoring(), MonitoringOptions::outputOnly);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(CaptureDeviceInputs, AnotherDeviceReplacesTheInput) {
    auto a = mic("mic1", "Mic One");
    auto b = mic("mic2", "");
    setAVFInputDevice(*mixer, "layer", a, std::nullopt, 1.0, std::nullopt);
    auto old = mixer->trackingFor("layer");
    setAVFInputDevice(*mixer, "layer", b, std::nullopt, 1.0, std::nullopt);
    auto now = mixer->trackingFor("layer");
    ASSERT_TRUE(now);
    EXPECT_NE(now, old);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->nodeName, "layer-<no device name>");
    EXPECT_EQ(sourceOf("layer")->inputDevice()->deviceUID(), "mic2");
}

TEST_F(CaptureDeviceInputs, BadInputAndFailedStarts) {
    // No audio device behind the capture device: nothing changes.
    const auto before = mixer->getNamesOfBufferProviders();
    try {
        setAVFInputDevice(*mixer, "x", CaptureDevice{"nowhere", "Ghost", "", {MediaType::audio}}, std::nullopt, 1.0,
                          std::nullopt);
        FAIL() << "expected noAudioDevice";
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::noAudioDevice);
    }
    EXPECT_EQ(mixer->getNamesOfBufferProviders(), before);

    // Before the mixer has an output format.
    auto fresh = AU_AudioMixer::make();
    auto device = mic("mic1", "Mic One");
    try {
        setAVFInputDevice(*fresh, "x", device, std::nullopt, 1.0, std::nullopt);
        FAIL() << "expected noOutputFormatSetup";
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::noOutputFormatSetup);
    }
    EXPECT_TRUE(made.empty());

    // A start that fails without an error returns normally, saying so; the entry stays.
    plan = {false, false};
    EXPECT_FALSE(setAVFInputDevice(*mixer, "quiet", device, std::nullopt, 1.0, std::nullopt));
    EXPECT_TRUE(mixer->trackingFor("quiet"));
    // With an error, the error comes back; the entry stays too.
    plan = {false, true};
    EXPECT_THROW(setAVFInputDevice(*mixer, "loud", device, std::nullopt, 1.0, std::nullopt), AudioErrors);
    EXPECT_TRUE(mixer->trackingFor("loud"));
}

TEST_F(CaptureDeviceInputs, PowerMeteringFollowsTheMixerSwitch) {
    auto device = mic("mic1", "Mic One");
    mixer->setComputePowerLevels(true);
    setAVFInputDevice(*mixer, "a", device, std::nullopt, 1.0, std::nullopt);
    EXPECT_TRUE(made[0]->computePowerLevels.load());  // at creation
    mixer->setComputePowerLevels(false);
    mixer->getNamesOfBufferProviders();  // waits for the actor's queue
    EXPECT_FALSE(made[0]->computePowerLevels.load());
}

// A capture that did not start is started again as it is: the same input, no new one.
TEST_F(CaptureDeviceInputs, AnInputThatDidNotStartIsStartedAgainInPlace) {
    auto device = mic("mic1", "Mic One");
    plan = {false, true};
    EXPECT_THROW(setAVFInputDevice(*mixer, "layer", device, std::nullopt, 1.0, std::nullopt), AudioErrors);
    EXPECT_EQ(captureInputFor(*mixer, "layer", "mic1"), sourceOf("layer"));
    EXPECT_EQ(captureInputFor(*mixer, "layer", "mic2"), nullptr);
    EXPECT_EQ(captureInputFor(*mixer, "other", "mic1"), nullptr);

    made[0]->plan_ = {true, false};
    std::promise<bool> result;
    ASSERT_TRUE(startCaptureInput(*mixer, "layer", [&](bool ok, std::optional<QTRError>) { result.set_value(ok); }));
    EXPECT_TRUE(result.get_future().get());
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->starts.load(), 2);
    EXPECT_EQ(sourceOf("layer"), made[0].get());

    // A name without a capture input: nothing to start, no call.
    bool called = false;
    EXPECT_FALSE(startCaptureInput(*mixer, "nothing", [&](bool, std::optional<QTRError>) { called = true; }));
    EXPECT_FALSE(called);
}

}  // namespace
