// The vector units the orthogonal engine's kernels are written for, and the
// run-time choice among them.
//
// A kernel is written once, as a template over one of the Unit types below
// (always inlined), and instantiated in a function compiled for that unit's
// instructions: AVX-512 and AVX2 on x86-64, chosen at run time by
// unit_for_this_processor(), and the baseline everywhere (whatever the
// compile flags give: 8 lanes under -mavx512f, 4 under -mavx, else 2, which
// every 64-bit target holds in its vector registers). The lanes of a vector
// are independent elements, each rounded as a scalar double would be, so
// every unit gives the same bits; only the grouping into registers differs.
// KORVANE_NO_CLONES (vector_clones.h) keeps to the baseline.
#ifndef KORVANE_KERNELS_VECTOR_UNIT_H
#define KORVANE_KERNELS_VECTOR_UNIT_H

#include <atomic>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(KORVANE_NO_CLONES) && \
    (defined(__clang__) ? __clang_major__ >= 14 : __GNUC__ >= 8)
#define KORVANE_KERNEL_UNITS 1
#define KORVANE_TARGET_AVX512 __attribute__((target("avx512f")))
#define KORVANE_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#define KORVANE_KERNEL inline __attribute__((always_inline))

// The helpers below pass vectors by value, which would change the calling
// convention between units; they are always inlined, so no call is made.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace korvane::kernels {

template <int W>
struct Lanes;
template <>
struct Lanes<8> {
    typedef double V __attribute__((vector_size(64)));
    typedef double U __attribute__((vector_size(64), aligned(8)));
};
template <>
struct Lanes<4> {
    typedef double V __attribute__((vector_size(32)));
    typedef double U __attribute__((vector_size(32), aligned(8)));
};
template <>
struct Lanes<2> {
    typedef double V __attribute__((vector_size(16)));
    typedef double U __attribute__((vector_size(16), aligned(8)));
};

// W lanes; the product's register tile is MR rows by NV vectors.
template <int W, int MRows, int NVectors>
struct Unit {
    static constexpr int lanes = W;
    static constexpr int MR = MRows;
    static constexpr int NV = NVectors;
    static constexpr int NR = NVectors * W;
    using V = typename Lanes<W>::V;
    using U = typename Lanes<W>::U;

    static KORVANE_KERNEL V load(const double* p) { return *reinterpret_cast<const U*>(p); }
    static KORVANE_KERNEL void store(double* p, V v) { *reinterpret_cast<U*>(p) = v; }
    // x in every lane, its sign of zero kept (an addition would lose it).
    static KORVANE_KERNEL V splat(double x)
    {
        V v = {};
        for (int l = 0; l < W; ++l)
            v[l] = x;
        return v;
    }
};

// 24 sums of 8 lanes in 32 registers; 12 of 4 in 16; 12 of 2 in 16.
using Avx512 = Unit<8, 8, 3>;
using Avx2 = Unit<4, 4, 3>;
#if defined(__AVX512F__)
using Baseline = Unit<8, 8, 3>;
#elif defined(__AVX__)
using Baseline = Unit<4, 4, 3>;
#else
using Baseline = Unit<2, 4, 3>;
#endif

enum class UnitName { baseline, avx2, avx512 };

// The widest unit the processor runs.
inline UnitName unit_for_this_processor()
{
#if defined(KORVANE_KERNEL_UNITS)
    static const UnitName unit = __builtin_cpu_supports("avx512f") ? UnitName::avx512
                                 : __builtin_cpu_supports("avx2")  ? UnitName::avx2
                                                                   : UnitName::baseline;
    return unit;
#else
    return UnitName::baseline;
#endif
}

// A narrower unit than the processor's, for the tests that hold every unit
// to the same bits; -1, the default, takes the processor's.
inline std::atomic<int> unit_limit{-1};

inline UnitName unit_in_use()
{
    const UnitName best = unit_for_this_processor();
    const int limit = unit_limit.load(std::memory_order_relaxed);
    return limit >= 0 && limit < static_cast<int>(best) ? static_cast<UnitName>(limit) : best;
}

} // namespace korvane::kernels

#endif
