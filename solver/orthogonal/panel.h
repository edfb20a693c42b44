// The block of reflections that the reduction and the forming of Q share:
// its vectors V and triangular factor T, H_k ... H_k+ib-1 = I - V T V^T,
// laid out in the stages' work.
//
// Block k covers the reflections of columns k..k+count-1; row r of V is row
// k+1+r of the matrix (rows = igh - k of them) and column t the vector of
// column k+t, zeros and its unit written out. Every array has the row
// stride orthogonal::block.
#ifndef KORVANE_ORTHOGONAL_PANEL_H
#define KORVANE_ORTHOGONAL_PANEL_H

#include <algorithm>
#include <cstddef>

#include "kernels/gemm.h"
#include "orthogonal/orthogonal_stages.h"

namespace korvane::orthogonal {

struct Panel {
    int rows;   // igh - k
    int count;  // reflections in the block
    double* V;  // rows x block
    double* T;  // block x block, upper triangular, zero below
    double* Y;  // n x block: the reduction's A V T, by matrix rows
    double* w;  // 3 block: small vectors of one step
    double* work;  // 2 block n: the block reflector's
};

inline std::size_t work_doubles(int n)
{
    return (4 * static_cast<std::size_t>(n) + block + 3) * block;
}

inline Panel panel_at(int n, int k, int igh, double* work)
{
    const std::size_t nb = block;
    Panel P;
    P.rows = igh - k;
    P.count = std::min(block, igh - 1 - k);
    P.V = work;
    P.Y = P.V + n * nb;
    P.T = P.Y + n * nb;
    P.w = P.T + nb * nb;
    P.work = P.w + 3 * nb;
    std::fill(P.T, P.T + nb * nb, 0.0);
    return P;
}

// Column t of T from column t of V and its tau, T(0..t-1, t) =
// -tau T(0..t-1, 0..t-1) (V^T v_t) and T(t, t) = tau, which keeps
// H_k ... H_k+t = I - V T V^T. Returns V^T v_t (t entries, in P.w's last
// block), which the reduction uses again.
inline const double* add_t_column(Panel& P, int t, double tau)
{
    const int nb = block;
    double* const Vtv = P.w + 2 * nb;
    std::fill(Vtv, Vtv + nb, 0.0);
    // Only rows t.. of v_t are not zero.
    kernels::gemm(kernels::Op::transpose, kernels::Op::none, t, 1, P.rows - t, false, P.V + t * nb, nb,
                  P.V + t * nb + t, nb, Vtv, 1);
    kernels::gemm(kernels::Op::none, kernels::Op::none, t, 1, t, false, P.T, nb, Vtv, 1, P.T + t, nb);
    for (int s = 0; s < t; ++s)
        P.T[s * nb + t] = -tau * P.T[s * nb + t];
    P.T[t * nb + t] = tau;
    return Vtv;
}

} // namespace korvane::orthogonal

#endif
