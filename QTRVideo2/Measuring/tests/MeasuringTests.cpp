#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QApplication>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRVideo2/Measuring/FPSView.h"
#include "QTRVideo2/Measuring/Measurements.h"

namespace qtr {
namespace {

struct Counts {
    int registry = 0, reading = 0;
};

TEST(MeasurementsTest, ReadingsTellTheirRegistryUntilRemoved) {
    Measurements registry;
    Counts n;
    auto r = registry.objectWillChange().sink([&](const std::monostate&) { ++n.registry; });
    const MeasurementLabel cpu("CPU");
    auto m = registry.addMeasurement(cpu, MeasurementSpecification::defaultSpec(), 12);
    EXPECT_EQ(m->value(), 12);
    EXPECT_EQ(m->owner(), &registry);
    auto mr = m->objectWillChange().sink([&](const std::monostate&) { ++n.reading; });
    n = {};
    m->setValue(40);
    EXPECT_EQ(n.registry, 1);
    EXPECT_EQ(n.reading, 1);
    registry.removeMeasurement(cpu);
    EXPECT_TRUE(registry.measurements().empty());
    n = {};
    m->setValue(41);
    EXPECT_EQ(n.registry, 0) << "a removed reading tells only its own observers";
    EXPECT_EQ(n.reading, 1);
    registry.removeMeasurement(cpu);  // not present: unchanged, still announced
    EXPECT_EQ(n.registry, 1);
}

TEST(MeasurementsTest, EqualLabelsReplaceDistinctIdsDoNot) {
    Measurements registry;
    const MeasurementLabel a("GPU", "A"), a2("GPU", "A"), b("GPU", "B");
    auto first = registry.addMeasurement(a, {}, 1);
    auto second = registry.addMeasurement(a2, {}, 2);
    EXPECT_EQ(registry.measurements().size(), 1u);
    EXPECT_EQ(registry.measurements().at(a), second);
    registry.addMeasurement(b, {}, 3);
    EXPECT_EQ(registry.measurements().size(), 2u);
    int told = 0;
    auto r = registry.objectWillChange().sink([&](const std::monostate&) { ++told; });
    first->setValue(9);  // displaced but still owned
    EXPECT_EQ(told, 1);
    EXPECT_EQ((MeasurementSpecification{0, 100, 80, 95}), MeasurementSpecification::defaultSpec());
}

TEST(FPSCounterLogicTest, RefusesIntervalsThatAreNotPositive) {
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(FPSCounterLogic(bad, std::nullopt, false), std::invalid_argument) << bad;
    }
}

TEST(FPSCounterLogicTest, FixedPointPauseAndTotals) {
    std::int64_t now = 0;
    FPSCounterLogic logic(1.0, std::nullopt, false, [&] { return now; });
    now = 60'000'000'000;  // a long pause: one frame over the interval, not over the pause
    EXPECT_DOUBLE_EQ(logic.anotherFrame(), 1.0);
    FPSCounterLogic slow(20000.0, std::nullopt, false, [&] { return now; });
    for (int i = 0; i < 599998; ++i) slow.anotherFrame();
    now += 20001'000'000'000;
    EXPECT_DOUBLE_EQ(slow.anotherFrame(), 29.99995);
    EXPECT_DOUBLE_EQ(slow.storedRate(), 29.9999);
    EXPECT_EQ(slow.totalFrameCount(), 599999);
    EXPECT_TRUE(std::isnan(slow.anotherFrame()));
    EXPECT_EQ(slow.totalFrameCount(), 600000);
}

TEST(FPSCounterLogicTest, LogLineWithAndWithoutName) {
    testing::LogCapture log("capture", log::Level::info);
    std::int64_t now = 0;
    FPSCounterLogic named(0.25, std::string("CaptureSystem"), true, [&] { return now; });
    FPSCounterLogic anonymous(1.0, std::nullopt, true, [&] { return now; });
    FPSCounterLogic quiet(1.0, std::string("Quiet"), false, [&] { return now; });
    for (int i = 0; i < 7; ++i) named.anotherFrame();
    now = 300'000'000;
    named.anotherFrame();
    now = 2'000'000'000;
    anonymous.anotherFrame();
    quiet.anotherFrame();
    EXPECT_EQ(log.count("[CaptureSystem] counter: 32.0, frames this interval: 8, total: 8"), 1u);
    auto lines = log.lines();
    EXPECT_EQ(log.count("Quiet"), 0u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find(" counter: 1.0, frames this interval: 1") == 0; }),
              1);
}

TEST(FPSViewTest, ShowsTheTitleAndTheWholeRate) {
    EXPECT_EQ(FPSView::textFor("Preview", 29.97).toStdString(), "Preview: 29");
    EXPECT_EQ(FPSView::textFor("Writer", 0).toStdString(), "Writer: 0");
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    std::int64_t now = 0;
    auto counter = FPSCounter::make(1.0, std::nullopt, false, [&] { return now; });
    {
        FPSView view("Capture", counter);
        EXPECT_EQ(view.text().toStdString(), "Capture: 0");
        for (int i = 0; i < 29; ++i) counter->anotherFrame();
        now = 1'100'000'000;
        counter->anotherFrame();
        EXPECT_EQ(view.text().toStdString(), "Capture: 0") << "the rate arrives on the main queue";
        main->runUntilIdle();
        EXPECT_EQ(view.text().toStdString(), "Capture: 30");
    }
    setMainQueue(nullptr);
}

}  // namespace
}  // namespace qtr
