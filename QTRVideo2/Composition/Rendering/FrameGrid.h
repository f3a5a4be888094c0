// The slots of a fixed frame grid: slot k is due `k` periods after the grid's start, on the
// host clock in nanoseconds (rounded per slot, so no error piles up over a long recording).
// A renderer that wakes at a slot asks `take(now)` which slot to render: the oldest slot not
// yet rendered whose time has come, so a late render costs no slot; a renderer more than
// `maxLateSlots` behind gives up the oldest of them (counted as skipped) and goes on with
// the newest due slot. Not thread-safe: one renderer owns it.
#pragma once

#include <cstdint>
#include <optional>

#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT FrameGrid {
public:
    static constexpr std::int64_t kDefaultMaxLateSlots = 4;

    // `fps` must be a positive finite number (the caller checks).
    FrameGrid(std::int64_t startNanoseconds, double fps, std::int64_t maxLateSlots = kDefaultMaxLateSlots);

    std::int64_t slotTime(std::int64_t slot) const;
    // The next slot to render and its time; none while that slot's time has not come.
    struct Slot {
        std::int64_t index;
        std::int64_t time;
    };
    std::optional<Slot> take(std::int64_t now);
    // When the next slot is due.
    std::int64_t nextDue() const { return slotTime(next_); }

    // Slots handed out, those handed out after the next slot's time had come (the render of
    // the one before ran long), and those given up.
    std::int64_t taken() const { return taken_; }
    std::int64_t late() const { return late_; }
    std::int64_t skipped() const { return skipped_; }

private:
    std::int64_t start_;
    double period_;
    std::int64_t maxLate_;
    std::int64_t next_ = 0;
    std::int64_t taken_ = 0;
    std::int64_t late_ = 0;
    std::int64_t skipped_ = 0;
};

}  // namespace qtr
