// Operations every layer offers: tearing a layer tree down, and setting a contents
// rectangle only when it moved by more than a tolerance.
#pragma once

#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/layertree/Layer.h"

namespace qtr {

// Layers that must do more when torn down (drop a retained frame, say) implement this;
// clearEverything() dispatches to it for every layer of a tree.
class QTR_VIDEO2_EXPORT ClearableLayer {
public:
    virtual ~ClearableLayer() = default;
    virtual void clearEverything(bool makeTransaction) = 0;
};

// Clears the sublayers first (each through its own override), then sets the layer's
// contents, layout manager and mask to none and removes it from its superlayer.
// `makeTransaction` is passed down unchanged and opens nothing here.
QTR_VIDEO2_EXPORT void clearEverything(platform::Layer& layer, bool makeTransaction);
// The steps above for this layer only, for overrides to call after their own work.
void clearEverythingBase(platform::Layer& layer, bool makeTransaction);

// Sets contentsRect to `newContentsRect` unless x, y, width and height each differ from
// the current one by at most `tolerance`; a change is logged at info level. Returns
// whether it set the rectangle. The two flags have no effect (kept for overrides).
bool setContentsRectWithTolerance(platform::Layer& layer, platform::Rect newContentsRect, double tolerance,
                                  bool makeWidthMultipleOf16 = false, bool makeTransaction = false);

}  // namespace qtr
