// QTR_VECTOR_CLONES before a function builds it for AVX2 as well as the baseline, both at -O3;
// the loader picks what the processor has. ThreadSanitizer's runtime is not ready when the
// loader resolves the clones, so instrumented builds use the baseline alone. For the media
// library's own pixel loops (include it in a source file only).
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QTR_VECTOR_CLONES __attribute__((optimize("O3")))
#else
#define QTR_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), optimize("O3")))
#endif
