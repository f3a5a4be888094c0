#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Dovovo6/App/RecordingHistory.h"

namespace dovovo {
namespace {

Json entry(double date) {
    Json o = Json::object();
    o["url"] = Json::parse(R"({"url":"file:///tmp/movie.mov","data":null})");
    o["date"] = date;
    o["isAudioOnly"] = false;
    return o;
}

Json historyWith(double middleDate) {
    Json list = Json::array({entry(0), entry(middleDate), entry(800000000)});
    Json o = Json::object();
    o["recordings"] = std::move(list);
    return o;
}

double secondsOf(const Recording& r) {
    return std::chrono::duration<double>(r.date.time_since_epoch()).count() - coding::kSecondsFrom1970To2001;
}

// A date the clock cannot hold is refused with the entry's place in the list, instead of
// wrapping round to another century; the dates the clock holds read back as they were.
TEST(RecordingHistoryDecoding, DateOutsideTheClockRefusesTheEntry) {
    struct Case {
        double date;
        bool decodes;
    };
    const Case cases[] = {
        {1e308, false},
        {-1e308, false},
        {1e10, false},   // the year 2317
        {-1.1e10, false},  // the year 1652
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
        {0, true},
        {-978307200, true},  // 1970
        {7.5e9, true},       // the year 2238
        {-9.1e9, true},      // the year 1712
        {787654321.25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        const auto json = historyWith(c.date);
        if (!c.decodes) {
            try {
                RecordingHistory::fromJSON(json);
                ADD_FAILURE() << "decoded";
            } catch (const ModelDecodingError& e) {
                EXPECT_EQ(e.path(), "recordings[1].date") << e.what();
            }
            continue;
        }
        const auto history = RecordingHistory::fromJSON(json);
        ASSERT_EQ(history.recordings.size(), 3u);
        EXPECT_NEAR(secondsOf(history.recordings[1]), c.date, 1e-6);
        EXPECT_NEAR(RecordingHistory::fromJSON(history.toJSON()).recordings[1].date.time_since_epoch().count(),
                    history.recordings[1].date.time_since_epoch().count(), 2048);
    }
}

}  // namespace
}  // namespace dovovo
