// Baseline TIFF of a BGRA pixel buffer: uncompressed RGBA, 8 bits a sample, alpha
// associated (premultiplied, as the buffer holds it), one strip after the header.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/PixelBuffer.h"

namespace qtr::platform {

// Empty for buffers that are not BGRA.
std::vector<std::uint8_t> encodeTiff(const PixelBuffer& buffer);

}  // namespace qtr::platform
