// Whether an Alt key (the Option key of the overlay texts) is held, polled 20 times a
// second on the main queue; observers hear changes only.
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
    bool optIsHeldDown() const { return held_.value(); }
    rx::Publisher<bool> optIsHeldDownPublisher() const { return held_.publisher(); }
    // (Re)starts the 50 ms poll; needs a Qt event loop on the calling thread.
    void start();
    // One poll (the timer's tick).
    void poll();

private:
    std::function<bool()> probe_;
    rx::CurrentValueSubject<bool> held_{false};
    std::unique_ptr<QTimer> timer_;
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
