// Still images of pixel buffers for diagnosis: a BGRA buffer as a TIFF file (straight
// alpha, RGBA), written with FFmpeg's encoder.
#pragma once

#include <string>

#include "platform/media/PixelBuffer.h"
#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

// Throws WriterException when the buffer is not BGRA or the file cannot be written.
QTR_PLATFORM_MEDIA_EXPORT void writeTIFF(const PixelBuffer& buffer, const std::string& path);

}  // namespace qtr::platform
