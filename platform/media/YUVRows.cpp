#include "platform/media/YUVRows.h"

#include <immintrin.h>

#include "platform/media/FrameConverter.h"
#include "platform/media/VectorClones.h"

namespace qtr::platform {
namespace {

using namespace bt709;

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

// The 256-bit rows twice: with AVX2's products and sums, and with the fused product-and-sum
// of the processors that also have AVX-VNNI (fewer instructions, the same codes).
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

// 64 pixels a step in 512-bit registers: the AVX2 steps' sums, with the neighbouring columns
// gathered by two-source permutes (no horizontal add at this width) and the results put in
// order by one permute per store.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vnni")
// The compiler takes the shifts' undefined pass-through operand for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace avx512 {

inline __m512i blueRed(__m512i px) { return _mm512_and_si512(px, _mm512_set1_epi32(0x00FF00FF)); }
inline __m512i greenAlpha(__m512i px) { return _mm512_srli_epi16(px, 8); }

inline __m512i luma16(__m512i br, __m512i ga) {
    const __m512i cbr = _mm512_set1_epi32(((kYR / 2) << 16) | (kYB / 2));
    const __m512i cga = _mm512_set1_epi32(kYG / 2);
    const __m512i start = _mm512_set1_epi32((16 << 15) + 16384);
    return _mm512_srli_epi32(_mm512_dpwssd_epi32(_mm512_dpwssd_epi32(start, br, cbr), ga, cga), 15);
}

inline __m512i chroma16(__m512i br, __m512i ga, __m512i cbr, __m512i cga) {
    const __m512i start = _mm512_set1_epi32((128 << 18) + (32768 << 2));
    return _mm512_srai_epi32(_mm512_dpwssd_epi32(_mm512_dpwssd_epi32(start, br, cbr), ga, cga), 18);
}

// 32 pixels of two rows: each row's luma as words (per 128-bit lane k, pixels 4k.. and
// 16 + 4k..), and the 16 2x2 blocks' sums in order as b r and g a words.
struct Half {
    __m512i luma0, luma1, br, ga;
};

inline Half half32(const __m512i* a, const __m512i* c) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i pa0 = _mm512_loadu_si512(a), pa1 = _mm512_loadu_si512(a + 1);
    const __m512i pc0 = _mm512_loadu_si512(c), pc1 = _mm512_loadu_si512(c + 1);
    const __m512i bra0 = blueRed(pa0), gaa0 = greenAlpha(pa0), bra1 = blueRed(pa1), gaa1 = greenAlpha(pa1);
    const __m512i brc0 = blueRed(pc0), gac0 = greenAlpha(pc0), brc1 = blueRed(pc1), gac1 = greenAlpha(pc1);
    Half h;
    h.luma0 = _mm512_packs_epi32(luma16(bra0, gaa0), luma16(bra1, gaa1));
    h.luma1 = _mm512_packs_epi32(luma16(brc0, gac0), luma16(brc1, gac1));
    const __m512i br0 = _mm512_add_epi16(bra0, brc0), br1 = _mm512_add_epi16(bra1, brc1);
    const __m512i ga0 = _mm512_add_epi16(gaa0, gac0), ga1 = _mm512_add_epi16(gaa1, gac1);
    h.br = _mm512_add_epi32(_mm512_permutex2var_epi32(br0, even, br1), _mm512_permutex2var_epi32(br0, odd, br1));
    h.ga = _mm512_add_epi32(_mm512_permutex2var_epi32(ga0, even, ga1), _mm512_permutex2var_epi32(ga0, odd, ga1));
    return h;
}

void rowPair(const std::uint8_t* s0, const std::uint8_t* s1, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u,
             std::uint8_t* v, int width) {
    const __m512i cub = _mm512_set1_epi32((kUR << 16) | (kUB & 0xFFFF));
    const __m512i cug = _mm512_set1_epi32(kUG & 0xFFFF);
    const __m512i cvb = _mm512_set1_epi32((kVR << 16) | (kVB & 0xFFFF));
    const __m512i cvg = _mm512_set1_epi32(kVG & 0xFFFF);
    // Packed from two halves, lane k holds the 32-bit groups k of four runs: these put the
    // groups in order (luma: the four quarters; chroma: u's two halves, then v's).
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const auto* a = reinterpret_cast<const __m512i*>(s0 + 4 * x);
        const auto* c = reinterpret_cast<const __m512i*>(s1 + 4 * x);
        const Half h0 = half32(a, c);
        const Half h1 = half32(a + 2, c + 2);
        _mm512_storeu_si512(y0 + x, _mm512_permutexvar_epi32(order, _mm512_packus_epi16(h0.luma0, h1.luma0)));
        _mm512_storeu_si512(y1 + x, _mm512_permutexvar_epi32(order, _mm512_packus_epi16(h0.luma1, h1.luma1)));
        const __m512i us = _mm512_packs_epi32(chroma16(h0.br, h0.ga, cub, cug), chroma16(h1.br, h1.ga, cub, cug));
        const __m512i vs = _mm512_packs_epi32(chroma16(h0.br, h0.ga, cvb, cvg), chroma16(h1.br, h1.ga, cvb, cvg));
        const __m512i uv = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(us, vs));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + x / 2), _mm512_castsi512_si256(uv));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x / 2), _mm512_extracti64x4_epi64(uv, 1));
    }
    lumaRow8(s0, y0, x, width);
    lumaRow8(s1, y1, x, width);
    chromaRows420(s0, s1, u, v, x / 2, width / 2);
}

}  // namespace avx512
#pragma GCC diagnostic pop
#pragma GCC pop_options

using RowPair = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                         std::uint8_t*, int);

const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
const bool kHasAvxVnni = kHasAvx2 && __builtin_cpu_supports("avxvnni") != 0;
const bool kHasAvx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                        __builtin_cpu_supports("avx512vnni") != 0;

bool available(RowKernel kernel) {
    switch (kernel) {
        case RowKernel::portable: return true;
        case RowKernel::avx2: return kHasAvx2;
        case RowKernel::avxVnni: return kHasAvxVnni;
        case RowKernel::avx512: return kHasAvx512;
        case RowKernel::vector: return kHasAvx2 || kHasAvx512;
    }
    return false;
}

// The form asked for, or the next one down that the processor has; none for the portable rows.
RowPair vectorRows(RowKernel kernel) {
    if (kernel == RowKernel::vector) kernel = RowKernel::avx512;
    if (kernel == RowKernel::avx512 && !kHasAvx512) kernel = RowKernel::avxVnni;
    if (kernel == RowKernel::avxVnni && !kHasAvxVnni) kernel = RowKernel::avx2;
    if (kernel == RowKernel::avx2 && !kHasAvx2) kernel = RowKernel::portable;
    switch (kernel) {
        case RowKernel::avx512: return avx512::rowPair;
        case RowKernel::avxVnni: return vnni::rowPair;
        case RowKernel::avx2: return avx2::rowPair;
        default: return nullptr;
    }
}

}  // namespace

bool vectorRowsAvailable() { return kHasAvx2; }
bool rowKernelAvailable(RowKernel kernel) { return available(kernel); }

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
