// Where a layer's contents go inside its bounds (gravity) and which part of the contents
// is shown (contents rectangle), in layer space (y up).
#pragma once

#include "platform/layertree/LayerGeometry.h"
#include "platform/layertree/LayerTypes.h"

namespace qtr::platform {

// The destination of contents of `contentSize` points inside `bounds`.
Rect contentsDestination(const Rect& bounds, Size contentSize, ContentsGravity gravity);

// The contents rectangle (unit, y up, origin at the bottom left) as pixels of an image of
// width x height with rows top first. Not clamped to the image.
Rect contentsRectToPixels(const Rect& contentsRect, int width, int height);

}  // namespace qtr::platform
