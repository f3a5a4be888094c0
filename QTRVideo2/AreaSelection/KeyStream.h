// Whether an Alt key (the Option key of the overlay texts) is held, polled 20 times a
// second on the main queue while anyone observes it; observers hear changes only. Asked
// while nobody observes, it probes at once.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>

#include <QTimer>

#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT KeyStream {
public:
    static KeyStream& shared();
    // `probe` answers whether Alt is down (the display's key map by default).
    explicit KeyStream(std::function<bool()> probe = {});
    bool optIsHeldDown() const;
    // A first observer is told the state probed then; every observer keeps the poll going.
    rx::Publisher<bool> optIsHeldDownPublisher();
    // (Re)starts the 50 ms poll, which runs while the stream is observed; needs a Qt event
    // loop on the calling thread (observers come and go on that thread).
    void start();
    bool polling() const { return timer_ && timer_->isActive(); }
    // One poll (the timer's tick).
    void poll();

private:
    std::function<bool()> probe_;
    rx::CurrentValueSubject<bool> held_{false};
    std::unique_ptr<QTimer> timer_;
    int observers_ = 0;
    void observersChanged(int by);
};

// The resize handles' 3x3 grid: cell index = row + column x 3; the anchor of each handle is
// the point opposite to it.
namespace ResizeHandleGrid {
enum class Mode { cornersOnly, all };
struct QTR_VIDEO2_EXPORT Cell {
    double anchorX, anchorY;  // unit point, y down
    int alignmentH;           // -1 leading, 0 centre, 1 trailing
    int alignmentV;           // -1 top, 0 centre, 1 bottom
};
QTR_VIDEO2_EXPORT const Cell& cell(int index);
// Mode while Alt is not held; the other one while it is.
QTR_VIDEO2_EXPORT Mode effectiveMode(Mode mode, bool optionHeld);
QTR_VIDEO2_EXPORT bool handleVisible(Mode effective, int col, int row);
}  // namespace ResizeHandleGrid

}  // namespace qtr
