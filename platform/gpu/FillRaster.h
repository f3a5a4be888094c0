// Gradients and text drawn on the CPU into premultiplied BGRA pictures of a layer's size,
// which every compositor backend then draws like contents: one raster, identical pixels.
#pragma once

#include "platform/layertree/LayerTypes.h"

namespace qtr::platform {

// Rows top first; the gradient's points are unit coordinates of the bounds, y up.
PixelBufferRef rasterizeGradient(const LayerGradient& gradient, int width, int height);
// Text with Qt's painter; nullptr without a QGuiApplication (fonts need one; logged once).
PixelBufferRef rasterizeText(const LayerText& text, int width, int height);

}  // namespace qtr::platform
