#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "QTRShared2/Timing/MovingAverage.h"

namespace {

using qtr::QTRMovingAverage2;
using qtr::QTRMovingAverage3;

TEST(QTRMovingAverage2, Table) {
    struct Case {
        std::int64_t period;
        std::vector<double> added;
        std::vector<double> held;
        double sum, average;
        bool full;
    };
    const Case cases[] = {
        {3, {}, {}, 0, 0, false},
        {3, {1, 2}, {1, 2}, 3, 1.5, false},
        {3, {1, 2, 3, 4}, {4, 2, 3}, 9, 3, true},
        {3, {1, 2, 3, 4, 5, 6, 7}, {7, 5, 6}, 18, 6, true},
        {1, {5, 9}, {9}, 9, 9, true},
        {0, {5, 9}, {9}, 9, 9, true},   // a period below 1 behaves as 1
        {-4, {2}, {2}, 2, 2, true},
    };
    for (const auto& c : cases) {
        QTRMovingAverage2 average(c.period);
        for (double v : c.added) average.addSample(v);
        EXPECT_EQ(average.samples(), c.held) << "period " << c.period;
        EXPECT_DOUBLE_EQ(average.sum(), c.sum);
        EXPECT_DOUBLE_EQ(average.average(), c.average);
        EXPECT_EQ(average.isFull(), c.full);
    }
}

TEST(QTRMovingAverage2, SetToValueFillsAtOnceAndNextSampleReplacesTheFirstSlot) {
    QTRMovingAverage2 average(4);
    average.addSample(100);
    average.setToValue(7);
    EXPECT_DOUBLE_EQ(average.average(), 7);
    EXPECT_DOUBLE_EQ(average.sum(), 28);
    EXPECT_TRUE(average.isFull());
    average.addSample(11);
    EXPECT_EQ(average.samples(), (std::vector<double>{11, 7, 7, 7}));
    average.clear();
    EXPECT_DOUBLE_EQ(average.average(), 0);
    EXPECT_FALSE(average.isFull());
}

TEST(QTRMovingAverage2, ConcurrentWritersAndReadersKeepTheWindowConsistent) {
    QTRMovingAverage2 average(50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) average.addSample(2.0);
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
            const double a = average.average();
            ASSERT_TRUE(a == 0 || a == 2.0) << a;
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(average.nextPosition(), 80000u);
    EXPECT_TRUE(average.isFull());
    EXPECT_DOUBLE_EQ(average.average(), 2.0);
}

TEST(QTRMovingAverage3, EmptyWindowIsNotANumberThenKeepsTheNewest) {
    QTRMovingAverage3 average(3);
    EXPECT_TRUE(std::isnan(average.average()));
    EXPECT_DOUBLE_EQ(average.sum(), 0);
    for (double v : {1, 2, 3, 4}) average.addSample(v);
    EXPECT_EQ(average.samples().size(), 3u);
    EXPECT_DOUBLE_EQ(average.sum(), 9);  // 2, 3, 4
    EXPECT_DOUBLE_EQ(average.average(), 3);
}

}  // namespace
