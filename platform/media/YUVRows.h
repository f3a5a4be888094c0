// The rows of the BGRA to 8-bit 4:2:0 (BT.709, limited range) conversion: a portable
// per-pixel form and vector forms for processors with AVX2, and with AVX2 and AVX-VNNI. All
// give the same codes, bit for bit; the converter takes the fastest the processor has.
#pragma once

#include "platform/media/PlatformMediaExport.h"

#include <cstddef>
#include <cstdint>

namespace qtr::platform {

struct PlanarImage;

enum class RowKernel {
    portable,  // one pixel at a time
    avx2,      // AVX2's products and sums where the processor has AVX2, else the portable rows
    vector,    // the fastest this processor has: AVX-VNNI's fused sums, AVX2, or the portable rows
};

// Converts source rows [y0, y1) (y0 even) into the planes of `dst`: the top-left
// dst.width x dst.height pixels. The chroma planes hold (width + 1) / 2 x (height + 1) / 2
// samples: of an odd size the last column or row of chroma comes from the last pixels alone.
QTR_PLATFORM_MEDIA_EXPORT void bgraToYuv420Rows(const std::uint8_t* bgra, std::size_t stride, const PlanarImage& dst, int y0, int y1,
                      RowKernel kernel = RowKernel::vector);

// Whether the vector rows run on this processor (AVX2), and whether they use AVX-VNNI.
QTR_PLATFORM_MEDIA_EXPORT bool vectorRowsAvailable();
QTR_PLATFORM_MEDIA_EXPORT bool fusedVectorRowsAvailable();

}  // namespace qtr::platform
