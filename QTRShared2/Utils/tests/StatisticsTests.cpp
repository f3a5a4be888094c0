#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Utils/Statistics.h"

namespace {

using namespace std::chrono_literals;
using qtr::DurationMeasurement;
using qtr::Statistics;
using qtr::UnitDuration;

class StatisticsStore : public ::testing::Test {
protected:
    void SetUp() override {
        main = std::make_shared<qtr::TestMainQueue>();
        qtr::setMainQueue(main);
        announcements = std::make_shared<int>(0);
        auto count = announcements;
        subscription = store.objectWillChange().sink([count](const std::monostate&) { ++*count; });
    }
    void TearDown() override {
        subscription.cancel();
        main->runUntilIdle();
        qtr::setMainQueue(nullptr);
    }
    std::size_t renderStats() const {
        auto s = store.getSeries(Statistics::stat_RenderStats);
        return s ? s->stats.size() : 0;
    }

    Statistics::Date now = Statistics::Date(std::chrono::seconds(1'800'000'000));
    std::shared_ptr<qtr::TestMainQueue> main;
    Statistics store{[this] { return now; }};
    std::shared_ptr<int> announcements;
    qtr::rx::Cancellable subscription;
};

TEST_F(StatisticsStore, DisabledStoreKeepsNothing) {
    for (int i = 0; i < 5; ++i) store.addStatMilliseconds("Writer FPS", 30);
    EXPECT_TRUE(store.series().empty());
    EXPECT_EQ(*announcements, 0);
    EXPECT_EQ(renderStats(), 0u);
}

TEST_F(StatisticsStore, FirstAddCreatesTheSeriesAndAnnouncesWithARenderStatsSample) {
    store.enabled = true;
    store.addStatMilliseconds("Writer FPS", 30);
    const auto series = store.getSeries("Writer FPS");
    ASSERT_TRUE(series);
    EXPECT_EQ(series->name, "Writer FPS");
    ASSERT_EQ(series->stats.size(), 1u);
    EXPECT_EQ(series->stats[0].timestamp, now);
    EXPECT_EQ(series->stats[0].value, (DurationMeasurement{30, UnitDuration::milliseconds}));
    EXPECT_EQ(*announcements, 1);
    const auto render = store.getSeries("Render Stats");
    ASSERT_TRUE(render);
    ASSERT_EQ(render->stats.size(), 1u);
    EXPECT_EQ(render->stats[0].value, (DurationMeasurement{1, UnitDuration::milliseconds}));
    EXPECT_EQ(store.getSeriesNames(), (std::vector<std::string>{"Render Stats", "Writer FPS"}));
}

TEST_F(StatisticsStore, AnnouncementsAreThrottledToTheInterval) {
    store.enabled = true;
    store.addStatMilliseconds("a", 1);  // announces
    now += 500ms;
    store.addStatMilliseconds("a", 2);  // within the second: silent
    EXPECT_EQ(*announcements, 1);
    EXPECT_EQ(renderStats(), 1u);
    now += 500ms;                       // exactly one second after the announcement: still silent
    store.addStatMilliseconds("a", 3);
    EXPECT_EQ(*announcements, 1);
    now += 1ms;
    store.addStatMilliseconds("a", 4);  // more than a second: announces again
    EXPECT_EQ(*announcements, 2);
    EXPECT_EQ(renderStats(), 2u);
    now -= 5s;                          // the wall clock set back counts as a gap too
    store.addStatMilliseconds("a", 5);
    EXPECT_EQ(*announcements, 3);
    EXPECT_EQ(store.getSeries("a")->stats.size(), 5u);
}

TEST_F(StatisticsStore, ZeroIntervalAnnouncesEverySampleWithoutRenderStats) {
    store.enabled = true;
    for (double interval : {0.0, -1.0, std::nan("1")}) {
        store.setChangeInterval(interval);
        store.addStatSeconds("b", 1);
        store.addStatSeconds("b", 2);
    }
    EXPECT_EQ(*announcements, 6);
    EXPECT_EQ(renderStats(), 0u);
}

// An interval shorter than the time one add takes: each add announces once, with one
// "Render Stats" sample, however far the clock moves while it announces.
TEST_F(StatisticsStore, ATinyIntervalAnnouncesOncePerAdd) {
    Statistics ticking{[this] {
        now += 1ms;
        return now;
    }};
    int heard = 0;
    auto listening = ticking.objectWillChange().sink([&](const std::monostate&) { ++heard; });
    ticking.enabled = true;
    ticking.setChangeInterval(1e-9);
    ticking.addStatMilliseconds("a", 1);
    ticking.addStatMilliseconds("a", 2);
    EXPECT_EQ(heard, 2);
    const auto render = ticking.getSeries(Statistics::stat_RenderStats);
    ASSERT_TRUE(render);
    EXPECT_EQ(render->stats.size(), 2u);
    listening.cancel();
}

TEST_F(StatisticsStore, SeriesKeepTheNewestThousand) {
    store.enabled = true;
    store.setChangeInterval(1000);
    for (int i = 1; i <= 1001; ++i) store.addStatMilliseconds("c", i);
    const auto c = store.getSeries("c");
    ASSERT_EQ(c->stats.size(), 1000u);
    EXPECT_EQ(c->stats.front().value.value, 2);
    EXPECT_EQ(c->stats.back().value.value, 1001);
    EXPECT_EQ(c->min()->value, 2);
    EXPECT_EQ(c->max()->value, 1001);
    EXPECT_EQ(c->latest(3).size(), 3u);
    EXPECT_EQ(c->latest(3).front().value.value, 999);
    EXPECT_EQ(c->latest(5000).size(), 1000u);
    EXPECT_TRUE(c->latest(0).empty());
}

TEST_F(StatisticsStore, MeasurementsCompareAcrossUnits) {
    store.enabled = true;
    store.addStatNanoseconds("d", 2'000'000);  // 2 ms
    store.addStatMilliseconds("d", 1);
    store.addStatSeconds("d", 0.0015);
    const auto d = store.getSeries("d");
    EXPECT_EQ(d->min()->value, 1);
    EXPECT_EQ(d->max()->unit, UnitDuration::nanoseconds);
    EXPECT_FALSE((Statistics::Series{"empty", {}}.min()));
    EXPECT_EQ((DurationMeasurement{1, UnitDuration::seconds}), (DurationMeasurement{1000, UnitDuration::milliseconds}));
}

TEST_F(StatisticsStore, LatestByDurationUsesAStrictCutoff) {
    Statistics::Series s{"e", {}};
    const auto wall = std::chrono::system_clock::now();
    s.stats.push_back({wall - 10s, {1, UnitDuration::milliseconds}});
    s.stats.push_back({wall - 1s, {2, UnitDuration::milliseconds}});
    s.stats.push_back({wall + 60s, {3, UnitDuration::milliseconds}});
    EXPECT_EQ(s.latest(5s).size(), 2u);
    ASSERT_EQ(s.latest(0s).size(), 1u);
    EXPECT_EQ(s.latest(0s)[0].value.value, 3);
}

TEST_F(StatisticsStore, NamesSortByScalarValues) {
    store.enabled = true;
    store.setChangeInterval(0);
    EXPECT_TRUE(store.getSeriesNames().empty());
    for (const char* name : {"zeta", "Beta", "alpha", "PID: mic", "AE: Lag app"}) store.addStatMilliseconds(name, 1);
    EXPECT_EQ(store.getSeriesNames(), (std::vector<std::string>{"AE: Lag app", "Beta", "PID: mic", "alpha", "zeta"}));
}

TEST_F(StatisticsStore, SetEnabledEmptiesOnTheMainQueueWithoutAnnouncing) {
    store.enabled = true;
    store.addStatMilliseconds("f", 1);
    const int before = *announcements;
    store.setEnabled(true);
    EXPECT_FALSE(store.series().empty());  // the reset waits for the main queue
    main->runUntilIdle();
    EXPECT_TRUE(store.series().empty());
    EXPECT_EQ(*announcements, before);
    store.addStatMilliseconds("f", 1);
    store.clear();
    EXPECT_TRUE(store.series().empty());
    store.setEnabled(false);
    EXPECT_FALSE(store.enabled);
}

TEST_F(StatisticsStore, TimingACall) {
    int runs = 0;
    store.timeCallInNanoseconds("Render Request", [&] { ++runs; });
    main->runUntilIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(store.series().empty());

    store.enabled = true;
    const auto started = now;
    store.timeCallInNanoseconds("Render Request", [&] {
        ++runs;
        now += 3s;  // the stamp is the start, not the end
        // The duration is measured on the real monotonic clock: the call really takes 2 ms.
        std::this_thread::sleep_for(2ms);
    });
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(store.getSeries("Render Request"));  // stored later, on the main queue
    main->runUntilIdle();
    const auto series = store.getSeries("Render Request");
    ASSERT_TRUE(series);
    ASSERT_EQ(series->stats.size(), 1u);
    EXPECT_EQ(series->stats[0].timestamp, started);
    EXPECT_EQ(series->stats[0].value.unit, UnitDuration::nanoseconds);
    EXPECT_GE(series->stats[0].value.value, 2e6);
}

qtr::Task<void> waitFor(std::atomic<bool>& go) {
    while (!go.load()) co_await qtr::sleepFor(1ms);
}

qtr::Task<void> timeAndSignal(Statistics& store, std::atomic<bool>& go, std::atomic<bool>& done, bool& offMain) {
    co_await store.timeCallInNanosecondsAsync("Load", [&go] { return waitFor(go); });
    offMain = !qtr::mainQueue().isCurrent();
    done = true;
}

TEST_F(StatisticsStore, TimingAnAsynchronousCall) {
    store.enabled = true;
    std::atomic<bool> go{false}, done{false};
    bool offMain = false;
    qtr::spawn(qtr::globalQueue(), timeAndSignal(store, go, done, offMain));
    main->runFor(20ms);
    EXPECT_FALSE(store.getSeries("Load"));  // the body has not finished
    go = true;
    ASSERT_TRUE(main->runUntil([&] { return done.load(); }, 5s));
    ASSERT_TRUE(store.getSeries("Load"));
    EXPECT_EQ(store.getSeries("Load")->stats.size(), 1u);
    EXPECT_GE(store.getSeries("Load")->stats[0].value.value, 15e6);
    EXPECT_TRUE(offMain);
}

TEST(StatisticsBridge, EnabledIsTestedWhenTheRecordingRuns) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    auto& shared = Statistics::shared();
    shared.setChangeInterval(0);
    shared.enabled = false;
    const auto before = std::chrono::system_clock::now();
    qtr::StatisticsBridge::addStatAsync("AE: Lag app", 5);  // made while off...
    shared.enabled = true;                                   // ...recorded: on by then
    main->runUntilIdle();
    auto lag = shared.getSeries("AE: Lag app");
    ASSERT_TRUE(lag);
    ASSERT_EQ(lag->stats.size(), 1u);
    EXPECT_EQ(lag->stats[0].value, (DurationMeasurement{5, UnitDuration::milliseconds}));
    EXPECT_GE(lag->stats[0].timestamp, before);

    qtr::StatisticsBridge::addStatAsync("AE: Fast app", 7);  // made while on...
    shared.enabled = false;                                   // ...dropped: off by then
    main->runUntilIdle();
    EXPECT_FALSE(shared.getSeries("AE: Fast app"));
    qtr::setMainQueue(nullptr);
}

}  // namespace
