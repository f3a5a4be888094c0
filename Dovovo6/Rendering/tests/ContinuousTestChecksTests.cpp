// The checks of the continuous recording test on made-up movies and disks: the frame-time
// check judges only the gaps between frames, and a folder short of free space (or of
// unknown free space) stops the test before it records.
#include <gtest/gtest.h>

#include "Dovovo6/Rendering/ContinuousTestChecks.h"

namespace dovovo::continuoustest {
namespace {

using qtr::platform::MediaTime;

// `count` frames `1/fps` apart, the first at `firstSeconds`.
std::vector<MediaTime> frames(double firstSeconds, int count, double fps) {
    std::vector<MediaTime> times;
    for (int i = 0; i < count; ++i) times.push_back(MediaTime::fromSeconds(firstSeconds + i / fps, 600));
    return times;
}

TEST(ContinuousTestChecks, FrameTimesAreJudgedByTheGapsBetweenFramesOnly) {
    struct Case {
        const char* name;
        std::vector<MediaTime> times;
        bool uneven;
    };
    auto withInvalid = frames(0, 10, 30);
    withInvalid.insert(withInvalid.begin() + 3, MediaTime::invalid());
    const Case cases[] = {
        // A recording whose first frame came two seconds in, then ran at 30 fps.
        {"first at 2 s, then 30 fps", [] {
             auto t = frames(2, 11, 30);
             return t;
         }(),
         false},
        {"2 fps", frames(0, 11, 2), true},
        {"30 fps from zero", frames(0, 30, 30), false},
        {"10 fps exactly", frames(0, 11, 10), false},
        {"an invalid time is skipped", withInvalid, false},
        {"one frame", frames(5, 1, 30), false},
        {"no frames", {}, false},
    };
    for (const auto& c : cases) {
        const auto mean = meanFrameTimeDifference(c.times);
        EXPECT_EQ(frameTimesAreUneven(mean), c.uneven) << c.name << " mean=" << mean.value_or(-1);
    }
    EXPECT_NEAR(*meanFrameTimeDifference(frames(2, 11, 30)), 1.0 / 30, 1e-3);
    EXPECT_FALSE(meanFrameTimeDifference(frames(5, 1, 30)).has_value());
}

TEST(ContinuousTestChecks, TheFreeSpaceFloorIsOneGibibyteOrTwiceTheLastMovie) {
    constexpr std::uint64_t mb = 1ull << 20, gib = 1ull << 30;
    struct Case {
        std::optional<std::uint64_t> freeBytes, lastMovie;
        const char* line;  // empty: room to record
    };
    const Case cases[] = {
        {700 * mb, std::nullopt,
         "***ERROR*** Free space below the floor, stopping continuous recording: 700 MB free, 1024 MB needed, "
         "iteration: 3"},
        {gib, std::nullopt, ""},
        {gib, 100 * mb, ""},
        {3 * gib, 2 * gib,
         "***ERROR*** Free space below the floor, stopping continuous recording: 3072 MB free, 4096 MB needed, "
         "iteration: 3"},
        {4 * gib, 2 * gib, ""},
        {std::nullopt, std::nullopt,
         "***ERROR*** Free space below the floor, stopping continuous recording: unknown MB free, 1024 MB needed, "
         "iteration: 3"},
    };
    for (const auto& c : cases) {
        const auto line = freeSpaceProblem(c.freeBytes, c.lastMovie, 3);
        EXPECT_EQ(line.value_or(""), c.line) << c.freeBytes.value_or(0) << " free, last " << c.lastMovie.value_or(0);
    }
}

TEST(ContinuousTestChecks, TheFreeSpaceProbeCanBeReplaced) {
    setFreeSpaceProbe([](const std::filesystem::path&) { return std::optional<std::uint64_t>(42); });
    EXPECT_EQ(freeSpace("/"), 42u);
    setFreeSpaceProbe(nullptr);
    EXPECT_TRUE(freeSpace("/").has_value());
    // A folder not made yet counts the free space where it will be made.
    EXPECT_TRUE(freeSpace("/no/such/folder/anywhere").has_value());
    EXPECT_FALSE(freeSpace("").has_value());
}

}  // namespace
}  // namespace dovovo::continuoustest
