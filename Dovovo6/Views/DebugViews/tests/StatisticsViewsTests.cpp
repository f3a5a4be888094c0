#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "Dovovo6/Views/DebugViews/ClocksDebugView.h"
#include "Dovovo6/Views/DebugViews/CountedInstancesView.h"
#include "Dovovo6/Views/DebugViews/StatisticsView.h"
#include "Dovovo6/Views/DebugViews/StatisticsViewWithControls.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace dovovo {
namespace {

using paneltest::pumpUntil;
using Chart = StatisticsChart;

class StatisticsViews : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
        defaults = std::make_unique<qtr::UserDefaults>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
        prefs = std::make_unique<Preferences>(*defaults);
        stats.enabled = true;
    }
    std::unique_ptr<StatisticsView> makeView(double duration = 10.0) {
        return std::make_unique<StatisticsView>(duration, stats, *prefs, nullptr, [this] { return now; });
    }

    QTemporaryDir dir;
    std::unique_ptr<qtr::UserDefaults> defaults;
    std::unique_ptr<Preferences> prefs;
    qtr::Statistics::Date now = std::chrono::system_clock::now();
    qtr::Statistics stats{[this] { return now; }};
};

// ---------------------------------------------------------------- chart selection

TEST(StatisticsChartSelection, EachNameGoesToItsCharts) {
    const Chart all[] = {Chart::audioBuffer, Chart::renderTime, Chart::writer, Chart::pid, Chart::count};
    struct Case {
        std::string name;
        std::set<Chart> charts;
    };
    const Case cases[] = {
        {"AQ:", {Chart::audioBuffer}},
        {"AQ: Microphone", {Chart::audioBuffer}},
        {"AE: drop", {Chart::audioBuffer}},
        {"CARender", {Chart::renderTime}},
        {"CARender Skips", {Chart::count}},
        {"L: Screen", {Chart::renderTime}},
        {"P:", {Chart::renderTime}},
        {"P: Microphone", {Chart::renderTime}},
        {"PID:", {Chart::pid}},
        {"PID: Mixer", {Chart::pid}},
        {"Writer FPS", {Chart::writer}},
        {"Writer Error", {Chart::writer}},
        {"Writer ErrRate", {Chart::writer}},
        {"Textures", {Chart::count}},
        {"Textures used", {Chart::count}},
        {"Render Stats", {Chart::count}},
        {"Prob Detector", {Chart::count}},
        {"CARender2", {}},
        {"Writer", {}},
        {"pid: lower case", {}},
    };
    for (const auto& c : cases) {
        for (const auto chart : all) {
            const auto chosen = statisticsSeriesForChart(chart, {c.name});
            EXPECT_EQ(!chosen.empty(), c.charts.count(chart) == 1) << c.name << " in chart " << static_cast<int>(chart);
        }
    }
}

TEST(StatisticsChartSelection, AudioQueuesComeBeforeEventsAndTheStoreOrderIsKept) {
    const std::vector<std::string> names{"AE: a", "AE: b", "AQ: x", "AQ: y", "P: m", "PID: r"};
    EXPECT_EQ(statisticsSeriesForChart(Chart::audioBuffer, names),
              (std::vector<std::string>{"AQ: x", "AQ: y", "AE: a", "AE: b"}));
    EXPECT_EQ(statisticsSeriesForChart(Chart::renderTime, names), (std::vector<std::string>{"P: m"}));
}

TEST(StatisticsChartSelection, OnlyTheCountChartsPointNamesArePoints) {
    struct Case {
        Chart chart;
        std::string name;
        bool points;
    };
    const Case cases[] = {{Chart::count, "Render Stats", true}, {Chart::count, "Prob Detector", true},
                          {Chart::count, "Textures", false},    {Chart::count, "CARender Skips", false},
                          {Chart::audioBuffer, "AE: x", false}, {Chart::renderTime, "CARender", false}};
    for (const auto& c : cases) EXPECT_EQ(statisticsSeriesDrawnAsPoints(c.chart, c.name), c.points) << c.name;
}

TEST(StatisticsChartSelection, ValuesAreDrawnInMilliseconds) {
    using U = qtr::UnitDuration;
    struct Case {
        qtr::DurationMeasurement value;
        double ms;
    };
    const Case cases[] = {{{0.5, U::seconds}, 500.0}, {{2'000'000, U::nanoseconds}, 2.0}, {{3, U::milliseconds}, 3.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(statisticsChartValue(c.value), c.ms);
}

TEST(StatisticsGains, StepsNeverGoBelowZero) {
    struct Case {
        double value, step, expected;
    };
    const Case cases[] = {{0.00005, -0.0001, 0.0}, {0.0, -0.01, 0.0}, {0.0, -0.0001, 0.0},
                          {0.05, 0.01, 0.06},      {0.005, -0.0001, 0.0049}, {1e9, 0.01, 1e9 + 0.01}};
    for (const auto& c : cases) EXPECT_NEAR(steppedGain(c.value, c.step), c.expected, 1e-12) << c.value << " " << c.step;
}

// ---------------------------------------------------------------- the charts

TEST_F(StatisticsViews, PIDSeriesAreNeverInTheRenderChartAndSecondsAreDrawnAsMilliseconds) {
    stats.addStatSeconds("CARender", 0.5, now);
    stats.addStatMilliseconds("PID: Mixer", 3, now);
    stats.addStatMilliseconds("P: Microphone", 1, now);
    for (const bool pid : {false, true}) {
        prefs->setValue(prefs->emitPIDStatsRecord(), pid);
        auto view = makeView();
        view->redraw();
        EXPECT_EQ(view->drawnSeries(Chart::renderTime), (std::vector<std::string>{"CARender", "P: Microphone"}))
            << "PID stats " << pid;
        EXPECT_EQ(view->chartShown(Chart::pid), pid);
        EXPECT_EQ(view->drawnSeries(Chart::pid), pid ? std::vector<std::string>{"PID: Mixer"} : std::vector<std::string>{});
        const auto points = view->drawnPoints(Chart::renderTime, "CARender");
        ASSERT_EQ(points.size(), 1u);
        EXPECT_DOUBLE_EQ(points[0].second, 500.0);
    }
}

TEST_F(StatisticsViews, SamplesOutsideTheSpanAreNotDrawnAndASeriesWithoutAnyHasNoLegendEntry) {
    stats.addStatMilliseconds("Writer FPS", 30, now - std::chrono::seconds(15));
    stats.addStatMilliseconds("Writer FPS", 31, now - std::chrono::seconds(2));
    stats.addStatMilliseconds("Writer Error", 60, now - std::chrono::seconds(15));
    auto view = makeView(10.0);
    view->redraw();
    EXPECT_EQ(view->drawnSeries(Chart::writer), (std::vector<std::string>{"Writer FPS"}));
    EXPECT_EQ(view->drawnPoints(Chart::writer, "Writer FPS").size(), 1u);
    view->setDurationToShow(20.0);
    EXPECT_EQ(view->drawnSeries(Chart::writer), (std::vector<std::string>{"Writer Error", "Writer FPS"}));
    EXPECT_EQ(view->drawnPoints(Chart::writer, "Writer FPS").size(), 2u);
}

TEST_F(StatisticsViews, ClearingKeepsThePictureUntilTheNextAnnouncement) {
    stats.setChangeInterval(0);
    auto view = makeView();
    stats.addStatMilliseconds("Writer FPS", 30, now);
    stats.addStatMilliseconds("Writer Error", 60, now);
    ASSERT_TRUE(pumpUntil([&] { return view->drawnSeries(Chart::writer).size() == 2; }));
    stats.clear();
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(view->drawnSeries(Chart::writer).size(), 2u) << "clearing announces nothing";
    stats.addStatMilliseconds("Writer FPS", 29, now);
    ASSERT_TRUE(pumpUntil([&] { return view->drawnSeries(Chart::writer).size() == 1; }));
    EXPECT_EQ(view->drawnSeries(Chart::writer), (std::vector<std::string>{"Writer FPS"}));
}

TEST_F(StatisticsViews, SwitchingTheSectionsShowsAndHidesThemAtOnce) {
    stats.addStatMilliseconds("AQ: Mic", 4, now);
    auto view = makeView();
    view->redraw();
    EXPECT_FALSE(view->chartShown(Chart::audioBuffer));
    EXPECT_FALSE(view->pidControlsShown());
    prefs->setValue(prefs->circularBufferStatsRecord(), true);
    prefs->setValue(prefs->emitPIDStatsRecord(), true);
    ASSERT_TRUE(pumpUntil([&] { return view->chartShown(Chart::audioBuffer) && view->pidControlsShown(); }));
    EXPECT_EQ(view->drawnSeries(Chart::audioBuffer), (std::vector<std::string>{"AQ: Mic"}));
    prefs->setValue(prefs->circularBufferStatsRecord(), false);
    ASSERT_TRUE(pumpUntil([&] { return !view->chartShown(Chart::audioBuffer); }));
    EXPECT_TRUE(view->drawnSeries(Chart::audioBuffer).empty());
}

TEST_F(StatisticsViews, SteppersShowTheirGainStoreEachStepAndPublishOnceFlooredAtZero) {
    prefs->setValue(prefs->emitPIDStatsRecord(), true);
    prefs->setValue(prefs->scKitPIDIRecord(), 0.00005);
    auto view = makeView();
    EXPECT_EQ(view->stepperP()->text(), "P:0.050000");
    EXPECT_EQ(view->stepperD()->text(), "D:0.000000");
    std::vector<qtr::PIDValues> published;
    auto sub = qtr::PIDValues::newPIDValuesPublisher().sink([&](const qtr::PIDValues& v) { published.push_back(v); });

    view->stepperI()->stepDown();
    EXPECT_EQ(prefs->scKitPIDI(), 0.0) << "0.00005 - 0.0001 floors at exactly 0";
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].i, 0.0);
    EXPECT_DOUBLE_EQ(published[0].p, 0.05);
    view->stepperD()->stepDown();
    EXPECT_EQ(prefs->scKitPIDD(), 0.0);
    view->stepperP()->stepUp();
    EXPECT_NEAR(prefs->scKitPIDP(), 0.06, 1e-12);
    ASSERT_EQ(published.size(), 3u);
    EXPECT_NEAR(published[2].p, 0.06, 1e-12);
    EXPECT_EQ(view->stepperP()->text(), "P:0.060000");
    sub.cancel();
}

// ---------------------------------------------------------------- the window's controls

TEST_F(StatisticsViews, TheControlRowHoldsFifteenItemsThatClearAndSetSpanAndInterval) {
    StatisticsViewWithControls window(10.0, 1.0, stats, *prefs);
    const auto& controls = window.controls();
    ASSERT_EQ(controls.size(), 15u);
    const QStringList expected{"Clear", "", "Dur:", "5s", "10s", "20s", "30s", "60s",
                               "",      "Upd:", "1/4fps", "1/2fps", "1fps", "2fps", "4fps"};
    for (int k = 0; k < 15; ++k) {
        QString text;
        if (auto* b = qobject_cast<QPushButton*>(controls[k])) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(controls[k])) text = l->text();
        EXPECT_EQ(text, expected[k]) << "item " << k + 1;
    }
    EXPECT_EQ(stats.sendObjectDidChangedEvery(), 1.0) << "opening writes no interval";
    static_cast<QPushButton*>(controls[14])->click();
    EXPECT_EQ(stats.sendObjectDidChangedEvery(), 0.25);
    static_cast<QPushButton*>(controls[10])->click();
    EXPECT_EQ(stats.sendObjectDidChangedEvery(), 4.0);
    static_cast<QPushButton*>(controls[6])->click();
    EXPECT_EQ(window.durationToShow(), 30.0);
    stats.addStatMilliseconds("Writer FPS", 30, now);
    static_cast<QPushButton*>(controls[0])->click();
    EXPECT_TRUE(stats.getSeriesNames().empty());
}

// ---------------------------------------------------------------- counted instances

TEST(CountedInstances, AgesAreShownWithTwoDecimalsOldestFirstThenByName) {
    qtr::uitest::ensureApplication();
    EXPECT_EQ(CountedInstancesView::ageText(3.14159), "3.14");
    EXPECT_EQ(CountedInstancesView::ageText(0), "0.00");
    EXPECT_EQ(CountedInstancesView::ageText(12.005), "12.01");

    double clock = 100.0;
    qtr::InstanceCounter counter([&] { return clock; });
    CountedInstancesView view(counter);
    view.refresh();
    EXPECT_TRUE(view.rowTexts().empty()) << "only the heading";
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    counter.instanceInit(a, "Zeta", "one");
    clock = 101.5;
    counter.instanceInit(b, "Beta", "two");
    counter.instanceInit(c, "Alpha", "three");
    view.refresh();
    const std::vector<std::pair<QString, QString>> expected{
        {"0.00", "Zeta (one)"}, {"1.50", "Alpha (three)"}, {"1.50", "Beta (two)"}};
    EXPECT_EQ(view.rowTexts(), expected);
    counter.safeDeinit(c);
    view.refresh();
    EXPECT_EQ(view.rowTexts().size(), 2u);
}

// ---------------------------------------------------------------- clocks

class FixedRateClock : public qtr::MediaClock {
public:
    FixedRateClock(double rate, bool drift) : rate_(rate), drift_(drift) {}
    qtr::ClockTime currentTime() const override { return qtr::MediaClock::hostTimeClock()->currentTime(); }
    bool mightDrift(const MediaClock&) const override { return drift_; }
    double rate(const MediaClock&) const override { return rate_; }

private:
    double rate_;
    bool drift_;
};

TEST(ClocksDebug, EachClockIsComparedWithEveryOtherOneOnly) {
    qtr::ClockState::Clocks clocks;
    const QUuid host = QUuid::createUuid(), renderer = QUuid::createUuid(), idle = QUuid::createUuid();
    clocks.emplace(host, qtr::NamedClock("Host Clock", qtr::MediaClock::hostTimeClock()));
    clocks.emplace(renderer, qtr::NamedClock("Device", std::make_shared<FixedRateClock>(1.0012345678, true)));
    clocks.emplace(idle, qtr::NamedClock("Idle"));
    const auto rows = clockRows(clocks);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        if (row.name == "Host Clock") {
            ASSERT_EQ(row.comparisons.size(), 2u);
            EXPECT_TRUE(row.seconds.rfind("Seconds: ", 0) == 0) << row.seconds;
            const auto device = std::find_if(row.comparisons.begin(), row.comparisons.end(),
                                             [](const auto& c) { return c.rate.find("Device") != std::string::npos; });
            ASSERT_NE(device, row.comparisons.end());
            EXPECT_EQ(device->drift, "Might Drift against: Device, false");
            EXPECT_EQ(device->rate, "Rate relative to: Device, 1.0000000");
            const auto empty = std::count_if(row.comparisons.begin(), row.comparisons.end(),
                                             [](const auto& c) { return c.drift.empty() && c.rate.empty(); });
            EXPECT_EQ(empty, 1) << "the entry without a clock gives an empty comparison";
        } else if (row.name == "Device") {
            ASSERT_EQ(row.comparisons.size(), 2u);
            bool sawHost = false;
            for (const auto& c : row.comparisons) {
                EXPECT_EQ(c.rate.find("Device"), std::string::npos) << "never against itself";
                if (c.rate == "Rate relative to: Host Clock, 1.0012346") {
                    sawHost = true;
                    EXPECT_EQ(c.drift, "Might Drift against: Host Clock, true");
                }
            }
            EXPECT_TRUE(sawHost);
        } else {
            EXPECT_EQ(row.name, "Idle");
            EXPECT_FALSE(row.hasClock);
            EXPECT_TRUE(row.seconds.empty());
            EXPECT_TRUE(row.comparisons.empty());
        }
    }
}

TEST(ClocksDebug, TheViewShowsTheRegistrysHostClockAndATitleThatAdvances) {
    qtr::uitest::ensureApplication();
    qtr::NotificationCenter center;
    qtr::ClockState registry(center);
    ClocksDebugView view(registry);
    ASSERT_TRUE(view.titleText().startsWith("Clocks, at time: "));
    const auto rows = view.rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "Host Clock");
    EXPECT_TRUE(rows[0][1].startsWith("Seconds: "));
    EXPECT_EQ(rows[0].size(), 2u) << "no other clock to compare with";
    const QString first = view.titleText();
    EXPECT_TRUE(pumpUntil([&] { return view.titleText() != first; })) << "refreshed with the time";
}

}  // namespace
}  // namespace dovovo
