// The rows of the BGRA to 8-bit 4:2:0 (BT.709, limited range) conversion: a portable
// per-pixel form and a vector form for processors with AVX2. Both give the same codes, bit
// for bit; the converter takes the vector form where the processor has it.
#pragma once

#include "platform/media/PlatformMediaExport.h"

#include <cstddef>
#include <cstdint>

namespace qtr::platform {

struct PlanarImage;

enum class RowKernel {
    portable,  // one pixel at a time
    vector,    // AVX2 where the processor has it, else the portable rows
};

// Converts source rows [y0, y1) (y0 even) into the planes of `dst`: the top-left
// dst.width x dst.height pixels, dst.width and dst.height even.
QTR_PLATFORM_MEDIA_EXPORT void bgraToYuv420Rows(const std::uint8_t* bgra, std::size_t stride, const PlanarImage& dst, int y0, int y1,
                      RowKernel kernel = RowKernel::vector);

// Whether the vector rows run on this processor.
QTR_PLATFORM_MEDIA_EXPORT bool vectorRowsAvailable();

}  // namespace qtr::platform
