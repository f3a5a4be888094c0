#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractDeviceAU.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

using namespace qtr;
using namespace std::chrono_literals;

namespace {

// Each notice runs on the pool holding a reference to the listener token it is for: once
// a token is back to the references it had before the changes, every notice for it ran.
struct InFlight {
    explicit InFlight(AudioPropertyListenerTokenPtr t) : token(std::move(t)), before(token.use_count()) {}
    bool done() const { return token.use_count() == before; }
    AudioPropertyListenerTokenPtr token;
    long before;
};

// What the nodes of one test heard; outlives the nodes.
struct Heard {
    std::mutex mutex;
    std::vector<std::uint32_t> properties;
    std::atomic<int> calls{0};
    std::atomic<int> callsIntoDeadNodes{0};

    std::vector<std::uint32_t> sorted() {
        std::lock_guard lock(mutex);
        auto copy = properties;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
    // Waits until every notice for `tokens` has run, then tells whether `count` calls arrived.
    bool settleAt(int count, std::initializer_list<const InFlight*> tokens) {
        qtr::testing::eventually([&] {
            return std::all_of(tokens.begin(), tokens.end(), [](const InFlight* t) { return t->done(); });
        }, 2500ms);
        return calls.load() == count;
    }
};

class RecordingNode final : public AU_AbstractDeviceAU {
public:
    explicit RecordingNode(std::shared_ptr<Heard> heard) : heard_(std::move(heard)) {}
    ~RecordingNode() override { alive_.store(false); }
    QTRAUClass* auClassInstance() const override { return nullptr; }
    void devicePropertiesChanged(std::uint32_t propertyID) override {
        if (!alive_.load()) heard_->callsIntoDeadNodes.fetch_add(1);
        {
            std::lock_guard lock(heard_->mutex);
            heard_->properties.push_back(propertyID);
        }
        heard_->calls.fetch_add(1);
    }

private:
    std::shared_ptr<Heard> heard_;
    std::atomic<bool> alive_{true};
};

class DeviceBoundNode : public qtr::testing::AudioDeviceFixture {
protected:
    void change(const AudioDevicePtr& device, std::uint32_t property) { hal->announce(device->deviceID(), {property}); }
    void changeAll(const AudioDevicePtr& device) {
        for (auto p : {kAudioDevicePropertyDeviceHasChanged, kAudioDevicePropertyStreamConfiguration,
                       kAudioDevicePropertyActualSampleRate, kAudioDevicePropertyNominalSampleRate,
                       kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyStreams})
            change(device, p);
    }
    // How many registrations the device model finds on `device` when it changes, read
    // from its own trace of each change ("Check N local blocks").
    int registrationsOn(const AudioDevicePtr& device) {
        auto trace = qtr::testing::LogLines::attach(Shared2::audioProperties());
        Logging::setEnabled(true);
        Logging::shared().setLoggingEnabled(kLoggingAudioProperties, true);
        change(device, kAudioDevicePropertyMute);
        trace->detach();
        for (int n = 0; n < 4; ++n)
            if (trace->contains(fmt::format("Check {} local blocks", n))) return n;
        return -1;
    }
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
};

const std::vector<std::uint32_t> kListened = [] {
    std::vector<std::uint32_t> v = {kAudioDevicePropertyDeviceHasChanged, kAudioDevicePropertyStreamConfiguration,
                                    kAudioDevicePropertyActualSampleRate};
    std::sort(v.begin(), v.end());
    return v;
}();

}  // namespace

TEST_F(DeviceBoundNode, FollowsOneDeviceAndHearsOnlyItsListenedChanges) {
    auto mic = AudioDevice::deviceForCoreAudioID(add("mic", 2, 0));
    auto other = AudioDevice::deviceForCoreAudioID(add("other", 2, 0));
    auto node = std::make_shared<RecordingNode>(heard);
    EXPECT_FALSE(node->hasBeenSetup());
    EXPECT_FALSE(node->device());

    node->listenForChangesToDevice(mic);
    node->markSetupAsDone();
    EXPECT_TRUE(node->hasBeenSetup());
    EXPECT_EQ(node->device(), mic);
    ASSERT_TRUE(node->deviceListenerToken());
    EXPECT_EQ(node->deviceListenerToken()->owningAudioDevice(), mic);

    const InFlight notices(node->deviceListenerToken());
    changeAll(mic);
    changeAll(other);
    ASSERT_TRUE(heard->settleAt(3, {&notices}));
    EXPECT_EQ(heard->sorted(), kListened);
}

TEST_F(DeviceBoundNode, MovingToAnotherDeviceMovesTheOneRegistration) {
    auto first = AudioDevice::deviceForCoreAudioID(add("first", 2, 0));
    auto second = AudioDevice::deviceForCoreAudioID(add("second", 0, 2));
    auto node = std::make_shared<RecordingNode>(heard);
    node->listenForChangesToDevice(first);
    auto firstToken = node->deviceListenerToken();
    node->listenForChangesToDevice(second);
    node->listenForChangesToDevice(second);  // again: still one registration
    EXPECT_EQ(registrationsOn(first), 0);
    EXPECT_EQ(registrationsOn(second), 1);
    EXPECT_EQ(node->device(), second);
    EXPECT_NE(node->deviceListenerToken(), firstToken);

    const InFlight onFirst(firstToken);
    const InFlight onSecond(node->deviceListenerToken());
    changeAll(first);
    change(second, kAudioDevicePropertyDeviceHasChanged);
    ASSERT_TRUE(heard->settleAt(1, {&onFirst, &onSecond})) << "heard " << heard->calls.load() << " changes";

    // A null device ends the registration and follows nothing.
    node->listenForChangesToDevice(nullptr);
    EXPECT_FALSE(node->device());
    EXPECT_FALSE(node->deviceListenerToken());
    EXPECT_EQ(registrationsOn(second), 0);
    const InFlight afterwards(onSecond.token);
    changeAll(second);
    EXPECT_TRUE(heard->settleAt(1, {&afterwards}));
}

TEST_F(DeviceBoundNode, ReleasingTheNodeEndsTheRegistrationAndAnInFlightNoticeDoesNothing) {
    auto mic = AudioDevice::deviceForCoreAudioID(add("mic", 2, 0));
    auto node = std::make_shared<RecordingNode>(heard);
    node->listenForChangesToDevice(mic);
    auto token = node->deviceListenerToken();
    std::weak_ptr<RecordingNode> weak = node;
    EXPECT_EQ(registrationsOn(mic), 1);
    node.reset();
    EXPECT_TRUE(weak.expired()) << "the registration keeps the node alive";
    EXPECT_EQ(registrationsOn(mic), 0);

    const InFlight notices(token);
    changeAll(mic);
    // A notice that was already on its way when the node went: the listener's own block.
    token->block()(mic, kAudioDevicePropertyDeviceHasChanged);
    EXPECT_TRUE(heard->settleAt(0, {&notices}));
}

TEST_F(DeviceBoundNode, ANodeOutsideASharedPointerIsRefusedAndKeepsItsRegistration) {
    auto mic = AudioDevice::deviceForCoreAudioID(add("mic", 2, 0));
    RecordingNode unowned(heard);
    EXPECT_THROW(unowned.listenForChangesToDevice(mic), QTRAudioException);
    EXPECT_FALSE(unowned.device());
    EXPECT_FALSE(unowned.deviceListenerToken());
}

// Notices arrive on pool threads while nodes are made, moved between devices and released
// on this one: no call may reach a node being destroyed, and nothing may race.
TEST_F(DeviceBoundNode, ConcurrentNoticesAndReleases) {
    auto a = AudioDevice::deviceForCoreAudioID(add("a", 2, 0));
    auto b = AudioDevice::deviceForCoreAudioID(add("b", 0, 2));
    std::atomic<bool> stop{false};
    std::vector<std::thread> announcers;
    for (int t = 0; t < 3; ++t) {
        announcers.emplace_back([&, t] {
            const auto& device = t % 2 ? b : a;
            const std::uint32_t property = kListened[static_cast<std::size_t>(t) % kListened.size()];
            // Real threads race the releases below; the pause keeps them from starving
            // this thread.
            while (!stop.load()) {
                change(device, property);
                std::this_thread::sleep_for(50us);
            }
        });
    }
    const auto until = std::chrono::steady_clock::now() + 3s;
    int rounds = 0;
    std::vector<std::weak_ptr<AudioPropertyListenerToken>> tokens;
    while (std::chrono::steady_clock::now() < until && (rounds < 200 || heard->calls.load() < 50)) {
        auto node = std::make_shared<RecordingNode>(heard);
        node->listenForChangesToDevice(a);
        tokens.push_back(node->deviceListenerToken());
        // Each registration lives a little while in real time, so notices meet it.
        std::this_thread::sleep_for(100us);
        node->listenForChangesToDevice(b);
        tokens.push_back(node->deviceListenerToken());
        std::this_thread::sleep_for(100us);  // the same for the second registration
        node.reset();
        ++rounds;
    }
    stop.store(true);
    for (auto& t : announcers) t.join();
    // Queued notices run against released nodes; each holds its token until it has run.
    EXPECT_TRUE(qtr::testing::eventually([&] {
        return std::all_of(tokens.begin(), tokens.end(), [](const auto& t) { return t.expired(); });
    }));
    EXPECT_GT(heard->calls.load(), 0) << "no notice reached a node: the race was not exercised";
    EXPECT_EQ(heard->callsIntoDeadNodes.load(), 0);
}
