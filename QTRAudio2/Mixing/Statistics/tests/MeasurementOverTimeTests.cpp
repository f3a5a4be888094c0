#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "QTRAudio2/Mixing/Statistics/MeasurementOverTime.h"

using namespace qtr;

TEST(MeasurementOverTime, SumsTheWindowOfTheNewestValue) {
    MeasurementOverTime m;
    EXPECT_EQ(m.sumOverTimePeriod(), 0.0);
    const std::int64_t s = 1'000'000'000;
    m.add(1, 10 * s);
    m.add(2, 10 * s + 4 * s / 10);
    m.add(3, 10 * s + 8 * s / 10);
    EXPECT_EQ(m.sumOverTimePeriod(), 6.0);
    m.add(4, 10 * s + 12 * s / 10);  // the first is now 1.2 s before the newest
    EXPECT_EQ(m.sumOverTimePeriod(), 9.0);
}

TEST(MeasurementOverTime, OldValuesAreOverwrittenAndBadPeriodsFallBack) {
    MeasurementOverTime m(2, std::nan(""));
    EXPECT_EQ(m.timePeriod(), 1.0);
    for (int i = 0; i < 100; ++i) m.add(1, i);  // all within one period, but the ring holds 20
    EXPECT_EQ(m.sumOverTimePeriod(), 20.0);
}

// Writers on several threads and a reader: every sum is a sum of whole values (TSan).
TEST(MeasurementOverTime, WritersAndAReaderTogether) {
    MeasurementOverTime m(1000, 10.0);
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) m.add(1);
        });
    }
    double last = 0;
    for (int i = 0; i < 200; ++i) {
        const double sum = m.sumOverTimePeriod();
        EXPECT_EQ(sum, std::floor(sum));
        last = sum;
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(m.sumOverTimePeriod(), 6000.0);
    (void)last;
}

#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"

// The ring's rate measures: stores, fetches and frames fetched within the last second.
TEST(MeasurementOverTime, TheRingCountsItsStoresFetchesAndFetchedFrames) {
    const auto format = ca::AudioStreamDescription::float32(48000, 1);
    QTRCircularBuffer2 ring(format, 16384, "measured", 1024);
    ca::AudioBufferListStorage list(format, 512);
    for (int i = 0; i < 8; ++i) ring.storeSamples(list.list(), 512);
    for (int i = 0; i < 3; ++i) {
        list.setFrameLength(256);
        ring.fetchSamples(list.list(), 256);
    }
    EXPECT_EQ(ring.storesPerSecond().sumOverTimePeriod(), 8.0);
    EXPECT_EQ(ring.fetchesPerSecond().sumOverTimePeriod(), 3.0);
    EXPECT_EQ(ring.fetchedFramesPerSecond().sumOverTimePeriod(), 768.0);
    EXPECT_EQ(ring.storedFramesPerSecond().sumOverTimePeriod(), 0.0);
}
