// bulge_sweep: one multishift QR sweep on the active block lo..hi (contract
// in real_schur.h), the pairs of shifts chased as a chain of small bulges.
//
// Each pair of shifts makes a bulge of order three at the top of the block,
// as a double step would; the bulges follow one another three rows apart,
// the lowest first, so that the chain of count/2 bulges fills 3 count/2 rows
// and every step moves each of them one row down. The chain moves through
// windows: a window holds the chain and the rows it reaches in
// chain_steps_per_window times its length of steps. Within the window the
// reflections act at once on its own rows and columns; their product, the
// window's orthogonal factor, reaches the rest of the matrix (rows to the
// right, columns above, the Schur vectors) as one product per window.
//
// Within a step the lower bulge goes first: the upper one's column operation
// reaches the row where the lower one's next reflection starts, which must
// still hold the lower bulge alone.
#include <algorithm>
#include <vector>

#include "kernels/reflector.h"
#include "real_schur.h"
#include "schur_tuning.h"

namespace korvane {

namespace {

// The window k1..k2 of H and its factor U (order k2-k1+1, row stride ldu).
struct Window {
    int k1;
    int k2;
    double* U;
    int ldu;
};

// The bulge whose next reflection is at row k moves one row down: its
// reflection made from column k-1 (or, at the top, from the shifts), applied
// within the window and gathered into its factor.
void move_bulge(const SchurView& v, int lo, int hi, int k, const double* sr, const double* si, const Window& w)
{
    const int len = std::min(3, hi - k + 1);
    double x[3] = {0.0, 0.0, 0.0};
    double tau = 0.0;
    if (k == lo) {
        double_shift_column(v, lo, sr[0], si[0], sr[1], si[1], x);
        double beta = 0.0;
        tau = kernels::make_reflector(len, x, 1, &beta);
    } else {
        tau = bulge_reflection(v, k, len, x);
    }
    kernels::reflect_rows(len, x, tau, v.H, v.ldh, k, k, w.k2);
    kernels::reflect_columns(len, x, tau, v.H, v.ldh, k, w.k1, std::min(k + 3, hi));
    kernels::reflect_columns(len, x, tau, w.U, w.ldu, k - w.k1, 0, w.k2 - w.k1);
}

} // namespace

void bulge_sweep(const SchurView& v, int lo, int hi, const double* sr, const double* si, int count,
                 WorkerPool& pool)
{
    const int bulges = count / 2;
    const int chain = 3 * bulges;
    const int steps = std::max(1, chain * schur_tuning::chain_steps_per_window);
    const int most = chain + steps + 1;
    std::vector<double> U(static_cast<size_t>(most) * most);
    // The top bulge (the last made, pair 0) is at row top; bulge j at top + 3j.
    for (int top = lo - 3 * (bulges - 1); top <= hi - 1; top += steps) {
        Window w{std::max(lo, top - 1), std::min(hi, top + 3 * (bulges - 1) + steps + 2), U.data(), 0};
        const int order = w.k2 - w.k1 + 1;
        w.ldu = order;
        std::fill(U.begin(), U.begin() + static_cast<size_t>(order) * order, 0.0);
        for (int i = 0; i < order; ++i)
            U[static_cast<size_t>(i) * order + i] = 1.0;
        for (int step = 0; step < steps; ++step) {
            // The lowest bulge first (above).
            for (int j = bulges - 1; j >= 0; --j) {
                const int k = top + step + 3 * j;
                if (k < lo || k > hi - 1)
                    continue;
                move_bulge(v, lo, hi, k, sr + 2 * j, si + 2 * j, w);
            }
        }
        apply_outside(v, w.k1, w.k2, lo, hi, U.data(), order, pool);
    }
}

} // namespace korvane
