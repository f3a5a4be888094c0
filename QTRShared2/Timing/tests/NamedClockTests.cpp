#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Timing/NamedClock.h"

namespace {

using namespace std::chrono_literals;
using qtr::ClockNotification;
using qtr::ClockState;
using qtr::NamedClock;

class FixedClock final : public qtr::MediaClock {
public:
    explicit FixedClock(qtr::ClockTime time) : time_(time) {}
    qtr::ClockTime currentTime() const override { return time_; }
    void set(qtr::ClockTime time) { time_ = time; }

private:
    qtr::ClockTime time_;
};

std::shared_ptr<FixedClock> fixedClock(std::int64_t nanoseconds) {
    return std::make_shared<FixedClock>(qtr::ClockTime{nanoseconds, 1'000'000'000, qtr::ClockTime::kValid, 0});
}

// A renderer-like owner, as the video library and the frame sources adopt it.
class Owner : public qtr::NamedClockOwner {};

qtr::Task<void> setAndSignal(qtr::Task<void> change, std::atomic<int>& done) {
    co_await change;
    ++done;
}

struct Event {
    std::string name;
    QUuid id;
    std::optional<NamedClock> clock;
    std::optional<NamedClock> ownerClockAtThatTime;
};

class NamedClocks : public ::testing::Test {
protected:
    void SetUp() override {
        main = std::make_shared<qtr::TestMainQueue>();
        qtr::setMainQueue(main);
        for (const auto* name : {"ClockCreated", "ClockDestroyed"}) {
            qtr::NotificationCenter::defaultCenter()
                .addObserver(name, nullptr,
                             [this, name](const qtr::Notification& n) {
                                 const auto* payload = std::any_cast<ClockNotification>(&n.object);
                                 if (!payload) return;
                                 events.push_back({name, payload->frameSourceID, payload->clock,
                                                   owner ? owner->clock() : std::nullopt});
                             })
                .store(observers);
        }
    }
    void TearDown() override {
        observers.cancelAll();
        main->runUntilIdle();
        qtr::setMainQueue(nullptr);
    }

    // Changes the owner's clock and waits until the change is stored and delivered.
    void change(std::optional<NamedClock> value) {
        std::atomic<int> done{0};
        qtr::spawn(qtr::globalQueue(), setAndSignal(owner->setNamedClock(std::move(value)), done));
        ASSERT_TRUE(main->runUntil([&] { return done.load() == 1; }, 5s));
        main->runUntilIdle();
    }

    std::shared_ptr<qtr::TestMainQueue> main;
    qtr::rx::CancellableSet observers;
    std::vector<Event> events;
    std::unique_ptr<Owner> owner = std::make_unique<Owner>();
};

TEST_F(NamedClocks, NewRegistryHoldsOnlyTheHostClock) {
    ClockState state;
    const auto clocks = state.clocks();
    ASSERT_EQ(clocks.size(), 1u);
    EXPECT_EQ(clocks.begin()->second.name(), "Host Clock");
    EXPECT_EQ(clocks.begin()->second.clock(), qtr::MediaClock::hostTimeClock());
    ClockState other;
    EXPECT_NE(other.clocks().begin()->first, clocks.begin()->first);  // a random key each time
}

TEST_F(NamedClocks, SettingTheSameClockTwiceAnnouncesOnce) {
    ClockState state;
    const NamedClock clock("Renderer", qtr::MediaClock::hostTimeClock());
    change(clock);
    change(NamedClock("Renderer", qtr::MediaClock::hostTimeClock()));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "ClockCreated");
    EXPECT_EQ(events[0].id, owner->namedClockOwnerID());
    EXPECT_EQ(owner->clock(), clock);
    EXPECT_EQ(state.clocks().at(owner->namedClockOwnerID()), clock);
}

TEST_F(NamedClocks, ReplacingAnnouncesDestroyedThenCreatedThenStores) {
    ClockState state;
    const auto shared = fixedClock(1);
    const NamedClock first("Stream", shared);
    const NamedClock second("Stream (renamed)", shared);  // same clock object, another name
    EXPECT_FALSE(first == second);
    change(first);
    events.clear();
    change(second);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "ClockDestroyed");
    EXPECT_EQ(events[0].clock, first);
    EXPECT_EQ(events[1].name, "ClockCreated");
    EXPECT_EQ(events[1].clock, second);
    EXPECT_EQ(events[1].ownerClockAtThatTime, first);  // stored only after the announcements
    EXPECT_EQ(owner->clock(), second);
    EXPECT_EQ(state.clocks().at(owner->namedClockOwnerID()), second);
    EXPECT_EQ(state.clocks().size(), 2u);
}

TEST_F(NamedClocks, ClearingAnnouncesOnlyDestroyedAndClearingNothingDoesNothing) {
    ClockState state;
    change(NamedClock("Camera", fixedClock(5)));
    events.clear();
    change(std::nullopt);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "ClockDestroyed");
    EXPECT_FALSE(owner->clock());
    EXPECT_EQ(state.clocks().count(owner->namedClockOwnerID()), 0u);
    change(std::nullopt);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(NamedClocks, RegistryHandlesPayloadsAndForeignObjects) {
    ClockState state;
    auto& center = qtr::NotificationCenter::defaultCenter();
    const QUuid id = QUuid::createUuid();
    center.post("ClockCreated", ClockNotification{id, NamedClock("A", fixedClock(1))});
    main->runUntilIdle();
    EXPECT_EQ(state.clocks().size(), 2u);
    center.post("ClockCreated", std::string("not a clock notification"));
    center.post("ClockDestroyed", 42);
    main->runUntilIdle();
    EXPECT_EQ(state.clocks().size(), 2u);
    center.post("ClockCreated", ClockNotification{id, std::nullopt});  // no clock: removes the entry
    main->runUntilIdle();
    EXPECT_EQ(state.clocks().count(id), 0u);
    center.post("ClockCreated", ClockNotification{id, NamedClock("A", fixedClock(1))});
    center.post("ClockDestroyed", ClockNotification{id, NamedClock("whatever")});  // removed whatever it carries
    main->runUntilIdle();
    EXPECT_EQ(state.clocks().count(id), 0u);
}

TEST_F(NamedClocks, RegistryChangesAreDeliveredOnTheMainQueueAndRepublished) {
    ClockState state;
    std::vector<std::size_t> sizes;
    auto sub = state.clocksPublisher().sink([&](const ClockState::Clocks& c) { sizes.push_back(c.size()); });
    qtr::NotificationCenter::defaultCenter().post("ClockCreated",
                                                  ClockNotification{QUuid::createUuid(), NamedClock("B")});
    EXPECT_EQ(state.clocks().size(), 1u);  // not yet: waits for the main queue
    main->runUntilIdle();
    EXPECT_EQ(state.clocks().size(), 2u);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2}));
}

TEST_F(NamedClocks, AReleasedRegistryStopsReceiving) {
    auto state = std::make_unique<ClockState>();
    qtr::NotificationCenter::defaultCenter().post("ClockCreated",
                                                  ClockNotification{QUuid::createUuid(), NamedClock("C")});
    state.reset();          // a delivery is still queued on the main queue
    main->runUntilIdle();   // and finds the registry gone
    EXPECT_EQ(qtr::NotificationCenter::defaultCenter().observerCount("ClockCreated"), 1u);  // only the test's
}

TEST_F(NamedClocks, Lookups) {
    ClockState state;
    auto& center = qtr::NotificationCenter::defaultCenter();
    const NamedClock a("Screen", fixedClock(1)), b("Screen", fixedClock(2)), c("Mic", fixedClock(3));
    center.post("ClockCreated", ClockNotification{QUuid::createUuid(), a});
    center.post("ClockCreated", ClockNotification{QUuid::createUuid(), b});
    center.post("ClockCreated", ClockNotification{QUuid::createUuid(), c});
    main->runUntilIdle();
    EXPECT_FALSE(state.findClockWithName("Nothing"));
    const auto screen = state.findClockWithName("Screen");
    ASSERT_TRUE(screen);
    EXPECT_TRUE(*screen == a || *screen == b);
    EXPECT_EQ(state.findClockWithName("Mic"), c);
    EXPECT_EQ(state.allClocksOtherThan(NamedClock("unregistered")).size(), 4u);
    EXPECT_EQ(state.allClocksOtherThan(c).size(), 3u);
}

TEST_F(NamedClocks, DestroyNamedClockPostsFromTheMainQueue) {
    ClockState state;
    const QUuid id = QUuid::createUuid();
    const NamedClock clock("Gone", fixedClock(1));
    qtr::NotificationCenter::defaultCenter().post("ClockCreated", ClockNotification{id, clock});
    main->runUntilIdle();
    events.clear();
    clock.destroyNamedClock(id);
    EXPECT_TRUE(events.empty());  // returns at once
    main->runUntilIdle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "ClockDestroyed");
    EXPECT_EQ(state.clocks().count(id), 0u);
}

TEST_F(NamedClocks, ValueRules) {
    const auto clock = fixedClock(12'345'670'000);
    const NamedClock named("Camera", clock);
    EXPECT_EQ(named.description(), "Seconds: 12.3457");
    EXPECT_EQ(NamedClock("Camera").description(), "");
    EXPECT_EQ(NamedClock("Camera"), NamedClock("Camera"));
    EXPECT_FALSE(NamedClock("Camera") == named);
    EXPECT_FALSE(NamedClock("Camera", fixedClock(12'345'670'000)) == named);  // another object
    EXPECT_EQ(named.hashValue(), NamedClock("Camera", clock).hashValue());
    EXPECT_NE(named.hashValue(), NamedClock("Camera").hashValue());

    const auto before = named.hashIncludingTimeValue();
    EXPECT_EQ(before, named.hashIncludingTimeValue());
    clock->set({99, 1'000'000'000, qtr::ClockTime::kValid, 0});
    EXPECT_NE(before, named.hashIncludingTimeValue());
    EXPECT_EQ(NamedClock("x").hashIncludingTimeValue(), NamedClock("x").hashIncludingTimeValue());

    EXPECT_DOUBLE_EQ(NamedClock::computeVarispeedRate(1.0), 1.0);
    EXPECT_DOUBLE_EQ(NamedClock::computeVarispeedRate(1.01), 0.99);
    EXPECT_EQ(clock->clockDescription(), "CMClock: {value = 99, timescale = 1000000000, flags = 1, epoch = 0}");
    const double host = qtr::MediaClock::hostTimeClock()->currentTime().seconds();
    EXPECT_NEAR(host, qtr::monotonicNanoseconds() / 1e9, 0.05);
}

TEST_F(NamedClocks, ChangesOfManyOwnersAllLand) {
    ClockState state;
    std::vector<std::unique_ptr<Owner>> owners(16);
    std::atomic<int> done{0};
    for (auto& o : owners) {
        o = std::make_unique<Owner>();
        // Both changes are made before either runs, in this order, on the one actor.
        auto first = o->setNamedClock(NamedClock("one", fixedClock(1)));
        auto second = o->setNamedClock(NamedClock("two", fixedClock(2)));
        qtr::spawn(qtr::globalQueue(), [](qtr::Task<void> a, qtr::Task<void> b, std::atomic<int>& n) -> qtr::Task<void> {
            co_await a;
            ++n;
            co_await b;
            ++n;
        }(std::move(first), std::move(second), done));
    }
    owners.clear();  // owners may go away while their changes are still under way
    ASSERT_TRUE(main->runUntil([&] { return done.load() == 32; }, 5s));
    main->runUntilIdle();
    const auto clocks = state.clocks();
    EXPECT_EQ(clocks.size(), 17u);
    for (const auto& [id, clock] : clocks) EXPECT_TRUE(clock.name() == "two" || clock.name() == "Host Clock");
}

}  // namespace
