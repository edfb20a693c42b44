// The fixed-order matrix product (contract in gemm.h), made fast without
// touching its order: C is cut into register tiles, op(A) and op(B) are
// copied into panels that the tiles read in sequence, and threads take
// whole ranges of C's rows or columns. Every element of C still takes its
// products one at a time in ascending p; between blocks of p its running sum
// waits in C itself, which is the same double a register would hold.
//
// One column or one row of C (a matrix-vector product) has forms of its own,
// with the same order: sums along contiguous rows of a matrix go four rows
// side by side through 4 x 4 transpositions; sums down its columns
// (contiguous across the outputs) are vector updates of a strip of C.
#include "gemm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "vector_unit.h"
#include "thread/worker_pool.h"

namespace korvane::kernels {

namespace {

using Index = std::ptrdiff_t;

struct Product {
    Op opa, opb;
    int m, n, k;
    bool subtract;
    const double* A;
    Index lda;
    const double* B;
    Index ldb;
    double* C;
    Index ldc;

    double a(int i, int p) const { return opa == Op::none ? A[i * lda + p] : A[p * lda + i]; }
    double b(int p, int j) const { return opb == Op::none ? B[p * ldb + j] : B[j * ldb + p]; }
};

// The blocks of the packed product, sized for the caches (a block of op(B)
// of kc x nc in L2/L3, of op(A) mc x kc in L2, a panel of B kc x NR in L1).
// None of them changes a bit.
constexpr int kc_block = 256;
constexpr int mc_block = 96;    // a multiple of every unit's MR
constexpr int nc_block = 1008;  // a multiple of every unit's NR
constexpr std::size_t pack_doubles =
    static_cast<std::size_t>(mc_block) * kc_block + static_cast<std::size_t>(kc_block) * nc_block;

// Below this many products the panels cost more than they save.
constexpr double packed_from = 32.0 * 32.0 * 32.0;

// Elements i0..i1-1 by j0..j1-1 of C, one sum at a time: the contract as
// written.
void plain(const Product& P, int i0, int i1, int j0, int j1)
{
    for (int i = i0; i < i1; ++i) {
        for (int j = j0; j < j1; ++j) {
            double c = P.C[i * P.ldc + j];
            // Ascending p: the order that fixes the bits.
            for (int p = 0; p < P.k; ++p) {
                const double product = P.a(i, p) * P.b(p, j);
                c = P.subtract ? c - product : c + product;
            }
            P.C[i * P.ldc + j] = c;
        }
    }
}

// Room for the panels, kept by each thread between products; null when the
// system refuses it (the product then runs plain).
double* pack_room()
{
    thread_local std::unique_ptr<double[]> room;
    if (!room)
        room.reset(new (std::nothrow) double[pack_doubles + 8]);
    if (!room)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(room.get());
    return room.get() + ((64 - address % 64) % 64) / sizeof(double);
}

// Rows ic..ic+mc-1, inner indices pc..pc+kc-1 of op(A), as panels of MR rows:
// element (ic + r, pc + p) at panel[(r / MR) * MR * kc + p * MR + r % MR],
// rows past mc zero.
template <int MR>
KORVANE_KERNEL void pack_a(const Product& P, int ic, int mc, int pc, int kc, double* out)
{
    for (int r0 = 0; r0 < mc; r0 += MR) {
        double* panel = out + static_cast<Index>(r0) * kc;
        const int rows = std::min(MR, mc - r0);
        if (P.opa == Op::none) {
            for (int r = 0; r < MR; ++r) {
                if (r < rows) {
                    const double* row = P.A + (ic + r0 + r) * P.lda + pc;
                    for (int p = 0; p < kc; ++p)
                        panel[p * MR + r] = row[p];
                } else {
                    for (int p = 0; p < kc; ++p)
                        panel[p * MR + r] = 0.0;
                }
            }
        } else {
            for (int p = 0; p < kc; ++p) {
                const double* row = P.A + (pc + p) * P.lda + ic + r0;
                for (int r = 0; r < MR; ++r)
                    panel[p * MR + r] = r < rows ? row[r] : 0.0;
            }
        }
    }
}

// Inner indices pc..pc+kc-1, columns jc..jc+nc-1 of op(B), as panels of NR
// columns: element (pc + p, jc + c) at panel[(c / NR) * NR * kc + p * NR + c % NR],
// columns past nc zero.
template <int NR>
KORVANE_KERNEL void pack_b(const Product& P, int pc, int kc, int jc, int nc, double* out)
{
    for (int c0 = 0; c0 < nc; c0 += NR) {
        double* panel = out + static_cast<Index>(c0) * kc;
        const int cols = std::min(NR, nc - c0);
        if (P.opb == Op::none) {
            for (int p = 0; p < kc; ++p) {
                const double* row = P.B + (pc + p) * P.ldb + jc + c0;
                for (int c = 0; c < NR; ++c)
                    panel[p * NR + c] = c < cols ? row[c] : 0.0;
            }
        } else {
            for (int c = 0; c < NR; ++c) {
                if (c < cols) {
                    const double* row = P.B + (jc + c0 + c) * P.ldb + pc;
                    for (int p = 0; p < kc; ++p)
                        panel[p * NR + c] = row[p];
                } else {
                    for (int p = 0; p < kc; ++p)
                        panel[p * NR + c] = 0.0;
                }
            }
        }
    }
}

// The register tile: MR rows by NR columns of C at c (row stride ldc) take
// the kc products of a panel of A and NR columns of B (row p at b + p * ldb),
// in ascending p, the product rounded and then the sum.
template <class U, bool Subtract>
KORVANE_KERNEL void tile(int kc, const double* __restrict a, const double* __restrict b, Index ldb,
                         double* c, Index ldc)
{
    constexpr int MR = U::MR, NV = U::NV, W = U::lanes;
    typename U::V sum[MR][NV];
    for (int i = 0; i < MR; ++i)
        for (int v = 0; v < NV; ++v)
            sum[i][v] = U::load(c + i * ldc + v * W);
    for (int p = 0; p < kc; ++p) {
        typename U::V bv[NV];
        for (int v = 0; v < NV; ++v)
            bv[v] = U::load(b + p * ldb + v * W);
        for (int i = 0; i < MR; ++i) {
            // The scalar stands for a vector of it in every lane (its sign
            // of zero kept), which a unit may take from memory in the
            // multiplication itself.
            const double av = a[p * MR + i];
            for (int v = 0; v < NV; ++v) {
                if constexpr (Subtract)
                    sum[i][v] = sum[i][v] - bv[v] * av;
                else
                    sum[i][v] = sum[i][v] + bv[v] * av;
            }
        }
    }
    for (int i = 0; i < MR; ++i)
        for (int v = 0; v < NV; ++v)
            U::store(c + i * ldc + v * W, sum[i][v]);
}

template <class U, bool Subtract>
KORVANE_KERNEL void packed_with(const Product& P, int i0, int i1, int j0, int j1, double* room)
{
    constexpr int MR = U::MR, NR = U::NR;
    double* const pa = room;
    double* const pb = room + static_cast<Index>(mc_block) * kc_block;
    alignas(64) double edge[MR * NR];
    for (int jc = j0; jc < j1; jc += nc_block) {
        const int nc = std::min(nc_block, j1 - jc);
        // Blocks of p in ascending order: each sum goes on where the last
        // block left it in C.
        for (int pc = 0; pc < P.k; pc += kc_block) {
            const int kc = std::min(kc_block, P.k - pc);
            // With few rows of C each panel of B serves few tiles, not
            // worth its copy: whole panels of B as it lies are read where
            // it lies, a panel cut short by C's edge is still copied.
            const bool in_place = P.opb == Op::none && i1 - i0 <= mc_block;
            const int whole = in_place ? nc / NR * NR : 0;
            pack_b<NR>(P, pc, kc, jc + whole, nc - whole, pb);
            for (int ic = i0; ic < i1; ic += mc_block) {
                const int mc = std::min(mc_block, i1 - ic);
                pack_a<MR>(P, ic, mc, pc, kc, pa);
                for (int jr = 0; jr < nc; jr += NR) {
                    const int nr = std::min(NR, nc - jr);
                    for (int ir = 0; ir < mc; ir += MR) {
                        const int mr = std::min(MR, mc - ir);
                        const double* a = pa + static_cast<Index>(ir) * kc;
                        const bool direct = jr < whole;
                        const double* b = direct ? P.B + pc * P.ldb + jc + jr
                                                 : pb + static_cast<Index>(jr - whole) * kc;
                        const Index ldb = direct ? P.ldb : NR;
                        double* c = P.C + (ic + ir) * P.ldc + jc + jr;
                        if (mr == MR && nr == NR) {
                            tile<U, Subtract>(kc, a, b, ldb, c, P.ldc);
                            continue;
                        }
                        // A tile cut short by C's edge goes through a whole
                        // one; the lanes outside C are thrown away.
                        for (int i = 0; i < MR; ++i)
                            for (int j = 0; j < NR; ++j)
                                edge[i * NR + j] = i < mr && j < nr ? c[i * P.ldc + j] : 0.0;
                        tile<U, Subtract>(kc, a, b, ldb, edge, NR);
                        for (int i = 0; i < mr; ++i)
                            for (int j = 0; j < nr; ++j)
                                c[i * P.ldc + j] = edge[i * NR + j];
                    }
                }
            }
        }
    }
}

template <bool Subtract, class V>
KORVANE_KERNEL void update(V& sum, const V& terms, const V& factor)
{
    if constexpr (Subtract)
        sum = sum - terms * factor;
    else
        sum = sum + terms * factor;
}

// Four rows of X from row, at p..p+3, into sum: transposed in registers, so
// that each lane (one row) takes its four products in ascending p.
template <bool Subtract, class V>
KORVANE_KERNEL void four_by_four(V& sum, const double* row, Index ldx, const V& f0, const V& f1,
                                 const V& f2, const V& f3)
{
    using Q = Unit<4, 1, 1>;
    const V a = Q::load(row), b = Q::load(row + ldx);
    const V c = Q::load(row + 2 * ldx), d = Q::load(row + 3 * ldx);
    const V t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    const V t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const V t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6);
    const V t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    update<Subtract>(sum, __builtin_shufflevector(t0, t2, 0, 1, 4, 5), f0);
    update<Subtract>(sum, __builtin_shufflevector(t1, t3, 0, 1, 4, 5), f1);
    update<Subtract>(sum, __builtin_shufflevector(t0, t2, 2, 3, 6, 7), f2);
    update<Subtract>(sum, __builtin_shufflevector(t1, t3, 2, 3, 6, 7), f3);
}

// y[r * incy] +-= sum over p of X[r * ldx + p] * x[p * incx], r = r0..r1-1:
// sums along rows of X, eight rows side by side (two independent vectors of
// four), each in ascending p.
template <bool Subtract>
KORVANE_KERNEL void dot_rows(int r0, int r1, int k, const double* X, Index ldx, const double* x,
                             Index incx, double* y, Index incy)
{
    using Q = Unit<4, 1, 1>;
    using V = Q::V;
    int r = r0;
    for (; r + 8 <= r1; r += 8) {
        double* const y0 = y + r * incy;
        double* const y4 = y + (r + 4) * incy;
        V s0 = {y0[0], y0[incy], y0[2 * incy], y0[3 * incy]};
        V s4 = {y4[0], y4[incy], y4[2 * incy], y4[3 * incy]};
        const double* const x0 = X + r * ldx;
        const double* const x4 = X + (r + 4) * ldx;
        int p = 0;
        for (; p + 4 <= k; p += 4) {
            const V f0 = Q::splat(x[p * incx]), f1 = Q::splat(x[(p + 1) * incx]);
            const V f2 = Q::splat(x[(p + 2) * incx]), f3 = Q::splat(x[(p + 3) * incx]);
            four_by_four<Subtract>(s0, x0 + p, ldx, f0, f1, f2, f3);
            four_by_four<Subtract>(s4, x4 + p, ldx, f0, f1, f2, f3);
        }
        for (; p < k; ++p) {
            const V f = Q::splat(x[p * incx]);
            const V t0 = {x0[p], x0[ldx + p], x0[2 * ldx + p], x0[3 * ldx + p]};
            const V t4 = {x4[p], x4[ldx + p], x4[2 * ldx + p], x4[3 * ldx + p]};
            update<Subtract>(s0, t0, f);
            update<Subtract>(s4, t4, f);
        }
        for (int l = 0; l < 4; ++l) {
            y0[l * incy] = s0[l];
            y4[l * incy] = s4[l];
        }
    }
    for (; r < r1; ++r) {
        double s = y[r * incy];
        for (int p = 0; p < k; ++p) {
            const double product = X[r * ldx + p] * x[p * incx];
            s = Subtract ? s - product : s + product;
        }
        y[r * incy] = s;
    }
}

// y[r * incy] +-= sum over p of X[p * ldx + r] * x[p * incx], r = r0..r1-1:
// sums down columns of X, contiguous across the outputs. A strip of y waits
// in a buffer while the rows of X stream past it, four at a time: each
// element takes the four products in ascending p before it goes back.
template <bool Subtract>
KORVANE_KERNEL void column_sums(int r0, int r1, int k, const double* X, Index ldx, const double* x,
                                Index incx, double* y, Index incy)
{
    constexpr int strip = 2048;
    alignas(64) double s[strip];
    const auto add = [](double sum, double term, double factor) {
        return Subtract ? sum - term * factor : sum + term * factor;
    };
    for (int s0 = r0; s0 < r1; s0 += strip) {
        const int len = std::min(strip, r1 - s0);
        for (int r = 0; r < len; ++r)
            s[r] = y[(s0 + r) * incy];
        int p = 0;
        for (; p + 4 <= k; p += 4) {
            const double f0 = x[p * incx], f1 = x[(p + 1) * incx];
            const double f2 = x[(p + 2) * incx], f3 = x[(p + 3) * incx];
            const double* __restrict x0 = X + p * ldx + s0;
            const double* __restrict x1 = x0 + ldx;
            const double* __restrict x2 = x1 + ldx;
            const double* __restrict x3 = x2 + ldx;
            double* __restrict sum = s;
            for (int r = 0; r < len; ++r)
                sum[r] = add(add(add(add(sum[r], x0[r], f0), x1[r], f1), x2[r], f2), x3[r], f3);
        }
        for (; p < k; ++p) {
            const double f = x[p * incx];
            const double* __restrict row = X + p * ldx + s0;
            double* __restrict sum = s;
            for (int r = 0; r < len; ++r)
                sum[r] = add(sum[r], row[r], f);
        }
        for (int r = 0; r < len; ++r)
            y[(s0 + r) * incy] = s[r];
    }
}

// The outputs a part takes: rows i0..i1-1 and columns j0..j1-1 of C.
template <class U, bool Subtract>
KORVANE_KERNEL void part_with(const Product& P, int i0, int i1, int j0, int j1)
{
    if (P.n == 1) {
        // One column of C: op(B) is a vector, x[p * incx].
        const Index incx = P.opb == Op::none ? P.ldb : 1;
        if (P.opa == Op::none)
            dot_rows<Subtract>(i0, i1, P.k, P.A, P.lda, P.B, incx, P.C, P.ldc);
        else
            column_sums<Subtract>(i0, i1, P.k, P.A, P.lda, P.B, incx, P.C, P.ldc);
        return;
    }
    if (P.m == 1) {
        // One row of C: op(A) is a vector.
        const Index incx = P.opa == Op::none ? 1 : P.lda;
        if (P.opb == Op::transpose)
            dot_rows<Subtract>(j0, j1, P.k, P.B, P.ldb, P.A, incx, P.C, 1);
        else
            column_sums<Subtract>(j0, j1, P.k, P.B, P.ldb, P.A, incx, P.C, 1);
        return;
    }
    double* room = static_cast<double>(P.m) * P.n * P.k >= packed_from ? pack_room() : nullptr;
    if (room == nullptr)
        plain(P, i0, i1, j0, j1);
    else
        packed_with<U, Subtract>(P, i0, i1, j0, j1, room);
}

template <class U>
KORVANE_KERNEL void part_in(const Product& P, int i0, int i1, int j0, int j1)
{
    if (P.subtract)
        part_with<U, true>(P, i0, i1, j0, j1);
    else
        part_with<U, false>(P, i0, i1, j0, j1);
}

#if defined(KORVANE_KERNEL_UNITS)
KORVANE_TARGET_AVX512 void part_avx512(const Product& P, int i0, int i1, int j0, int j1)
{
    part_in<Avx512>(P, i0, i1, j0, j1);
}

KORVANE_TARGET_AVX2 void part_avx2(const Product& P, int i0, int i1, int j0, int j1)
{
    part_in<Avx2>(P, i0, i1, j0, j1);
}
#endif

void part_baseline(const Product& P, int i0, int i1, int j0, int j1)
{
    part_in<Baseline>(P, i0, i1, j0, j1);
}

using Part = void (*)(const Product&, int, int, int, int);

Part part_for(UnitName unit)
{
#if defined(KORVANE_KERNEL_UNITS)
    if (unit == UnitName::avx512)
        return part_avx512;
    if (unit == UnitName::avx2)
        return part_avx2;
#endif
    (void)unit;
    return part_baseline;
}

} // namespace

void gemm(Op opa, Op opb, int m, int n, int k, bool subtract, const double* A, int lda, const double* B, int ldb,
          double* C, int ldc, WorkerPool* pool)
{
    if (m <= 0 || n <= 0 || k <= 0)
        return;
    const Product P{opa, opb, m, n, k, subtract, A, lda, B, ldb, C, ldc};
    const Part part = part_for(unit_in_use());
    const double flops = 2.0 * m * n * k;
    if (pool == nullptr || pool->parts_for(flops) <= 1) {
        part(P, 0, m, 0, n);
        return;
    }
    // Whole elements of C to each part, never a share of a sum: the longer
    // side of C is cut, in whole register tiles (24 columns or 8 rows hold
    // a whole number of every unit's tiles).
    if (n >= m)
        pool->split(0, n - 1, flops, [&](int lo, int hi) { part(P, 0, m, lo, hi + 1); }, 24);
    else
        pool->split(0, m - 1, flops, [&](int lo, int hi) { part(P, lo, hi + 1, 0, n); }, 8);
}

} // namespace korvane::kernels
