#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "QTRAudio2/Monitoring/CoreAudioRestartMonitor.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"

using namespace qtr;
using namespace std::chrono_literals;

namespace {

struct Report {
    std::vector<std::string> alive, notAlive;
    std::uint32_t seconds;
};

class RecordingHandlers final : public CoreAudioRestartMonitorHandlers {
public:
    std::vector<std::vector<AudioDevicePtr>> answers;  // one per restart, in order
    std::atomic<int> restarts{0};
    std::vector<Report> reports;  // main queue only

    Task<std::vector<AudioDevicePtr>> coreaudioRestarted() override {
        const int n = restarts++;
        co_return n < static_cast<int>(answers.size()) ? answers[n] : std::vector<AudioDevicePtr>{};
    }
    void coreaudioRestartedDeviceAreBackAlive(const std::vector<AudioDevicePtr>& alive,
                                              const std::vector<AudioDevicePtr>& notAlive,
                                              std::uint32_t seconds) override {
        Report r{{}, {}, seconds};
        for (auto& d : alive) r.alive.push_back(d->deviceUID());
        for (auto& d : notAlive) r.notAlive.push_back(d->deviceUID());
        reports.push_back(r);
    }
};

// A device table the wait reads, and a sleeper that counts and may change the table.
struct FakeWorld {
    std::mutex m;
    std::map<std::string, bool> devices;  // uid -> alive
    int sleeps = 0;
    std::function<void(int)> onSleep;

    CoreAudioRestartMonitor::Environment environment() {
        CoreAudioRestartMonitor::Environment env;
        env.deviceAlive = [this](const std::string& uid) -> std::optional<bool> {
            std::lock_guard l(m);
            auto it = devices.find(uid);
            if (it == devices.end()) return std::nullopt;
            return it->second;
        };
        env.sleep = [this](double seconds) {
            EXPECT_EQ(seconds, 1.0);
            std::lock_guard l(m);
            ++sleeps;
            if (onSleep) onSleep(sleeps);
        };
        return env;
    }
};

class RestartMonitorTest : public qtr::testing::AudioDeviceFixture {
protected:
    AudioDevicePtr device(const std::string& uid) {
        add(uid, 2, 0);
        return AudioDevice::deviceForCoreAudioUID(uid);
    }
    bool waitForReports(std::size_t n) {
        return main->runUntil([&] { return handlers->reports.size() >= n; }, 5s);
    }
    std::shared_ptr<RecordingHandlers> handlers = std::make_shared<RecordingHandlers>();
    FakeWorld world;
};

TEST_F(RestartMonitorTest, ReportsSuccessWithTheAttemptOrTimesOut) {
    struct Case {
        const char* name;
        std::uint32_t limit;
        bool presentAtStart;
        int appearsAfterSleeps;  // 0: never
        bool aliveReport;
        std::uint32_t seconds;
        int sleeps;
    };
    const Case cases[] = {
        {"alive at the first check", 30, true, 0, true, 1, 0},
        {"back after three sleeps", 30, false, 3, true, 4, 3},
        {"never back", 30, false, 0, false, 30, 30},
        {"limit 0 still checks once", 0, false, 0, false, 0, 1},
        {"limit 0 and alive", 0, true, 0, true, 1, 0},
    };
    auto mic = device("mic1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handlers = std::make_shared<RecordingHandlers>();
        handlers->answers = {{mic}};
        {
            std::lock_guard l(world.m);
            world.sleeps = 0;
            world.devices.clear();
            if (c.presentAtStart) world.devices["mic1"] = true;
            const int after = c.appearsAfterSleeps;
            world.onSleep = [this, after](int n) {
                if (after && n == after) world.devices["mic1"] = true;
            };
        }
        auto monitor = CoreAudioRestartMonitor::make(handlers, c.limit, world.environment());
        monitor->handleCoreAudioDead();
        ASSERT_TRUE(waitForReports(1));
        main->runFor(20ms);
        ASSERT_EQ(handlers->reports.size(), 1u);  // exactly one report
        const auto& r = handlers->reports[0];
        EXPECT_EQ(r.seconds, c.seconds);
        EXPECT_EQ(world.sleeps, c.sleeps);
        EXPECT_EQ(r.alive, c.aliveReport ? std::vector<std::string>{"mic1"} : std::vector<std::string>{});
        EXPECT_EQ(r.notAlive, c.aliveReport ? std::vector<std::string>{} : std::vector<std::string>{"mic1"});
    }
}

TEST_F(RestartMonitorTest, DeadDeviceIsWaitedForAndEmptyListsSucceedAtOnce) {
    auto mic = device("mic1");
    world.devices["mic1"] = false;  // present, not alive
    world.onSleep = [this](int n) {
        if (n == 2) world.devices["mic1"] = true;
    };
    handlers->answers = {{mic}, {}};
    auto monitor = CoreAudioRestartMonitor::make(handlers, 30, world.environment());
    monitor->handleCoreAudioDead();
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(handlers->reports[0].seconds, 3u);
    monitor->handleCoreAudioDead();  // nothing to wait for
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(handlers->reports[1].seconds, 1u);
    EXPECT_TRUE(handlers->reports[1].alive.empty());
}

TEST_F(RestartMonitorTest, TwoRestartNoticesGiveTwoReportsInOrder) {
    auto a = device("a");
    auto b = device("b");
    world.devices["b"] = true;
    world.onSleep = [this](int n) {
        if (n == 2) world.devices["a"] = true;
    };
    handlers->answers = {{a}, {b}};
    auto monitor = CoreAudioRestartMonitor::make(handlers, 30, world.environment());
    NotificationCenter::defaultCenter().post(kCoreAudioDRestarted);
    NotificationCenter::defaultCenter().post(kCoreAudioDRestarted);
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(handlers->restarts.load(), 2);
    // The first wait (3 attempts for a) reports before the second (b at once).
    EXPECT_EQ(handlers->reports[0].alive, std::vector<std::string>{"a"});
    EXPECT_EQ(handlers->reports[0].seconds, 3u);
    EXPECT_EQ(handlers->reports[1].alive, std::vector<std::string>{"b"});
    EXPECT_EQ(handlers->reports[1].seconds, 1u);
}

TEST_F(RestartMonitorTest, SystemEnvironmentFindsDevicesByUIDAndAGoneMonitorHearsNothing) {
    auto env = CoreAudioRestartMonitor::systemEnvironment();
    device("here");
    EXPECT_EQ(env.deviceAlive("here"), std::optional<bool>(true));
    EXPECT_EQ(env.deviceAlive("nowhere"), std::nullopt);

    auto monitor = CoreAudioRestartMonitor::make(handlers, 30, world.environment());
    monitor.reset();
    NotificationCenter::defaultCenter().post(kCoreAudioDRestarted);
    main->runFor(50ms);
    EXPECT_EQ(handlers->restarts.load(), 0);
}

}  // namespace
