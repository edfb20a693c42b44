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
// right, through Y = A V T (kept column by column as it grows), and from the left;
// then its reflection is made, and Y gains the column A v, the one product
// that reads the whole trailing matrix. After the panel, the rest of A takes
// the whole block at once, as products of matrices: from the right
// A <- A - Y V^T (the rows above the panel through the block reflector, since
// their part of Y is not needed before), from the left A <- (I - V T^T V^T) A.
//
// The stage works on A transposed in place (At below, A(i, j) at
// At[j * lda + i]) and transposes it back at the end: a column of A is then
// contiguous, and A v reads the trailing matrix a row of At at a time, the
// products vectorised across their outputs. Every product is the one written
// above, each element taking its terms in the same order, so the layout does
// not change a bit.
#include <algorithm>
#include <cstddef>

#include "kernels/block_reflector.h"
#include "kernels/gemm.h"
#include "korvane_progress.h"
#include "korvane_solver.h"
#include "orthogonal/householder.h"
#include "orthogonal/orthogonal_stages.h"
#include "orthogonal/panel.h"

namespace korvane {

namespace {

using kernels::gemm;
using kernels::Op;
using orthogonal::Panel;
using Index = std::ptrdiff_t;

// Column j = k + t of the panel, rows k+1..igh (row j of At), takes the
// reflections 0..t-1 of the block: from the right a -= Y V(row j)^T, then
// from the left a <- (I - V T^T V^T) a.
void update_panel_column(Panel& P, double* At, int lda, int n, int k, int t, WorkerPool* pool)
{
    if (t == 0)
        return;
    const int nb = orthogonal::block;
    const int h = P.rows;
    double* const a = At + static_cast<Index>(k + t) * lda + (k + 1);
    // Row j of the matrix is row t-1 of V: its entries are the reflections'
    // components there, 1 for reflection t-1.
    gemm(Op::transpose, Op::none, h, 1, t, true, P.Yt + (k + 1), n, P.V + (t - 1) * nb, 1, a, 1, pool);
    std::fill(P.w, P.w + 2 * nb, 0.0);
    double* const Vta = P.w;
    double* const TtVta = P.w + nb;
    gemm(Op::transpose, Op::none, t, 1, h, false, P.V, nb, a, 1, Vta, 1, pool);
    gemm(Op::transpose, Op::none, t, 1, t, false, P.T, nb, Vta, 1, TtVta, 1, pool);
    gemm(Op::none, Op::none, h, 1, t, true, P.V, nb, TtVta, 1, a, 1, pool);
}

// The reflection of column j = k + t from its rows j+1..igh: beta into the
// subdiagonal, the vector below it and into column t of V.
void make_column_reflector(Panel& P, double* At, int lda, int k, int t, double* tau)
{
    const int nb = orthogonal::block;
    const int j = k + t;
    double* const column = At + static_cast<Index>(j) * lda;
    orthogonal::make_reflector(column[j + 1], P.rows - t - 1, column + j + 2, 1, tau[j]);
    for (int r = 0; r < P.rows; ++r)
        P.V[r * nb + t] = r < t ? 0.0 : r == t ? 1.0 : column[k + 1 + r];
}

// Column t of Y in rows k+1..igh, tau (A v - Y V^T v), with A the matrix as
// the panel found it (columns j+1..igh are not yet touched), and column t of
// T.
void extend_y(Panel& P, const double* At, int lda, int n, int k, int t, double tau, WorkerPool* pool)
{
    const int nb = orthogonal::block;
    const int h = P.rows;
    double* const y = P.Yt + static_cast<Index>(t) * n + (k + 1);
    std::fill(y, y + h, 0.0);
    const double* const v = P.V + t * nb + t;
    // A v over columns j+1..igh: rows j+1..igh of At, read as they lie.
    gemm(Op::transpose, Op::none, h, 1, h - t, false, At + static_cast<Index>(k + t + 1) * lda + (k + 1), lda, v,
         nb, y, 1, pool);
    const double* const Vtv = orthogonal::add_t_column(P, t, tau, pool);
    gemm(Op::transpose, Op::none, h, 1, t, true, P.Yt + (k + 1), n, Vtv, 1, y, 1, pool);
    for (int r = 0; r < h; ++r)
        y[r] = tau * y[r];
}

// The rest of A takes the panel's block: from the right rows 0..k (through
// V and T) and rows k+1..igh right of the panel (through Y), then from the
// left every column right of the panel. On At each side is the other's.
void update_trailing(Panel& P, double* At, int lda, int n, int k, int igh, WorkerPool* pool)
{
    const int nb = orthogonal::block;
    const int h = P.rows;
    const int ib = P.count;
    // A(0..k, k+1..igh) H: At's rows k+1..igh, columns 0..k, from the left by H^T.
    kernels::apply_block_left(h, k + 1, ib, P.V, nb, P.T, nb, true, At + static_cast<Index>(k + 1) * lda, lda,
                              P.work, pool);
    const int right = igh - (k + ib) + 1;
    double* const trailing = At + static_cast<Index>(k + ib) * lda + (k + 1);
    gemm(Op::none, Op::none, right, h, ib, true, P.V + (ib - 1) * nb, nb, P.Yt + (k + 1), n, trailing, lda,
         pool);
    // H^T A(k+1..igh, k+ib..n-1): its transpose from the right by H.
    kernels::apply_block_right(n - (k + ib), h, ib, P.V, nb, P.T, nb, trailing, lda, P.work, pool);
}

// A <- A^T on the n x n matrix, by square tiles.
void transpose_in_place(int n, double* A, int lda)
{
    constexpr int tile = 32;
    for (int i0 = 0; i0 < n; i0 += tile) {
        for (int j0 = i0; j0 < n; j0 += tile) {
            const int i1 = std::min(n, i0 + tile), j1 = std::min(n, j0 + tile);
            for (int i = i0; i < i1; ++i)
                for (int j = std::max(j0, i + 1); j < j1; ++j)
                    std::swap(A[static_cast<Index>(i) * lda + j], A[static_cast<Index>(j) * lda + i]);
        }
    }
}

} // namespace

void reduce_orthogonal(int n, double* A, int lda, int low, int igh, double* tau, double* work,
                       WorkerPool* pool, const Progress* progress)
{
    transpose_in_place(n, A, lda);
    double* const At = A;
    // Columns low..igh-2 have entries below the subdiagonal. A cancelled
    // reduction stops between panels and leaves a matrix that means nothing.
    for (int k = low; k <= igh - 2 && !cancelled(progress); k += orthogonal::block) {
        Panel P = orthogonal::panel_at(n, k, igh, work);
        for (int t = 0; t < P.count; ++t) {
            update_panel_column(P, At, lda, n, k, t, pool);
            make_column_reflector(P, At, lda, k, t, tau);
            extend_y(P, At, lda, n, k, t, tau[k + t], pool);
        }
        update_trailing(P, At, lda, n, k, igh, pool);
    }
    transpose_in_place(n, A, lda);
}

void reduce_orthogonal(int n, double* A, int lda, int low, int igh, double* tau, double* work)
{
    reduce_orthogonal(n, A, lda, low, igh, tau, work, nullptr);
}

} // namespace korvane
