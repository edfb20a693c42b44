// early_deflation: aggressive early deflation on the trailing window of an
// active block (contract in real_schur.h), after Braman, Byers and Mathias.
//
// The window W = H(kw..hi, kw..hi) hangs from the rest of the block by the
// one element s = h(kw, kw-1). Its Schur form V^T W V = T turns that
// element into the spike s V(0, :) in column kw-1: an eigenvalue of T whose
// spike entry is negligible beside it has converged, though no subdiagonal
// element of H is small. The blocks of T are tested from the bottom; one
// that has not converged is moved to the top of the untested ones by
// exchanges, so that those below it are tested in turn. The converged ones
// deflate; the rest, with the spike reflected onto its first entry, is
// brought back to Hessenberg form and the window's factor reaches the rest
// of the matrix. The eigenvalues that did not converge are the next
// sweep's shifts. When nothing converged, H is left as it was.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "kernels/reflector.h"
#include "real_schur.h"
#include "schur_tuning.h"

namespace korvane {

namespace {

// The order of the diagonal block of T starting at row j (below first .. last).
int block_order(const SchurView& t, int j, int last)
{
    return j < last && t.h(j + 1, j) != 0.0 ? 2 : 1;
}

// Move the block of T at row j (order size) up to row first by exchanges
// with the blocks above it; false when an exchange was refused.
bool move_up(const SchurView& t, int j, int size, int first)
{
    while (j > first) {
        const int above = j - 2 >= first && t.h(j - 1, j - 2) != 0.0 ? 2 : 1;
        if (!swap_blocks(t, j - above, above, size))
            return false;
        j = j - above;
        size = block_order(t, j, t.n - 1);
    }
    return true;
}

// Whether the block of T at j (order size) has converged: its spike entries
// negligible beside the magnitude of its eigenvalues.
bool converged(const SchurView& t, int j, int size, double spike)
{
    double magnitude = std::fabs(t.h(j, j));
    double tip = std::fabs(spike * t.Z[j]);
    if (size == 2) {
        magnitude = magnitude + std::sqrt(std::fabs(t.h(j, j + 1))) * std::sqrt(std::fabs(t.h(j + 1, j)));
        tip = std::max(tip, std::fabs(spike * t.Z[j + 1]));
    }
    if (magnitude == 0.0)
        magnitude = std::fabs(spike);
    const double small = DBL_MIN * (t.n / DBL_EPSILON);
    return tip <= std::max(small, DBL_EPSILON * magnitude);
}

// The reflection of x (len entries, stride apart) applied as a similarity to
// rows and columns first..first+len-1 of the undeflated part 0..last of T
// (its rows to the window's end), and to V.
void reflect_window(const SchurView& t, int first, int len, double* x, std::ptrdiff_t stride, int last)
{
    double beta = 0.0;
    const double tau = kernels::make_reflector(len, x, stride, &beta);
    double v[4096 / 8];
    std::vector<double> longer;
    double* u = v;
    if (len > static_cast<int>(sizeof v / sizeof v[0])) {
        longer.resize(static_cast<size_t>(len));
        u = longer.data();
    }
    u[0] = 1.0;
    for (int i = 1; i < len; ++i)
        u[i] = x[i * stride];
    kernels::reflect_rows(len, u, tau, t.H, t.ldh, first, first, t.n - 1);
    kernels::reflect_columns(len, u, tau, t.H, t.ldh, first, 0, last);
    kernels::reflect_columns(len, u, tau, t.Z, t.ldz, first, 0, t.zrows - 1);
    x[0] = beta;
    for (int i = 1; i < len; ++i)
        x[i * stride] = 0.0;
}

} // namespace

int early_deflation(const SchurView& v, int lo, int hi, int nw, double* sr, double* si, int* shifts,
                    WorkerPool& pool)
{
    nw = std::min(nw, hi - lo + 1);
    const int kw = hi - nw + 1;
    const double spike = kw == lo ? 0.0 : v.h(kw, kw - 1);
    *shifts = 0;

    std::vector<double> W(static_cast<size_t>(nw) * nw), V(static_cast<size_t>(nw) * nw, 0.0);
    for (int i = 0; i < nw; ++i) {
        for (int j = 0; j < nw; ++j)
            W[static_cast<size_t>(i) * nw + j] = j >= i - 1 ? v.h(kw + i, kw + j) : 0.0;
        V[static_cast<size_t>(i) * nw + i] = 1.0;
    }
    const SchurView t{nw, W.data(), nw, V.data(), nw, nw, true, v.room};
    int iterations = schur_tuning::iterations_per_order * nw;
    if (schur_block(t, 0, nw - 1, iterations, pool) >= 0)
        return 0;

    // Test the blocks from the bottom; those that have not converged go to
    // the top, below those that went before them.
    int undeflated = nw;
    int kept = 0;
    while (kept < undeflated) {
        const int size = undeflated >= 2 && t.h(undeflated - 1, undeflated - 2) != 0.0 ? 2 : 1;
        const int j = undeflated - size;
        if (converged(t, j, size, spike)) {
            undeflated = j;
            continue;
        }
        if (!move_up(t, j, size, kept))
            break;
        kept = kept + block_order(t, kept, undeflated - 1);
    }
    const int deflated = nw - undeflated;
    block_eigenvalues(t, 0, undeflated - 1, sr, si);
    *shifts = undeflated;
    if (deflated == 0)
        return 0;

    // The spike onto its first entry, then the undeflated part back to
    // Hessenberg form, column by column.
    double new_spike = 0.0;
    if (spike != 0.0 && undeflated > 0) {
        std::vector<double> g(static_cast<size_t>(undeflated));
        for (int j = 0; j < undeflated; ++j)
            g[j] = spike * V[j];
        if (undeflated > 1) {
            reflect_window(t, 0, undeflated, g.data(), 1, undeflated - 1);
            for (int c = 0; c + 2 < undeflated; ++c)
                reflect_window(t, c + 1, undeflated - c - 1, &W[static_cast<size_t>(c + 1) * nw + c], nw,
                               undeflated - 1);
        }
        new_spike = g[0];
    }
    for (int i = 0; i < nw; ++i)
        for (int j = std::max(0, i - 1); j < nw; ++j)
            v.h(kw + i, kw + j) = W[static_cast<size_t>(i) * nw + j];
    if (kw > lo)
        v.h(kw, kw - 1) = new_spike;
    apply_outside(v, kw, hi, lo, hi, V.data(), nw, pool);
    return deflated;
}

} // namespace korvane
