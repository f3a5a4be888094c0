// Gradients and text drawn on the CPU into premultiplied BGRA pictures of a layer's size,
// which every compositor backend then draws like contents: one raster, identical pixels.
#pragma once

#include <memory>

#include <QTextLayout>

#include "platform/gpu/PlatformGpuExport.h"
#include "platform/layertree/LayerTypes.h"

namespace qtr::platform {

// Rows top first; the gradient's points are unit coordinates of the bounds, y up.
PixelBufferRef rasterizeGradient(const LayerGradient& gradient, int width, int height);
// Text with Qt's painter; nullptr without a QGuiApplication (fonts need one; logged once).
QTR_PLATFORM_GPU_EXPORT PixelBufferRef rasterizeText(const LayerText& text, int width, int height);
// The one line rasterizeText draws for `width` pixels, laid out: the text's font at its
// size, elided as its truncation asks, and each user-perceived character that font cannot
// draw whole given to the first fallback family that can. Needs a QGuiApplication.
QTR_PLATFORM_GPU_EXPORT std::unique_ptr<QTextLayout> layOutText(const LayerText& text, int width);

}  // namespace qtr::platform
