// Run-time choice of the vector unit for the hot loops of the stages.
//
// A loop marked KORVANE_VECTOR_CLONES is compiled once for AVX-512, once for
// AVX2 and once for the baseline, and the first call picks the version the
// processor can run. The loops so marked update independent elements only;
// vector and scalar code give the same bits, since contraction into fused
// multiply-adds is off on every target.
#ifndef KORVANE_VECTOR_CLONES_H
#define KORVANE_VECTOR_CLONES_H

#if defined(__x86_64__) && defined(__GNUC__) && !defined(KORVANE_NO_CLONES) && \
    (defined(__clang__) ? __clang_major__ >= 14 : __GNUC__ >= 8)
#define KORVANE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KORVANE_VECTOR_CLONES
#endif

// Before a loop whose iterations touch distinct elements of distinct rows:
// the rows of a Matrix never overlap, which the compiler cannot see.
#if defined(__clang__)
#define KORVANE_INDEPENDENT _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define KORVANE_INDEPENDENT _Pragma("GCC ivdep")
#else
#define KORVANE_INDEPENDENT
#endif

#endif
