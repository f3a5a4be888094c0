#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <ctime>

#include "QTRShared2/Timing/HostTime.h"

namespace {

TEST(HostTime, IsTheMonotonicClockInNanoseconds) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double before = static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
    const double seconds = qtr_seconds();
    EXPECT_NEAR(seconds, before, 0.05);
    EXPECT_DOUBLE_EQ(qtr::QTR_USECONDS_TIMESCALE.load(), 1e9);
    EXPECT_DOUBLE_EQ(qtr::QTRHostTimeUtils::qtr_host_time_in_seconds() - seconds < 1.0, true);
}

TEST(HostTime, DifferenceInMilliseconds) {
    qtr_useconds();
    EXPECT_EQ(qtr_time_difference_in_ms(1'500'000'000ull + 7, 7), 1500u);
    EXPECT_EQ(qtr_time_difference_in_ms(2'000'999'999ull, 1'000'000'000ull), 1000u);  // truncated
}

TEST(HostTime, FramesPerSecondSmoothing) {
    EXPECT_EQ(calculateFramesPerSecond(nullptr, 5), 0);
    std::uint64_t last = 0;
    EXPECT_EQ(calculateFramesPerSecond(&last, 30), 0);
    EXPECT_NE(last, 0u);
    last = qtr_useconds() - 100'000'000ull;  // the previous frame 0.1 s ago
    EXPECT_NEAR(calculateFramesPerSecond(&last, 0), 1.0, 0.01);
    last = qtr_useconds() - 100'000'000ull;
    EXPECT_NEAR(calculateFramesPerSecondWithWeighting(&last, 20, 0.5), 15.0, 0.1);
}

TEST(HostTime, UnitConversions) {
    using namespace qtr::timeunits;
    struct Case {
        const char* what;
        double actual, expected;
    };
    const Case cases[] = {
        {"minutes(2.5)", minutes(2.5), 150},
        {"milliseconds(250)", milliseconds(250), 0.25},
        {"days(1)", days(1), 86400},
        {"hours(2)", hours(2), 7200},
        {"seconds(3)", seconds(3), 3},
        {"microseconds(5)", microseconds(5), 5e-6},
        {"nanoseconds(5)", nanoseconds(5), 5e-9},
        {"days(-0.5)", days(-0.5), -43200},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.actual, c.expected) << c.what;
}

TEST(Dates, TimeOutIsStrictForPastAndFuture) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_FALSE(qtr::dates::hasTimedOut(now.addSecs(-10), 60));
    EXPECT_FALSE(qtr::dates::hasTimedOut(now.addSecs(10), 60));
    EXPECT_TRUE(qtr::dates::hasTimedOut(now.addSecs(-61), 60));
    EXPECT_TRUE(qtr::dates::hasTimedOut(now.addSecs(61), 60));
}

TEST(Dates, TextFormsAndUtcComponents) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime date(QDate(2026, 12, 17), QTime(19, 2, 37), QTimeZone::utc());
    const QDateTime local = date.toLocalTime();
    EXPECT_EQ(qtr::dates::longDateOnly(date),
              QLocale().toString(local.date(), QStringLiteral("MMMM d, yyyy")).toStdString());
    EXPECT_EQ(qtr::dates::longTimeOnly(date),
              QLocale().toString(local.time(), QStringLiteral("h:mm:ss AP")).toStdString());
    EXPECT_EQ(qtr::dates::longDateAndTime(date).find(qtr::dates::longDateOnly(date)), 0u);
    const auto c = qtr::dates::componentsAssumingDateIsInUTC(date);
    EXPECT_EQ(c.year, 2026);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 17);
    EXPECT_EQ(c.hour, 19);
    EXPECT_EQ(c.minute, 2);
    EXPECT_EQ(c.second, 37);
    EXPECT_EQ(c.timeZone, "UTC");
    QLocale::setDefault(QLocale::c());
}

}  // namespace
