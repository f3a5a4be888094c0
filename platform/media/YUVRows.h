// The rows of the BGRA to 8-bit 4:2:0 (BT.709, limited range) conversion: a portable
// per-pixel form and vector forms for processors with AVX2, AVX2 and AVX-VNNI, and AVX-512.
// All give the same codes, bit for bit; the converter takes the fastest the processor has.
#pragma once

#include "platform/media/PlatformMediaExport.h"

#include <cstddef>
#include <cstdint>

namespace qtr::platform {

struct PlanarImage;

// Each vector form where the processor has it, else the next one down.
enum class RowKernel {
    portable,  // one pixel at a time
    avx2,      // AVX2's 16-bit products and 32-bit sums, 32 pixels a step
    avxVnni,   // the same steps with AVX-VNNI's fused product-and-sum
    avx512,    // AVX-512 (BW, VNNI): 64 pixels a step
    vector,    // the fastest this processor has
};

// Converts source rows [y0, y1) (y0 even) into the planes of `dst`: the top-left
// dst.width x dst.height pixels. The chroma planes hold (width + 1) / 2 x (height + 1) / 2
// samples: of an odd size the last column or row of chroma comes from the last pixels alone.
QTR_PLATFORM_MEDIA_EXPORT void bgraToYuv420Rows(const std::uint8_t* bgra, std::size_t stride, const PlanarImage& dst, int y0, int y1,
                      RowKernel kernel = RowKernel::vector);

// Whether the AVX2 rows run on this processor, and whether a given form does.
QTR_PLATFORM_MEDIA_EXPORT bool vectorRowsAvailable();
QTR_PLATFORM_MEDIA_EXPORT bool rowKernelAvailable(RowKernel kernel);

}  // namespace qtr::platform
