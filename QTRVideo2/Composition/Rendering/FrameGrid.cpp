#include "QTRVideo2/Composition/Rendering/FrameGrid.h"

#include <algorithm>
#include <cmath>

namespace qtr {

FrameGrid::FrameGrid(std::int64_t startNanoseconds, double fps, std::int64_t maxLateSlots)
    : start_(startNanoseconds), period_(1e9 / fps), maxLate_(std::max<std::int64_t>(0, maxLateSlots)) {}

std::int64_t FrameGrid::slotTime(std::int64_t slot) const {
    return start_ + static_cast<std::int64_t>(std::llround(static_cast<double>(slot) * period_));
}

std::optional<FrameGrid::Slot> FrameGrid::take(std::int64_t now) {
    if (now < slotTime(next_)) return std::nullopt;
    // The newest slot whose time has come.
    auto newest = static_cast<std::int64_t>(std::floor(static_cast<double>(now - start_) / period_));
    while (slotTime(newest + 1) <= now) ++newest;
    while (newest > next_ && slotTime(newest) > now) --newest;
    if (newest - next_ > maxLate_) {
        const std::int64_t keep = newest - maxLate_;
        skipped_ += keep - next_;
        next_ = keep;
    }
    Slot slot{next_, slotTime(next_)};
    if (slotTime(next_ + 1) <= now) ++late_;
    ++next_;
    ++taken_;
    return slot;
}

}  // namespace qtr
