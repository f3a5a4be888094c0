// High-quality resampling of BGRA pictures (Lanczos through libswscale).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

// Scales a BGRA picture into another; false when either size is not positive or the
// scaler cannot be made.
QTR_PLATFORM_MEDIA_EXPORT bool scaleBGRALanczos(const std::uint8_t* src, int srcWidth, int srcHeight, std::size_t srcStride, std::uint8_t* dst,
                      int dstWidth, int dstHeight, std::size_t dstStride);

}  // namespace qtr::platform
