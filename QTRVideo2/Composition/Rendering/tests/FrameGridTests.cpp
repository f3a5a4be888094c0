#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "QTRVideo2/Composition/Rendering/FrameGrid.h"

using qtr::FrameGrid;

namespace {
constexpr std::int64_t ms = 1'000'000;
}

// Slot times are rounded one by one from the start, so none drifts: ten minutes at 60 fps
// end exactly on the second.
TEST(FrameGrid, SlotTimesDoNotDrift) {
    FrameGrid grid(7, 60);
    EXPECT_EQ(grid.slotTime(0), 7);
    EXPECT_EQ(grid.slotTime(1), 7 + 16'666'667);
    EXPECT_EQ(grid.slotTime(2), 7 + 33'333'333);
    EXPECT_EQ(grid.slotTime(3), 7 + 50'000'000);
    EXPECT_EQ(grid.slotTime(36'000), 7 + 600'000'000'000);
    FrameGrid ntsc(0, 30000.0 / 1001.0);
    EXPECT_EQ(ntsc.slotTime(30'000), 1'001'000'000'000);
}

// Which slot a renderer gets at each moment it asks (50 fps: a slot every 20 ms, at most
// four slots late), and what the grid counted.
TEST(FrameGrid, HandsOutEverySlotLateOrNotAndGivesUpOnlyBeyondTheLimit) {
    struct Ask {
        std::int64_t now;
        std::optional<std::int64_t> slot;
    };
    struct Case {
        const char* what;
        std::vector<Ask> asks;
        std::int64_t late, skipped;
    };
    const std::vector<Case> cases{
        {"on time", {{-1, std::nullopt}, {0, 0}, {5 * ms, std::nullopt}, {20 * ms, 1}, {41 * ms, 2}}, 0, 0},
        // The render of slot 0 ran 45 ms: slots 1 and 2 follow at once, both on the grid.
        {"one long render", {{0, 0}, {45 * ms, 1}, {46 * ms, 2}, {47 * ms, std::nullopt}, {60 * ms, 3}}, 1, 0},
        // Four slots behind the newest due one is still caught up.
        {"four behind",
         {{0, 0}, {100 * ms, 1}, {101 * ms, 2}, {102 * ms, 3}, {103 * ms, 4}, {104 * ms, 5}, {105 * ms, std::nullopt}},
         4, 0},
        // 200 ms stalled: slots 1 to 10 are due; 1 to 5 are given up, 6 to 10 rendered.
        {"stalled",
         {{0, 0}, {200 * ms, 6}, {201 * ms, 7}, {202 * ms, 8}, {203 * ms, 9}, {204 * ms, 10}, {205 * ms, std::nullopt},
          {220 * ms, 11}},
         4, 5},
    };
    for (const auto& c : cases) {
        FrameGrid grid(0, 50);
        std::int64_t taken = 0;
        for (const auto& ask : c.asks) {
            const auto got = grid.take(ask.now);
            ASSERT_EQ(got.has_value(), ask.slot.has_value()) << c.what << " at " << ask.now;
            if (!got) continue;
            ++taken;
            EXPECT_EQ(got->index, *ask.slot) << c.what << " at " << ask.now;
            EXPECT_EQ(got->time, grid.slotTime(*ask.slot)) << c.what;
        }
        EXPECT_EQ(grid.taken(), taken) << c.what;
        EXPECT_EQ(grid.late(), c.late) << c.what;
        EXPECT_EQ(grid.skipped(), c.skipped) << c.what;
    }
}

TEST(FrameGrid, NextDueFollowsWhatWasTaken) {
    FrameGrid grid(1000, 25);
    EXPECT_EQ(grid.nextDue(), 1000);
    ASSERT_TRUE(grid.take(1000));
    EXPECT_EQ(grid.nextDue(), 1000 + 40 * ms);
    // Stalled far beyond the limit: the next due slot is the one after the newest handed out.
    FrameGrid zero(0, 25, 0);
    ASSERT_TRUE(zero.take(0));
    const auto slot = zero.take(1000 * ms);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->index, 25);
    EXPECT_EQ(zero.skipped(), 24);
    EXPECT_EQ(zero.nextDue(), 26 * 40 * ms);
}
