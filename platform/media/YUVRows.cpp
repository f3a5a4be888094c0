#include "platform/media/YUVRows.h"

#include <immintrin.h>

#include "platform/media/FrameConverter.h"

namespace qtr::platform {
namespace {

using namespace bt709;

// Built for AVX2 as well as the baseline; the loader picks what the processor has.
// ThreadSanitizer's runtime is not ready when the loader resolves the clones, so
// instrumented builds use the baseline alone.
#if defined(__SANITIZE_THREAD__)
#define QTR_VECTOR_CLONES __attribute__((optimize("O3")))
#else
#define QTR_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), optimize("O3")))
#endif

// Luma of one row; a plain per-pixel loop the compiler can vectorise.
QTR_VECTOR_CLONES
void lumaRow8(const std::uint8_t* __restrict s, std::uint8_t* __restrict y, int begin, int width) {
    for (int x = begin; x < width; ++x) {
        const int b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2];
        y[x] = static_cast<std::uint8_t>(((kYR * r + kYG * g + kYB * b + 32768) >> 16) + 16);
    }
}

// Chroma of two rows, from the sum of each 2x2 block.
QTR_VECTOR_CLONES
void chromaRows420(const std::uint8_t* __restrict s0, const std::uint8_t* __restrict s1, std::uint8_t* __restrict u,
                   std::uint8_t* __restrict v, int begin, int halfWidth) {
    for (int x = begin; x < halfWidth; ++x) {
        const std::uint8_t* a = s0 + 8 * x;
        const std::uint8_t* c = s1 + 8 * x;
        const int b = a[0] + a[4] + c[0] + c[4], g = a[1] + a[5] + c[1] + c[5], r = a[2] + a[6] + c[2] + c[6];
        u[x] = static_cast<std::uint8_t>(((kUR * r + kUG * g + kUB * b + (32768 << 2)) >> 18) + 128);
        v[x] = static_cast<std::uint8_t>(((kVR * r + kVG * g + kVB * b + (32768 << 2)) >> 18) + 128);
    }
}

// An odd row's last chroma sample: its last column counted twice, as a 2x2 block.
void lastChroma(const std::uint8_t* s0, const std::uint8_t* s1, std::uint8_t* u, std::uint8_t* v, int width) {
    const std::uint8_t* a = s0 + 4 * (width - 1);
    const std::uint8_t* c = s1 + 4 * (width - 1);
    const int b = 2 * (a[0] + c[0]), g = 2 * (a[1] + c[1]), r = 2 * (a[2] + c[2]);
    u[width / 2] = static_cast<std::uint8_t>(((kUR * r + kUG * g + kUB * b + (32768 << 2)) >> 18) + 128);
    v[width / 2] = static_cast<std::uint8_t>(((kVR * r + kVG * g + kVB * b + (32768 << 2)) >> 18) + 128);
}

// The vector rows compute exactly the sums above, in 32-bit lanes from 16-bit products
// (madd). Luma's coefficients are all even: halved they fit 16 signed bits and give the
// same codes with one fraction bit less.
static_assert(kYR % 2 == 0 && kYG % 2 == 0 && kYB % 2 == 0 && kYG / 2 < 32768);
static_assert(kUB < 32768 && kVR < 32768 && kUR > -32768 && kUG > -32768 && kVG > -32768 && kVB > -32768);

// The same rows twice: with AVX2's products and sums, and with the fused product-and-sum of
// the processors that also have AVX-VNNI (fewer instructions, the same codes).
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
inline __m256i dot(__m256i acc, __m256i a, __m256i b) { return _mm256_add_epi32(acc, _mm256_madd_epi16(a, b)); }
#include "platform/media/YUVRowPair.inc"
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,avxvnni")
namespace vnni {
inline __m256i dot(__m256i acc, __m256i a, __m256i b) { return _mm256_dpwssd_avx_epi32(acc, a, b); }
#include "platform/media/YUVRowPair.inc"
}  // namespace vnni
#pragma GCC pop_options

using RowPair = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                         std::uint8_t*, int);

const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
const bool kHasVnni = kHasAvx2 && __builtin_cpu_supports("avxvnni") != 0;

RowPair vectorRows(RowKernel kernel) {
    if (kernel == RowKernel::portable || !kHasAvx2) return nullptr;
    return kernel == RowKernel::vector && kHasVnni ? vnni::rowPair : avx2::rowPair;
}

}  // namespace

bool vectorRowsAvailable() { return kHasAvx2; }
bool fusedVectorRowsAvailable() { return kHasVnni; }

void bgraToYuv420Rows(const std::uint8_t* bgra, std::size_t stride, const PlanarImage& dst, int y0, int y1,
                      RowKernel kernel) {
    const RowPair vector = vectorRows(kernel);
    const int width = dst.width;
    for (int y = y0; y < y1; y += 2) {
        // An odd picture's last row pairs with itself (its luma is written twice, the same).
        const bool pair = y + 1 < dst.height;
        const std::uint8_t* s0 = bgra + stride * static_cast<std::size_t>(y);
        const std::uint8_t* s1 = pair ? s0 + stride : s0;
        std::uint8_t* l0 = dst.planes[0] + static_cast<std::size_t>(dst.strides[0]) * y;
        std::uint8_t* l1 = pair ? l0 + dst.strides[0] : l0;
        std::uint8_t* u = dst.planes[1] + static_cast<std::size_t>(dst.strides[1]) * (y / 2);
        std::uint8_t* v = dst.planes[2] + static_cast<std::size_t>(dst.strides[2]) * (y / 2);
        if (vector) {
            vector(s0, s1, l0, l1, u, v, width);
        } else {
            lumaRow8(s0, l0, 0, width);
            lumaRow8(s1, l1, 0, width);
            chromaRows420(s0, s1, u, v, 0, width / 2);
        }
        if (width % 2 != 0) lastChroma(s0, s1, u, v, width);
    }
}

}  // namespace qtr::platform
