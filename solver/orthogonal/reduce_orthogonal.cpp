// reduce_orthogonal: the orthogonal engine's reduction to Hessenberg form,
// by blocks of Householder reflections.
//
// Reads   A (n x n, row-major, row stride lda), zero below the diagonal in
//         columns 0..low-1 and in rows igh+1..n-1 (as a balancing leaves
//         it, or low = 0 and igh = n-1); work, orthogonal_work_doubles(n).
// Leaves  A := Q^T A Q, upper Hessenberg, Q = H_low H_low+1 ... H_igh-2 with
//         H_j = I - tau[j] v_j v_j^T, v_j zero up to row j, 1 at j+1 and its
//         rows j+2..igh stored below the subdiagonal of column j; tau[j] for
//         j = low..igh-2 (the other entries of tau are not written). Rows
//         0..igh and columns low..n-1 change; H_j acts on rows and columns
//         j+1..igh.
// Relies  on finite entries, and on the kernels' fixed order (gemm.h,
//         block_reflector.h) and the block size orthogonal::block for its
//         bits: every vector unit, tiling and thread count gives the same.
//
// The reflections are made a block of nb columns (a panel) at a time. Within
// the panel each column first takes the block's earlier reflections from the
// right, through Y = A V T (kept row by row as it grows), and from the left;
// then its reflection is made, and Y gains the column A v, the one product
// that reads the whole trailing matrix. After the panel, the rest of A takes
// the whole block at once, as products of matrices: from the right
// A <- A - Y V^T (the rows above the panel through the block reflector, since
// their part of Y is not needed before), from the left A <- (I - V T^T V^T) A.
#include <algorithm>
#include <cstddef>

#include "kernels/block_reflector.h"
#include "kernels/gemm.h"
#include "korvane_solver.h"
#include "orthogonal/householder.h"
#include "orthogonal/orthogonal_stages.h"
#include "orthogonal/panel.h"

namespace korvane {

namespace {

using kernels::gemm;
using kernels::Op;
using orthogonal::Panel;

// Column j = k + t of the panel, rows k+1..igh, takes the reflections
// 0..t-1 of the block: from the right a -= Y V(row j)^T, then from the left
// a <- (I - V T^T V^T) a.
void update_panel_column(Panel& P, double* A, int lda, int k, int t, WorkerPool* pool)
{
    if (t == 0)
        return;
    const int nb = orthogonal::block;
    const int h = P.rows;
    double* const a = A + static_cast<std::ptrdiff_t>(k + 1) * lda + (k + t);
    // Row j of the matrix is row t-1 of V: its entries are the reflections'
    // components there, 1 for reflection t-1.
    gemm(Op::none, Op::none, h, 1, t, true, P.Y + static_cast<std::ptrdiff_t>(k + 1) * nb, nb,
         P.V + (t - 1) * nb, 1, a, lda, pool);
    std::fill(P.w, P.w + 2 * nb, 0.0);
    double* const Vta = P.w;
    double* const TtVta = P.w + nb;
    gemm(Op::transpose, Op::none, t, 1, h, false, P.V, nb, a, lda, Vta, 1, pool);
    gemm(Op::transpose, Op::none, t, 1, t, false, P.T, nb, Vta, 1, TtVta, 1, pool);
    gemm(Op::none, Op::none, h, 1, t, true, P.V, nb, TtVta, 1, a, lda, pool);
}

// The reflection of column j = k + t from its rows j+1..igh: beta into the
// subdiagonal, the vector below it and into column t of V.
void make_column_reflector(Panel& P, double* A, int lda, int k, int t, double* tau)
{
    const int nb = orthogonal::block;
    const int j = k + t;
    double* const sub = A + static_cast<std::ptrdiff_t>(j + 1) * lda + j;
    orthogonal::make_reflector(*sub, P.rows - t - 1, sub + lda, lda, tau[j]);
    for (int r = 0; r < P.rows; ++r)
        P.V[r * nb + t] = r < t ? 0.0 : r == t ? 1.0 : A[static_cast<std::ptrdiff_t>(k + 1 + r) * lda + j];
}

// Column t of Y in rows k+1..igh, tau (A v - Y V^T v), with A the matrix as
// the panel found it (columns j+1..igh are not yet touched), and column t of
// T.
void extend_y(Panel& P, const double* A, int lda, int k, int t, double tau, WorkerPool* pool)
{
    const int nb = orthogonal::block;
    const int h = P.rows;
    double* const y = P.Y + static_cast<std::ptrdiff_t>(k + 1) * nb + t;
    for (int r = 0; r < h; ++r)
        y[r * nb] = 0.0;
    const double* const v = P.V + t * nb + t;
    gemm(Op::none, Op::none, h, 1, h - t, false, A + static_cast<std::ptrdiff_t>(k + 1) * lda + (k + t + 1), lda, v,
         nb, y, nb, pool);
    const double* const Vtv = orthogonal::add_t_column(P, t, tau);
    gemm(Op::none, Op::none, h, 1, t, true, P.Y + static_cast<std::ptrdiff_t>(k + 1) * nb, nb, Vtv, 1, y, nb, pool);
    for (int r = 0; r < h; ++r)
        y[r * nb] = tau * y[r * nb];
}

// The rest of A takes the panel's block: from the right rows 0..k (through
// V and T) and rows k+1..igh right of the panel (through Y), then from the
// left every column right of the panel.
void update_trailing(Panel& P, double* A, int lda, int n, int k, int igh, WorkerPool* pool)
{
    const int nb = orthogonal::block;
    const int h = P.rows;
    const int ib = P.count;
    kernels::apply_block_right(k + 1, h, ib, P.V, nb, P.T, nb, A + (k + 1), lda, P.work, pool);
    const int right = igh - (k + ib) + 1;
    gemm(Op::none, Op::transpose, h, right, ib, true, P.Y + static_cast<std::ptrdiff_t>(k + 1) * nb, nb,
         P.V + (ib - 1) * nb, nb, A + static_cast<std::ptrdiff_t>(k + 1) * lda + (k + ib), lda, pool);
    kernels::apply_block_left(h, n - (k + ib), ib, P.V, nb, P.T, nb, true,
                              A + static_cast<std::ptrdiff_t>(k + 1) * lda + (k + ib), lda, P.work, pool);
}

} // namespace

void reduce_orthogonal(int n, double* A, int lda, int low, int igh, double* tau, double* work,
                       WorkerPool* pool)
{
    // Columns low..igh-2 have entries below the subdiagonal.
    for (int k = low; k <= igh - 2; k += orthogonal::block) {
        Panel P = orthogonal::panel_at(n, k, igh, work);
        for (int t = 0; t < P.count; ++t) {
            update_panel_column(P, A, lda, k, t, pool);
            make_column_reflector(P, A, lda, k, t, tau);
            extend_y(P, A, lda, k, t, tau[k + t], pool);
        }
        update_trailing(P, A, lda, n, k, igh, pool);
    }
}

void reduce_orthogonal(int n, double* A, int lda, int low, int igh, double* tau, double* work)
{
    reduce_orthogonal(n, A, lda, low, igh, tau, work, nullptr);
}

} // namespace korvane
