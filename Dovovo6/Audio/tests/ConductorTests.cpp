// The conductor without a running output: request throttling, input names and the shared
// input's numbering, the devices it meters, power readings and the restart hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Dovovo6/Audio/AU_AudioMixer+SCKitAudio.h"
#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource_Audio.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUHal.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;
using testing::makeLayer;

// Waits (generously) for a condition that another thread makes true.
template <class Pred>
bool eventually(Pred done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return qtr::testing::eventually(done, limit);
}

// Runs everything the conductor's actor has queued so far (and what that queues, a few
// rounds deep).
void drainActor(const Audio2ConductorReal& conductor) {
    for (int i = 0; i < 5; ++i) qtr::MixerActor::run(conductor.mixerActor(), [] {});
}

class NoCapture final : public ApplicationSoundCapture {
public:
    void setSampleHandler(SampleHandler) override {}
    void start(const qtr::platform::ApplicationAudioSelection&) override { running = true; }
    void setSelection(const qtr::platform::ApplicationAudioSelection&) override {}
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    bool running = false;
};

struct ConductorFixture : ::testing::Test {
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    qtr::rx::PassthroughSubject<Dovovo6AudioSettings> settings;
    std::map<QUuid, PresetLayer> layers;
    std::map<std::string, qtr::AudioDevicePtr> devices;
    // The capture devices the conductors made next look layers' devices up in.
    std::shared_ptr<const CaptureDeviceDirectory> captureDevices = std::make_shared<FixedCaptureDeviceDirectory>();

    ConductorEnvironment environment(bool perLayer) {
        ConductorEnvironment env;
        env.captureDevices = captureDevices;
        env.defaultOutputDevice = [] { return nullptr; };
        env.deviceForUID = [this](const std::string& uid) -> qtr::AudioDevicePtr {
            auto it = devices.find(uid);
            return it == devices.end() ? nullptr : it->second;
        };
        env.throttleScheduler = clock;
        env.listenForRestarts = false;
        env.useNewSCKitAudioMethod = perLayer;
        env.makeSharedStream = [](std::shared_ptr<qtr::ActorFactory> actors) {
            return std::make_shared<IndependentAudioStreamOwner>(
                [] { return std::make_unique<NoCapture>(); },
                [](const std::vector<std::string>&) { return std::vector<qtr::platform::CaptureApplication>{}; },
                std::move(actors));
        };
        return env;
    }
    std::shared_ptr<Audio2ConductorReal> make(bool perLayer) {
        return Audio2ConductorReal::create(
            settings.publisher(),
            [this](const QUuid& id) -> std::optional<PresetLayer> {
                auto it = layers.find(id);
                return it == layers.end() ? std::nullopt : std::optional(it->second);
            },
            environment(perLayer));
    }
};

PresetLayer captureLayer(const std::string& name) {
    return makeLayer(name, InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen)));
}

TEST_F(ConductorFixture, TenRequestsWithinTheThrottleGiveOnePassWithTheLastReason) {
    auto conductor = make(false);
    for (int i = 0; i < 10; ++i) {
        qtr::syncWait(conductor->requestAudioConfigurationUpdate("reason " + std::to_string(i)));
        clock->advance(10ms);
    }
    EXPECT_TRUE(conductor->configurationPassContexts().empty());  // nothing before 250 ms
    clock->advance(200ms);
    ASSERT_TRUE(eventually([&] { return !conductor->configurationPassContexts().empty(); }));
    ASSERT_TRUE(eventually([&] { return conductor->levelMonitoringPasses() == 1; }));
    drainActor(*conductor);
    EXPECT_EQ(conductor->configurationPassContexts(), std::vector<std::string>{"from publisher: reason 9"});
    EXPECT_EQ(clock->pendingCount(), 0u);
    // With no contributing layers the pass hands over an empty contribution.
    EXPECT_TRUE(conductor->currentContributedAudio().empty());
}

TEST_F(ConductorFixture, ThePerLayerMethodSendsNoRequests) {
    auto conductor = make(true);
    qtr::syncWait(conductor->requestAudioConfigurationUpdate("x"));
    qtr::syncWait(conductor->updateSCKitAudioStream("direct"));
    clock->advance(1s);
    drainActor(*conductor);
    EXPECT_TRUE(conductor->configurationPassContexts().empty());
    EXPECT_EQ(conductor->levelMonitoringPasses(), 0u);
}

TEST_F(ConductorFixture, ContributorsAreTheLayersStillInThePreset) {
    auto conductor = make(false);
    auto kept = captureLayer("Kept");
    auto gone = captureLayer("Gone");
    layers.emplace(kept.id, kept);
    conductor->insertLayerID(kept.id);
    conductor->insertLayerID(gone.id);
    qtr::syncWait(conductor->updateSCKitAudioStream("test"));
    EXPECT_EQ(conductor->layersProducingAudio().size(), 1u);
    EXPECT_EQ(conductor->currentContributedAudio().size(), 1u);
    EXPECT_EQ(conductor->allLayerIDsProducingAudio().size(), 2u);  // kept until removed
}

TEST_F(ConductorFixture, InputNamesAndTheSharedInputsNumber) {
    auto conductor = make(false);
    auto& mixer = *conductor->mixer();
    // Application sound cannot go into a mixer without a graph.
    EXPECT_THROW(setInputFromSCKitSource(mixer, "x", conductor->sckitAudioStream()->audioSource(),
                                         qtr::MonitoringOptions::outputOnly, 1.0),
                 ApplicationAudioAddError);
    mixer.initialize(*qtr::AVAudioFormat::standardFormat(48000, 2));

    auto a = captureLayer("A"), b = captureLayer("B");
    auto image = makeLayer("Image");
    EXPECT_EQ(Audio2ConductorReal::inputNameFor(a), a.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(Audio2ConductorReal::inputNameFor(a).size(), 36u);
    EXPECT_FALSE(qtr::syncWait(conductor->hasAudioInput(a)));

    qtr::syncWait(conductor->addSharedSCKitAudioIfNeeded());
    EXPECT_TRUE(mixer.haveBufferProviderWith("All SCKit 1"));
    // The shared input alone is not a layer's sound: a capture layer has sound once it
    // contributes to it (else the synchroniser would never add it, and nothing be captured).
    EXPECT_FALSE(qtr::syncWait(conductor->hasAudioInput(a)));
    conductor->insertLayerID(a.id);
    EXPECT_TRUE(qtr::syncWait(conductor->hasAudioInput(a)));
    EXPECT_FALSE(qtr::syncWait(conductor->hasAudioInput(b)));
    EXPECT_FALSE(qtr::syncWait(conductor->hasAudioInput(image)));
    EXPECT_THROW(qtr::syncWait(conductor->addLayerAudio(image)), Audio2ConductorReal::AudioError);

    // The input of that name now wraps another source: it is replaced under the next number.
    mixer.removeInputDevice("All SCKit 1", true);
    setInputFromSCKitSource(mixer, "All SCKit 1", std::make_shared<SCKitFrameSource_Audio>("other", QUuid::createUuid()),
                            qtr::MonitoringOptions::outputOnly, 1.0);
    qtr::syncWait(conductor->addSharedSCKitAudioIfNeeded());
    EXPECT_EQ(conductor->lastSCKitNodeNumber(), 2);
    EXPECT_TRUE(mixer.haveBufferProviderWith("All SCKit 2"));
    EXPECT_FALSE(mixer.haveBufferProviderWith("All SCKit 1"));
    EXPECT_EQ(conductor->sharedInputName(), "All SCKit 2");
    // Unchanged: nothing happens.
    qtr::syncWait(conductor->addSharedSCKitAudioIfNeeded());
    EXPECT_EQ(conductor->lastSCKitNodeNumber(), 2);
}

TEST_F(ConductorFixture, PowerReadingsInPercent) {
    const struct {
        float power;
        std::int64_t percent;
    } cases[] = {{1.0f, 100}, {0.01f, 10}, {0.25f, 49}, {0.0f, 0}};
    for (const auto& c : cases) EXPECT_EQ(Audio2ConductorReal::power0To100(c.power), c.percent) << c.power;
}

TEST_F(ConductorFixture, PoolSizeFromTheSetting) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double setting;
        int size;
    } cases[] = {{nan, 150}, {inf, 150}, {-inf, 150}, {3.7, 3}, {1e300, 1000000}, {-1e300, -1000000}, {200, 200}};
    for (const auto& c : cases) EXPECT_EQ(Audio2ConductorReal::poolSizeFor(c.setting), c.size) << c.setting;
    auto& prefs = Preferences::shared();
    prefs.setDefaultABLPoolSize(nan);
    EXPECT_EQ(make(false)->ablBufferPool()->poolSize(), 150);
    prefs.setDefaultABLPoolSize(3);
    EXPECT_EQ(make(false)->ablBufferPool()->poolSize(), 10);  // the pool's own lower limit
    prefs.setDefaultABLPoolSize(150);
}

TEST_F(ConductorFixture, TheDevicesWhoseLevelsAreMetered) {
    captureDevices = std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{
        {"cam", "Camera", false, true, false}, {"mic", "Mic", true, false, false}, {"mic2", "Mic 2", true, false, false}});
    for (const auto* uid : {"out", "mic", "mic2"}) devices[uid] = qtr::NullAudioDevice::make(uid, 48000, 1, 2);
    auto conductor = make(false);
    auto uids = [&] {
        std::vector<std::string> result;
        for (const auto& d : conductor->devicesInvolvedInAudio()) result.push_back(d->deviceUID());
        return result;
    };
    auto add = [&](std::string name, LayerType type, std::map<std::string, std::string> parameters) {
        InputSpecificationState state(type);
        for (const auto& [k, v] : parameters) state.setParameter(k, v);
        auto layer = makeLayer(name, state);
        layers.emplace(layer.id, layer);
        conductor->insertLayerID(layer.id);
        return layer;
    };
    // No selected output (the default is not listed) and no layers: nothing.
    EXPECT_TRUE(uids().empty());
    Dovovo6AudioSettings state;
    state.selectedOutputID = "out";
    state.selectedOutput = OutputDeviceRef{"out", "Out"};
    qtr::syncWait(conductor->setCurrentAudioStateAndChangeOutputDevice(state));
    EXPECT_EQ(uids(), std::vector<std::string>{"out"});

    const auto capture = LayerType::scKit(qtr::ScreenCaptureKind::entireScreen);
    struct Case {
        std::string name;
        LayerType type;
        std::map<std::string, std::string> parameters;
        std::vector<std::string> expected;  // after "out"
    } cases[] = {
        {"capture, mic as the second device", capture, {{"secondaryAvDeviceID", "mic"}}, {"mic"}},
        {"keypress not on the canvas", LayerType::keypress(), {{"avDeviceID", "mic"}}, {}},
        {"keypress on the canvas", LayerType::keypress(), {{"avDeviceID", "mic"}, {"keypressComposeOntoCanvas", "true"}}, {"mic"}},
        {"camera with a companion mic", LayerType::avfDevice("cam"), {{"avDeviceID", "cam"}, {"secondaryAvDeviceID", "mic2"}}, {"mic2"}},
        {"audio-only device", LayerType::avfDevice("mic"), {{"avDeviceID", "mic"}}, {"mic"}},
        {"separator", LayerType::uiSeparator(), {{"avDeviceID", "mic"}}, {}},
    };
    for (const auto& c : cases) {
        layers.clear();
        auto fresh = make(false);
        qtr::syncWait(fresh->setCurrentAudioStateAndChangeOutputDevice(state));
        conductor = fresh;
        add(c.name, c.type, c.parameters);
        auto expected = std::vector<std::string>{"out"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(uids(), expected) << c.name;
    }
}

TEST_F(ConductorFixture, SettingsBeforeThePreviewAreOnlyStored) {
    auto conductor = make(false);
    EXPECT_EQ(conductor->currentAudioState().selectedOutputID, "");  // no default output
    EXPECT_FALSE(conductor->currentAudioState().selectedOutput);
    Dovovo6AudioSettings state;
    state.selectedOutputID = "nowhere";
    state.selectedOutput = OutputDeviceRef{"nowhere", "Nowhere"};
    settings.send(state);
    ASSERT_TRUE(eventually([&] { return conductor->currentAudioState().selectedOutputID == "nowhere"; }));
    EXPECT_FALSE(conductor->lastOutputSwitchError());
    // Once running, a device that cannot be used is recorded with its name.
    conductor->setInitialized(true);
    qtr::syncWait(conductor->setCurrentAudioStateAndChangeOutputDevice(state));
    ASSERT_TRUE(conductor->lastOutputSwitchError());
    EXPECT_EQ(conductor->lastOutputSwitchError()->rfind("Unable to make Nowhere the output device. ", 0), 0u);
    state.selectedOutput->description = "";
    qtr::syncWait(conductor->setCurrentAudioStateAndChangeOutputDevice(state));
    EXPECT_EQ(conductor->lastOutputSwitchError()->rfind("Unable to make unknown the output device. ", 0), 0u);
    conductor->setInitialized(false);
}

TEST_F(ConductorFixture, WithoutAnOutputDeviceThePreviewDoesNotStart) {
    auto conductor = make(false);
    try {
        qtr::syncWait(conductor->startAudioPreview());
        FAIL() << "started without an output device";
    } catch (const Audio2ConductorReal::StartError& e) {
        EXPECT_EQ(e.kind(), Audio2ConductorReal::StartError::Case::noOutputDevice);
    }
    EXPECT_FALSE(conductor->initialized());
    EXPECT_TRUE(conductor->mixer()->initialized());  // the graph was made before the device was looked for
}

TEST_F(ConductorFixture, ABackServerMeansANewConductor) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    int made = 0;
    auto state = GlobalAudioState::create([&]() -> std::shared_ptr<Audio2Conductor> {
        ++made;
        return make(false);
    });
    auto first = std::dynamic_pointer_cast<Audio2ConductorReal>(state->audioCoordinator());
    ASSERT_TRUE(first);
    // Not running: the restart tears nothing down but still names the devices to wait for.
    EXPECT_TRUE(qtr::syncWait(first->coreaudioRestarted()).empty());
    first->coreaudioRestartedDeviceAreBackAlive();
    ASSERT_TRUE(main->runUntil([&] { return state->conductorsMade() == 2; }, 20s));
    auto second = std::dynamic_pointer_cast<Audio2ConductorReal>(state->audioCoordinator());
    ASSERT_TRUE(second);
    EXPECT_NE(second->id(), first->id());
    EXPECT_FALSE(first->initialized());
    EXPECT_EQ(made, 2);
    main->runFor(50ms);
    state.reset();
    qtr::setMainQueue(nullptr);
}

// The output never comes back after a restart: the monitor checks for its wait of 30 s (a
// fake sleeper stands for the seconds) and the rebuild is requested all the same.
TEST_F(ConductorFixture, DevicesThatNeverComeBackStillLeadToARebuildAfterTheWait) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    devices["out"] = qtr::NullAudioDevice::make("out", 48000, 0, 2);
    std::atomic<int> checks{0}, sleeps{0};
    std::atomic<double> slept{0};
    auto build = [&]() -> std::shared_ptr<Audio2Conductor> {
        auto env = environment(false);
        env.listenForRestarts = true;
        env.restartEnvironment = qtr::CoreAudioRestartMonitor::Environment{
            [&](const std::string& uid) -> std::optional<bool> {
                ++checks;
                if (uid != "out") ADD_FAILURE() << "waited for " << uid;
                return false;
            },
            [&](double seconds) {
                ++sleeps;
                slept = slept + seconds;
            }};
        auto conductor = Audio2ConductorReal::create(settings.publisher(), [](const QUuid&) { return std::nullopt; }, env);
        Dovovo6AudioSettings state;
        state.selectedOutputID = "out";
        state.selectedOutput = OutputDeviceRef{"out", "Out"};
        qtr::syncWait(conductor->setCurrentAudioStateAndChangeOutputDevice(state));
        conductor->refreshDevicesInvolvedInAudio();
        drainActor(*conductor);
        return conductor;
    };
    auto state = GlobalAudioState::create(build);
    auto first = std::dynamic_pointer_cast<Audio2ConductorReal>(state->audioCoordinator());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->allDevicesInvolvedInAudio().size(), 1u);
    qtr::NotificationCenter::defaultCenter().post(qtr::kCoreAudioDRestarted);
    ASSERT_TRUE(main->runUntil([&] { return state->conductorsMade() == 2; }, 20s));
    EXPECT_EQ(checks.load(), 30);
    EXPECT_EQ(sleeps.load(), 30);
    EXPECT_DOUBLE_EQ(slept.load(), 30.0);
    EXPECT_NE(std::dynamic_pointer_cast<Audio2ConductorReal>(state->audioCoordinator())->id(), first->id());
    main->runFor(50ms);
    state.reset();
    qtr::setMainQueue(nullptr);
}

// Work on the mixer's actor that took the conductor just before its owner let go destroys it
// there, later; the owner's release returns only once the conductor and all it held are
// gone, so a process that ends next does not destroy its statics under that destruction.
TEST_F(ConductorFixture, TheOwnersReleaseReturnsOnceTheConductorIsGone) {
    struct Witness {
        std::atomic<std::thread::id>* where;
        ~Witness() { where->store(std::this_thread::get_id()); }
    };
    std::atomic<std::thread::id> destroyedOn{};
    auto witness = std::make_shared<Witness>(Witness{&destroyedOn});
    std::weak_ptr<Witness> held = witness;
    auto env = environment(false);
    env.defaultOutputDevice = [witness = std::move(witness)]() -> qtr::AudioDevicePtr { return nullptr; };
    auto conductor = Audio2ConductorReal::create(
        settings.publisher(), [](const QUuid&) -> std::optional<PresetLayer> { return std::nullopt; }, std::move(env));
    std::weak_ptr<Audio2ConductorReal> weak = conductor;

    std::promise<std::thread::id> taken;
    conductor->mixerActor().post([weak, &taken] {
        auto self = weak.lock();
        taken.set_value(std::this_thread::get_id());
        // Holds on until the owner has let go: the last reference is this one.
        while (weak.use_count() > 1) std::this_thread::yield();
    });
    const auto actorThread = taken.get_future().get();
    Audio2ConductorReal::release(conductor);
    EXPECT_FALSE(conductor);
    EXPECT_TRUE(held.expired()) << "the owner went on while the conductor was still being destroyed";
    EXPECT_EQ(destroyedOn.load(), actorThread) << "not destroyed by the work that held it";
}

}  // namespace
}  // namespace dovovo
