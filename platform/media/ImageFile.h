// Still images of pixel buffers for diagnosis: a BGRA buffer as a TIFF file (straight
// alpha, RGBA), written with FFmpeg's encoder.
#pragma once

#include <string>

#include "platform/media/PixelBuffer.h"

namespace qtr::platform {

// Throws WriterException when the buffer is not BGRA or the file cannot be written.
void writeTIFF(const PixelBuffer& buffer, const std::string& path);

}  // namespace qtr::platform
