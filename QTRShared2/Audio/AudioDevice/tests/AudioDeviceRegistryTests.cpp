#include <atomic>
#include <chrono>
#include <thread>

#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2CoreAudio/CAHALAudioSystemObject.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

namespace qtr::testing {
namespace {

using Registry = AudioDeviceFixture;

TEST_F(Registry, OneObjectPerDeviceWhetherLookedUpByIDOrUID) {
    auto id = add("mic", 1, 0);
    auto byID = AudioDevice::deviceForCoreAudioID(id);
    ASSERT_TRUE(byID);
    int before = hal->callCount("getDeviceForUID");
    auto byUID = AudioDevice::deviceForCoreAudioUID(std::string("mic"));
    EXPECT_EQ(byID, byUID);
    EXPECT_EQ(hal->callCount("getDeviceForUID"), before) << "a registered UID is answered from the registry";
    EXPECT_EQ(byID->deviceName(), "mic name");
    EXPECT_EQ(byID->deviceUID(), "mic");
    EXPECT_EQ(byID->deviceID(), id);
    EXPECT_TRUE(byID->listenerInstalled());
}

TEST_F(Registry, DeviceWhoseSetupFailsIsHandedOutButNeverRegistered) {
    auto id = add("odd", 0, 2);
    hal->failCall("getName", kAudioHardwareUnspecifiedError);
    auto a = AudioDevice::deviceForCoreAudioID(id);
    auto b = AudioDevice::deviceForCoreAudioID(id);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->deviceName(), "<not set>");
    EXPECT_EQ(a->deviceUID(), "");
    EXPECT_EQ(AudioDevice::lookupDeviceSingletonByDeviceUID("odd"), nullptr);
    hal->clearFailures();
    EXPECT_EQ(AudioDevice::deviceForCoreAudioID(id), AudioDevice::deviceForCoreAudioID(id));
}

TEST_F(Registry, UnknownIDsAnswerNilAndAskTheHardwareAgain) {
    for (AudioObjectID id : {AudioObjectID(0), AudioObjectID(4242)}) {
        int before = hal->callCount("getDevices");
        EXPECT_EQ(AudioDevice::deviceForCoreAudioID(id), nullptr);
        EXPECT_EQ(AudioDevice::deviceForCoreAudioID(id), nullptr);
        EXPECT_EQ(hal->callCount("getDevices"), before + 2);
    }
    // Below the model, an unknown ID is a typed hardware error.
    try {
        CAHALAudioDevice(0).CopyName();
        FAIL() << "no error for device 0";
    } catch (const CAException& e) {
        EXPECT_EQ(e.GetError(), kAudioHardwareBadObjectError);
    }
}

TEST_F(Registry, UIDLookupsTable) {
    auto previewID = add("QTRAudioCapture:4", 2, 2);
    hal->modifyDevice(previewID, [](auto& d) { d.hidden = true; });
    EXPECT_EQ(AudioDevice::deviceForCoreAudioUID(std::nullopt), nullptr);
    EXPECT_EQ(AudioDevice::deviceForCoreAudioUID(std::string("nobody")), nullptr);
    auto proxy = AudioDevice::deviceForCoreAudioUID(AudioDevice::defaultSystemOutputAudioDeviceUniqueID());
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->isProxyDefaultOutput());
    EXPECT_EQ(proxy->deviceName(), "Default Output");
    // The hidden preview device is missing from the list yet resolves by UID and by ID.
    std::vector<AudioObjectID> listed;
    hal->getDevices(listed);
    EXPECT_TRUE(listed.empty());
    auto preview = AudioDevice::deviceForCoreAudioUID(std::string("QTRAudioCapture:4"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(AudioDevice::findUIDForAudioDeviceID(preview->deviceID()), "QTRAudioCapture:4");
    // So does any other hidden device (a sink's monitor used as a microphone).
    auto monitorID = add("speakers.monitor", 2, 0);
    hal->modifyDevice(monitorID, [](auto& d) { d.hidden = true; });
    auto monitor = AudioDevice::deviceForCoreAudioUID(std::string("speakers.monitor"));
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->deviceID(), monitorID);
    EXPECT_EQ(AudioDevice::findUIDForAudioDeviceID(9999), std::nullopt);
}

TEST_F(Registry, DeviceListsByDirectionInSystemOrder) {
    add("spk", 0, 2);
    add("mic", 1, 0);
    add("both", 2, 6);
    auto names = [](const std::vector<AudioDevicePtr>& list) {
        std::vector<std::string> out;
        for (auto& d : list) out.push_back(d->deviceUID());
        return out;
    };
    EXPECT_EQ(names(AudioDevice::outputDevices()), (std::vector<std::string>{"spk", "both"}));
    EXPECT_EQ(names(AudioDevice::inputDevices()), (std::vector<std::string>{"mic", "both"}));
    auto both = AudioDevice::deviceForCoreAudioUID(std::string("both"));
    EXPECT_TRUE(both->haveCachedPropertyValueFor("recordingChannelCount"));
    EXPECT_EQ(both->cachedUInt32PropertyValueFor("playbackChannelCount"), 6u);
}

TEST_F(Registry, FailingHardwareGivesTheDocumentedFallbacks) {
    auto id = add("spk", 2, 2);
    hal->modifyDevice(id, [](auto& d) { d.running = true; });
    auto d = AudioDevice::deviceForCoreAudioID(id);
    ASSERT_TRUE(d);
    hal->failAllCalls(kAudioHardwareUnspecifiedError);
    EXPECT_FALSE(d->isAlive());
    EXPECT_FALSE(d->isRunning());
    EXPECT_FALSE(d->isAirPlay());
    EXPECT_FALSE(d->muted());
    EXPECT_EQ(d->nominalSampleRate(), 0);
    EXPECT_EQ(d->bufferSizeInFrames(), 0u);
    EXPECT_EQ(d->deviceMaxVariableBufferSizeInFrames(), 512u);
    EXPECT_EQ(d->safetyOffset(), 512u);
    EXPECT_EQ(d->inputVolume(), 0);
    EXPECT_EQ(d->volumeForChannel(1, true), 0);
    EXPECT_EQ(d->numberOfChannels(true), 0u);
    EXPECT_EQ(d->deviceManufacturer(), "Unknown. Prob getting device.");
    EXPECT_EQ(d->deviceOutputDescription(), "<unknown output format>");
    EXPECT_TRUE(AudioDevice::outputDevices().empty());
    EXPECT_EQ(AudioDevice::defaultOutputDevice(), nullptr);
    d->setOutputVolume(0.5f);  // logged, not thrown
    d->makeDefaultOutputDevice();
    hal->clearFailures();
    EXPECT_TRUE(d->isAlive());
}

TEST_F(Registry, TestHooksOverrideTheHardware) {
    auto d = AudioDevice::deviceForCoreAudioID(add("spk", 0, 2));
    auto id = d->deviceID();
    d->set_test_MakeIDGoZero(true);
    EXPECT_EQ(d->deviceID(), 0u);
    d->set_test_MakeIDGoZero(false);
    EXPECT_EQ(d->deviceID(), id);
    d->set_test_MakeNotAlive(true);
    EXPECT_FALSE(d->isAlive());
    d->set_test_MakeNotAlive(false);
    EXPECT_TRUE(d->isAlive());
}

TEST_F(Registry, OutputVolumeUsesMasterOrAveragesPlaybackChannels) {
    auto masterID = add("master", 0, 2);
    auto master = AudioDevice::deviceForCoreAudioID(masterID);
    master->setOutputVolume(0.25f);
    EXPECT_FLOAT_EQ(master->outputVolume(), 0.25f);

    auto Fake_ = Fake::makeDevice("perchannel", "per channel", 0, 2);
    Fake_.volumeControls.erase({kAudioObjectPropertyScopeOutput, 0});
    Fake_.volumeControls[{kAudioObjectPropertyScopeOutput, 1}].volume = 0.2f;
    Fake_.volumeControls[{kAudioObjectPropertyScopeOutput, 2}].volume = 0.6f;
    auto per = AudioDevice::deviceForCoreAudioID(hal->addDevice(Fake_));
    EXPECT_FALSE(per->hasMasterOutputVolume());
    EXPECT_NEAR(per->outputVolume(), 0.4f, 1e-6);
    per->setOutputVolume(0.8f);  // per channel
    EXPECT_NEAR(per->outputVolume(), 0.8f, 1e-6);

    auto none = Fake::makeDevice("silent", "no output", 1, 0);
    auto silent = AudioDevice::deviceForCoreAudioID(hal->addDevice(none));
    EXPECT_EQ(silent->outputVolume(), 0.0f);
}

TEST_F(Registry, MuteAndUnmute) {
    auto d = AudioDevice::deviceForCoreAudioID(add("spk", 1, 2));
    d->setMuted(true);
    EXPECT_TRUE(d->muted());
    hal->modifyDevice(d->deviceID(), [](auto& dev) { dev.muteControls[{kAudioObjectPropertyScopeInput, 0}].mute = true; });
    d->unmuteDevice();
    EXPECT_FALSE(d->muted());
    bool inputMuted = true;
    hal->getMute(d->deviceID(), kAudioObjectPropertyScopeInput, 0, inputMuted);
    EXPECT_FALSE(inputMuted);
}

// ---- liveness ----

using Liveness = AudioDeviceFixture;

TEST_F(Liveness, UnplugAndReplugKeepTheObjectUnderANewID) {
    add("keep", 0, 2);
    auto d = AudioDevice::deviceForCoreAudioUID(std::string("keep"));
    auto oldID = d->deviceID();
    takeNames();

    hal->removeDevice("keep");
    auto events = take();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().name, kAudioDriverDeviceGoneDead);
    EXPECT_EQ(deviceOf(events.front()), d);
    auto changed = std::find_if(events.begin(), events.end(), [](auto& n) { return n.name == kAudioDevicesChanged; });
    ASSERT_NE(changed, events.end()) << "the device list change follows the death";
    EXPECT_TRUE(d->isMarkedAsDead());
    EXPECT_EQ(AudioDevice::lookupDeviceSingletonByDeviceUID("keep"), nullptr);
    EXPECT_EQ(AudioDevice::deviceForCoreAudioUID(std::string("keep")), nullptr);

    auto listenersBefore = hal->listenerCount();
    auto newID = hal->replugDevice("keep");
    events = take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, kAudioDriverDeviceAliveAgain);
    EXPECT_EQ(deviceOf(events[0]), d);
    EXPECT_EQ(events[1].name, kAudioDevicesChanged);
    EXPECT_EQ(d->deviceID(), newID);
    EXPECT_NE(newID, oldID);
    EXPECT_FALSE(d->isMarkedAsDead());
    EXPECT_EQ(AudioDevice::deviceForCoreAudioUID(std::string("keep")), d);
    EXPECT_EQ(hal->listenerCount(), listenersBefore) << "setup again replaces the device's listener";
}

TEST_F(Liveness, LivenessChangeOfALiveDeviceOnlyClearsItsCache) {
    auto d = AudioDevice::deviceForCoreAudioID(add("spk", 0, 2));
    d->playbackChannelCount();
    takeNames();
    ASSERT_TRUE(d->haveCachedPropertyValueFor("playbackChannelCount"));
    hal->announce(d->deviceID(), {kAudioDevicePropertyDeviceIsAlive});
    EXPECT_TRUE(takeNames().empty());
    EXPECT_FALSE(d->haveCachedPropertyValueFor("playbackChannelCount"));
}

TEST_F(Liveness, StreamChangeMakesTheNextChannelCountAskAgain) {
    auto d = AudioDevice::deviceForCoreAudioID(add("spk", 0, 2));
    EXPECT_EQ(d->playbackChannelCount(), 2u);
    hal->modifyDevice(d->deviceID(), [](auto& dev) { dev.outputStreams[0] = Fake::floatFormat(6); });
    EXPECT_EQ(d->playbackChannelCount(), 2u) << "cached";
    hal->announce(d->deviceID(), {kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, 0});
    main->runUntilIdle();
    EXPECT_EQ(d->playbackChannelCount(), 6u);
    EXPECT_EQ(d->playbackChannels().size(), 6u);
}

TEST_F(Liveness, ServerRestartPostsRestartedAndRevivesDevices) {
    auto d = AudioDevice::deviceForCoreAudioID(add("spk", 0, 2));
    auto oldID = d->deviceID();
    takeNames();
    hal->restartServer();
    auto names = takeNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), kCoreAudioDRestarted);
    EXPECT_NE(d->deviceID(), oldID);
    EXPECT_EQ(AudioDevice::deviceForCoreAudioUID(std::string("spk")), d);
}

TEST_F(Liveness, TheProxyNeverDiesWhenThereIsNoDefaultOutput) {
    auto proxy = AudioDevice::proxiedDefaultSystemOutput();
    add("spk", 0, 2);
    AudioDevice::hardwareDevicesChanged(0);
    takeNames();
    EXPECT_FALSE(proxy->isMarkedAsDead());
    EXPECT_EQ(AudioDevice::deviceForCoreAudioUID(AudioDevice::defaultSystemOutputAudioDeviceUniqueID()), proxy);
}

// ---- tokens and names ----

using Tokens = AudioDeviceFixture;

struct Calls {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::string, uint32_t>> seen;
    void add(std::string who, uint32_t code) {
        std::lock_guard lock(mutex);
        seen.emplace_back(std::move(who), code);
        cv.notify_all();
    }
    bool waitFor(size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= n; });
    }
    size_t count(const std::string& who) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (auto& s : seen) n += s.first == who;
        return n;
    }
};

TEST_F(Tokens, TokensHearTheirCodesOncePerChangeAndAThrowingOneIsLogged) {
    auto d = AudioDevice::deviceForCoreAudioID(add("spk", 0, 2));
    auto other = AudioDevice::deviceForCoreAudioID(add("other", 0, 2));
    auto log = LogLines::attach(Shared2::audio());
    Logging::setEnabled(true);
    Logging::shared().setLoggingEnabled("audio", true);
    Calls calls;
    auto all = d->addListenerForProperty(AudioPropertyListenerToken::kWildcard, [&](auto&, uint32_t c) { calls.add("all", c); });
    auto two = d->addListenerForProperties({kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyMute},
                                           [&](auto&, uint32_t c) { calls.add("two", c); });
    auto thrower = d->addListenerForProperty(kAudioDevicePropertyVolumeScalar,
                                             [](auto&, uint32_t) -> void { throw std::runtime_error("listener broke"); });
    auto global = AudioDevice::addGlobalListenerForProperties({kAudioDevicePropertyVolumeScalar},
                                                              [&](auto& dev, uint32_t c) { calls.add("global:" + dev->deviceUID(), c); });

    hal->announce(d->deviceID(), {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0});
    hal->announce(d->deviceID(), {kAudioDevicePropertyNominalSampleRate});
    hal->announce(other->deviceID(), {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0});
    ASSERT_TRUE(calls.waitFor(5));
    // The device's notifier thread delivers as the sound server tells it: a call too many
    // would come within its next turns.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.count("all"), 2u);
    EXPECT_EQ(calls.count("two"), 1u);
    EXPECT_EQ(calls.count("global:spk"), 1u);
    EXPECT_EQ(calls.count("global:other"), 1u);
    EXPECT_TRUE(testing::eventually([&] { return log->contains("listener broke"); }, std::chrono::milliseconds(1000)));

    // Removed tokens hear nothing more; a global token removes itself from the global list.
    d->removeListenerForToken(all);
    global->removeFromOwningDevice();
    d->removeListenerForToken(thrower);
    hal->announce(d->deviceID(), {kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, 0});
    ASSERT_TRUE(calls.waitFor(6));
    // As above: a call to a removed token would come within the notifier's next turns.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.count("all"), 2u);
    EXPECT_EQ(calls.count("two"), 2u);
    EXPECT_EQ(calls.count("global:spk"), 1u);
    log->detach();
    main->runUntilIdle();
}

class RecordingDelegate : public AudioDeviceNotificationDelegate {
public:
    std::vector<PropertyChangeInfo> reports;
    void propertyChangedOnDevice(const AudioDevicePtr&, const PropertyChangeInfo& info) override { reports.push_back(info); }
};

TEST_F(Tokens, DelegateHearsChangesOnTheMainQueue) {
    auto d = AudioDevice::deviceForCoreAudioID(add("mic", 2, 0));
    auto delegate = std::make_shared<RecordingDelegate>();
    d->setDelegate(delegate);
    std::vector<std::string> keys;
    d->changes().observe([&](const std::string& key) { keys.push_back(key); });
    hal->announce(d->deviceID(), {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 2});
    EXPECT_TRUE(delegate->reports.empty()) << "reports wait for the main queue";
    main->runUntilIdle();
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_EQ(delegate->reports[0].channel, 2u);
    EXPECT_TRUE(delegate->reports[0].isInput);
    EXPECT_EQ(delegate->reports[0].propertyID, kAudioDevicePropertyVolumeScalar);
    EXPECT_EQ(keys, (std::vector<std::string>{"volume", "recordVolume"}));
}

TEST(AudioDeviceNames, PropertyNames) {
    EXPECT_EQ(AudioDevice::nameForPropertyID(fourCC("nsrt")), "kAudioDevicePropertyNominalSampleRate");
    EXPECT_EQ(AudioDevice::nameForPropertyID(fourCC("inpt")), "kAudioDevicePropertyScopeInput");
    EXPECT_EQ(AudioDevice::nameForPropertyID(1), "[Unknown: '1']");
}

}  // namespace
}  // namespace qtr::testing
