// A block reflector from the left or the right: three products of gemm.h
// (contract and order in block_reflector.h).
#include "block_reflector.h"

#include <algorithm>
#include <cstddef>

#include "gemm.h"

namespace korvane::kernels {

void apply_block_left(int m, int cols, int nb, const double* V, int ldv, const double* T, int ldt,
                      bool transposed, double* C, int ldc, double* work, WorkerPool* pool)
{
    // Any empty dimension leaves C unchanged and leaves work untouched.
    if (m <= 0 || cols <= 0 || nb <= 0)
        return;
    const std::size_t size = static_cast<std::size_t>(nb) * cols;
    double* const VtC = work;
    double* const TVtC = work + size;
    // gemm adds onto each element's value on entry, so both intermediates must start at zero.
    // Otherwise stale contents of work would enter the sums. For example, with nb=2 and cols=4, 16
    // doubles are cleared: VtC is work[0..7] and TVtC is work[8..15].
    std::fill(work, work + 2 * size, 0.0);
    gemm(Op::transpose, Op::none, nb, cols, m, false, V, ldv, C, ldc, VtC, cols, pool);
    // When transposed is set, T is read as T^T, which applies H^T.
    gemm(transposed ? Op::transpose : Op::none, Op::none, nb, cols, nb, false, T, ldt, VtC, cols,
         TVtC, cols, pool);
    // Subtract is set, so C becomes C minus V times TVtC, in place.
    gemm(Op::none, Op::none, m, cols, nb, true, V, ldv, TVtC, cols, C, ldc, pool);
}

void apply_block_right(int cols, int m, int nb, const double* V, int ldv, const double* T, int ldt,
                       double* C, int ldc, double* work, WorkerPool* pool)
{
    if (m <= 0 || cols <= 0 || nb <= 0)
        return;
    const std::size_t size = static_cast<std::size_t>(nb) * cols;
    double* const CV = work;
    double* const CVT = work + size;
    std::fill(work, work + 2 * size, 0.0);
    // CV is cols x nb, with row stride nb, in the first half of work.
    gemm(Op::none, Op::none, cols, nb, m, false, C, ldc, V, ldv, CV, nb, pool);
    gemm(Op::none, Op::none, cols, nb, nb, false, CV, nb, T, ldt, CVT, nb, pool);
    // V is read transposed, and subtracting gives C minus CVT V^T.
    gemm(Op::none, Op::transpose, cols, m, nb, true, CVT, nb, V, ldv, C, ldc, pool);
}

} // namespace korvane::kernels
