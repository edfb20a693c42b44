// form_hessenberg_q: the orthogonal Q of reduce_orthogonal, A = Q H Q^T.
//
// Reads   the vectors below the subdiagonal of A and tau[low..igh-2] as
//         reduce_orthogonal left them; work, orthogonal_work_doubles(n).
// Leaves  Q (n x n, row-major, row stride ldq) = H_low ... H_igh-2, the
//         identity outside rows and columns low+1..igh; what Q held before
//         does not matter. A is not changed.
// Relies  on the kernels' fixed order and orthogonal::block, as the
//         reduction does: the same blocks, with the same T, rebuilt from V.
//
// Q is built from the identity by the blocks from the last to the first,
// each from the left, Q <- (I - V T V^T) Q, on rows and columns k+1..igh,
// where the later blocks have left their mark.
#include <algorithm>
#include <cstddef>

#include "kernels/block_reflector.h"
#include "korvane_solver.h"
#include "orthogonal/orthogonal_stages.h"
#include "orthogonal/panel.h"

namespace korvane {

namespace {

// The block at k as the reduction made it: V from the vectors in A, T from
// V and tau.
orthogonal::Panel rebuild_block(int n, const double* A, int lda, int k, int igh, const double* tau,
                                double* work)
{
    const int nb = orthogonal::block;
    orthogonal::Panel P = orthogonal::panel_at(n, k, igh, work);
    for (int t = 0; t < P.count; ++t) {
        for (int r = 0; r < P.rows; ++r)
            P.V[r * nb + t] = r < t ? 0.0 : r == t ? 1.0 : A[static_cast<std::ptrdiff_t>(k + 1 + r) * lda + k + t];
        orthogonal::add_t_column(P, t, tau[k + t]);
    }
    return P;
}

} // namespace

void form_hessenberg_q(int n, const double* A, int lda, int low, int igh, const double* tau,
                       double* Q, int ldq, double* work, WorkerPool* pool)
{
    for (int i = 0; i < n; ++i)
        std::fill(Q + static_cast<std::ptrdiff_t>(i) * ldq, Q + static_cast<std::ptrdiff_t>(i) * ldq + n, 0.0);
    for (int i = 0; i < n; ++i)
        Q[static_cast<std::ptrdiff_t>(i) * ldq + i] = 1.0;
    if (igh - low < 2)
        return;
    const int last = low + (igh - 2 - low) / orthogonal::block * orthogonal::block;
    for (int k = last; k >= low; k -= orthogonal::block) {
        orthogonal::Panel P = rebuild_block(n, A, lda, k, igh, tau, work);
        double* const C = Q + static_cast<std::ptrdiff_t>(k + 1) * ldq + (k + 1);
        kernels::apply_block_left(P.rows, P.rows, P.count, P.V, orthogonal::block, P.T, orthogonal::block,
                                  false, C, ldq, P.work, pool);
    }
}

void form_hessenberg_q(int n, const double* A, int lda, int low, int igh, const double* tau,
                       double* Q, int ldq, double* work)
{
    form_hessenberg_q(n, A, lda, low, igh, tau, Q, ldq, work, nullptr);
}

std::size_t orthogonal_work_doubles(int n)
{
    return orthogonal::work_doubles(n);
}

} // namespace korvane
