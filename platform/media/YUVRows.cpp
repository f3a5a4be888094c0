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

// The vector rows compute exactly the sums above, in 32-bit lanes from 16-bit products
// (madd). Luma's coefficients are all even: halved they fit 16 signed bits and give the
// same codes with one fraction bit less.
static_assert(kYR % 2 == 0 && kYG % 2 == 0 && kYB % 2 == 0 && kYG / 2 < 32768);
static_assert(kUB < 32768 && kVR < 32768 && kUR > -32768 && kUG > -32768 && kVG > -32768 && kVB > -32768);

#define QTR_AVX2 __attribute__((target("avx2")))

// A pixel's two 16-bit halves hold blue and red in their low bytes, green and alpha in
// their high bytes: masked and shifted they are words b r and g a, no shuffles.
QTR_AVX2 inline __m256i blueRed(__m256i px) { return _mm256_and_si256(px, _mm256_set1_epi32(0x00FF00FF)); }
QTR_AVX2 inline __m256i greenAlpha(__m256i px) { return _mm256_srli_epi16(px, 8); }

// 8 pixels' luma in 32-bit lanes, in order.
QTR_AVX2 inline __m256i luma8(__m256i br, __m256i ga) {
    const __m256i cbr = _mm256_set1_epi32(((kYR / 2) << 16) | (kYB / 2));
    const __m256i cga = _mm256_set1_epi32(kYG / 2);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, cbr), _mm256_madd_epi16(ga, cga));
    // + 16 codes of offset and a half for the rounding, then the 15 fraction bits off.
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32((16 << 15) + 16384)), 15);
}

// One chroma plane's 8 samples (in the order 0 1 4 5 | 2 3 6 7) from the 2x2 sums as
// words b r and g a.
QTR_AVX2 inline __m256i chroma8(__m256i br, __m256i ga, __m256i cbr, __m256i cga) {
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, cbr), _mm256_madd_epi16(ga, cga));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32((128 << 18) + (32768 << 2))), 18);
}

// Four groups of 8 32-bit results (each in order) packed to 32 bytes in order.
QTR_AVX2 inline __m256i pack32(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Two rows' luma and their chroma in one pass, 32 pixels a step.
QTR_AVX2 void rowPairAvx2(const std::uint8_t* s0, const std::uint8_t* s1, std::uint8_t* y0, std::uint8_t* y1,
                          std::uint8_t* u, std::uint8_t* v, int width) {
    const __m256i cub = _mm256_set1_epi32((kUR << 16) | (kUB & 0xFFFF));
    const __m256i cug = _mm256_set1_epi32(kUG & 0xFFFF);
    const __m256i cvb = _mm256_set1_epi32((kVR << 16) | (kVB & 0xFFFF));
    const __m256i cvg = _mm256_set1_epi32(kVG & 0xFFFF);
    // Chroma comes out as 0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15 per plane.
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const auto* a = reinterpret_cast<const __m256i*>(s0 + 4 * x);
        const auto* c = reinterpret_cast<const __m256i*>(s1 + 4 * x);
        __m256i la[4], lc[4], br[4], ga[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i pa = _mm256_loadu_si256(a + i), pc = _mm256_loadu_si256(c + i);
            const __m256i bra = blueRed(pa), gaa = greenAlpha(pa), brc = blueRed(pc), gac = greenAlpha(pc);
            la[i] = luma8(bra, gaa);
            lc[i] = luma8(brc, gac);
            br[i] = _mm256_add_epi16(bra, brc);  // column sums, at most 510: no carry between words
            ga[i] = _mm256_add_epi16(gaa, gac);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), pack32(la[0], la[1], la[2], la[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), pack32(lc[0], lc[1], lc[2], lc[3]));
        // Neighbouring columns added as 32-bit lanes: the words stay apart (at most 1020).
        const __m256i br01 = _mm256_hadd_epi32(br[0], br[1]), ga01 = _mm256_hadd_epi32(ga[0], ga[1]);
        const __m256i br23 = _mm256_hadd_epi32(br[2], br[3]), ga23 = _mm256_hadd_epi32(ga[2], ga[3]);
        const __m256i us = _mm256_packs_epi32(chroma8(br01, ga01, cub, cug), chroma8(br23, ga23, cub, cug));
        const __m256i vs = _mm256_packs_epi32(chroma8(br01, ga01, cvb, cvg), chroma8(br23, ga23, cvb, cvg));
        const __m256i uv = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(_mm256_packus_epi16(us, vs), 0xD8), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(uv, 1));
    }
    lumaRow8(s0, y0, x, width);
    lumaRow8(s1, y1, x, width);
    chromaRows420(s0, s1, u, v, x / 2, width / 2);
}

const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

bool vectorRowsAvailable() { return kHasAvx2; }

void bgraToYuv420Rows(const std::uint8_t* bgra, std::size_t stride, const PlanarImage& dst, int y0, int y1,
                      RowKernel kernel) {
    const bool vector = kernel == RowKernel::vector && kHasAvx2;
    for (int y = y0; y < y1; y += 2) {
        const std::uint8_t* s0 = bgra + stride * static_cast<std::size_t>(y);
        const std::uint8_t* s1 = s0 + stride;
        std::uint8_t* l0 = dst.planes[0] + static_cast<std::size_t>(dst.strides[0]) * y;
        std::uint8_t* u = dst.planes[1] + static_cast<std::size_t>(dst.strides[1]) * (y / 2);
        std::uint8_t* v = dst.planes[2] + static_cast<std::size_t>(dst.strides[2]) * (y / 2);
        if (vector) {
            rowPairAvx2(s0, s1, l0, l0 + dst.strides[0], u, v, dst.width);
        } else {
            lumaRow8(s0, l0, 0, dst.width);
            lumaRow8(s1, l0 + dst.strides[0], 0, dst.width);
            chromaRows420(s0, s1, u, v, 0, dst.width / 2);
        }
    }
}

}  // namespace qtr::platform
