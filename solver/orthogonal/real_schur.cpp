// real_schur_form: the real Schur form of an upper Hessenberg matrix by the
// multishift QR algorithm with aggressive early deflation (contract in
// real_schur.h).
//
// The loop over active blocks, from the bottom of the matrix up: find the
// block (the highest negligible subdiagonal element), and while it is large,
// deflate what has converged in its trailing window and, unless that
// deflated much, sweep the block with the window's unconverged eigenvalues
// as shifts; a small block goes to the double-shift iteration. Exceptional
// shifts replace the window's after every few iterations in which nothing
// deflated. The steps are in their own files: early_deflation,
// bulge_sweep, small_schur, standard_blocks (the tests and 2 x 2 blocks) and
// window_products (the products that carry a window's factor out).
#include <algorithm>
#include <cmath>
#include <vector>

#include "korvane_solver.h"
#include "real_schur.h"
#include "schur_tuning.h"
#include "thread/worker_pool.h"

namespace korvane {

namespace {

// The top of the active block ending at hi: the highest negligible
// subdiagonal element, set to zero.
int block_top(const SchurView& v, int lo, int hi)
{
    for (int k = hi; k > lo; --k) {
        if (negligible_subdiagonal(v, k)) {
            v.h(k, k - 1) = 0.0;
            return k;
        }
    }
    return lo;
}

// Exceptional shifts for the sweep: pairs a +- i b from the bottom of the
// block up, a from the diagonal and b from the subdiagonal beside it.
void exceptional_shifts(const SchurView& v, int lo, int hi, int count, double* sr, double* si)
{
    for (int p = 0; p < count / 2; ++p) {
        const int i = std::max(lo + 2, hi - 2 * p);
        const double s = std::fabs(v.h(i, i - 1)) + std::fabs(v.h(i - 1, i - 2));
        const double centre = v.h(i, i) + schur_tuning::exceptional_offset * s;
        const double spread = std::sqrt(schur_tuning::exceptional_spread) * s;
        sr[2 * p] = sr[2 * p + 1] = centre;
        si[2 * p] = spread;
        si[2 * p + 1] = -spread;
    }
}

// The eigenvalues of the trailing count x count corner of the block, for
// shifts when the window left too few; false when they did not converge.
bool corner_shifts(const SchurView& v, int hi, int count, double* sr, double* si)
{
    std::vector<double> C(static_cast<size_t>(count) * count);
    const int first = hi - count + 1;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            C[static_cast<size_t>(i) * count + j] = j >= i - 1 ? v.h(first + i, first + j) : 0.0;
    const SchurView corner{count, C.data(), count, nullptr, 0, 0, false};
    int iterations = schur_tuning::iterations_per_order * count;
    if (small_schur(corner, 0, count - 1, iterations) >= 0)
        return false;
    block_eigenvalues(corner, 0, count - 1, sr, si);
    return true;
}

// The last count of the found shifts, taken so that every pair of places
// holds a complex pair or two real shifts: the complex pairs first, then
// the real ones, one of them left out when they are odd. Returns how many.
int arrange_shifts(const double* sr, const double* si, int found, int count, double* r, double* i)
{
    count = std::min(count, found);
    int start = found - count;
    // A complex pair cut in two loses its first member.
    if (start > 0 && si[start] != 0.0 && si[start] < 0.0)
        start = start + 1;
    int taken = 0;
    for (int j = start; j < found; ++j)
        if (si[j] != 0.0) {
            r[taken] = sr[j];
            i[taken] = si[j];
            ++taken;
        }
    int reals = 0;
    for (int j = start; j < found; ++j)
        if (si[j] == 0.0)
            ++reals;
    int skip = reals % 2;
    for (int j = start; j < found; ++j)
        if (si[j] == 0.0) {
            if (skip > 0) {
                --skip;
                continue;
            }
            r[taken] = sr[j];
            i[taken] = 0.0;
            ++taken;
        }
    return taken;
}

} // namespace

int schur_block(const SchurView& v, int lo, int hi, int& iterations, WorkerPool& pool)
{
    const int window = schur_tuning::deflation_window_for(hi - lo + 1);
    std::vector<double> found_r(static_cast<size_t>(window)), found_i(static_cast<size_t>(window));
    const int most_shifts = std::max(window, schur_tuning::shifts_for(hi - lo + 1));
    std::vector<double> sr(static_cast<size_t>(most_shifts)), si(static_cast<size_t>(most_shifts));
    int quiet = 0;
    while (hi >= lo) {
        const int l = block_top(v, lo, hi);
        const int order = hi - l + 1;
        if (order < schur_tuning::small_block_below) {
            const int failed = small_schur(v, l, hi, iterations);
            if (failed >= 0)
                return failed;
            hi = l - 1;
            quiet = 0;
            continue;
        }
        if (iterations <= 0)
            return hi;
        iterations = iterations - 1;

        const int nw = std::min(schur_tuning::deflation_window_for(order), order);
        int found = 0;
        const int deflated = early_deflation(v, l, hi, nw, found_r.data(), found_i.data(), &found, pool);
        hi = hi - deflated;
        quiet = deflated > 0 ? 0 : quiet + 1;
        if (100 * deflated > schur_tuning::skip_sweep_percent * nw || hi - l + 1 < schur_tuning::small_block_below)
            continue;

        int count = std::min(schur_tuning::shifts_for(order), hi - l) / 2 * 2;
        if (quiet > 0 && quiet % schur_tuning::exceptional_every == 0) {
            exceptional_shifts(v, l, hi, count, sr.data(), si.data());
        } else {
            const int taken = arrange_shifts(found_r.data(), found_i.data(), found, count, sr.data(), si.data());
            if (taken >= 2) {
                count = taken;
            } else if (corner_shifts(v, hi, count, found_r.data(), found_i.data())) {
                count = arrange_shifts(found_r.data(), found_i.data(), count, count, sr.data(), si.data());
            } else {
                exceptional_shifts(v, l, hi, count, sr.data(), si.data());
            }
        }
        if (count >= 2)
            bulge_sweep(v, l, hi, sr.data(), si.data(), count, pool);
    }
    return -1;
}

void real_schur_form(int n, double* H, std::ptrdiff_t ldh, double* Z, std::ptrdiff_t ldz, bool want_t,
                     double* wr, double* wi, int* ierr, WorkerPool& pool, int budget)
{
    for (int i = 2; i < n; ++i)
        for (int j = 0; j < i - 1; ++j)
            H[i * ldh + j] = 0.0;
    std::vector<double> room;
    const SchurView v{n, H, ldh, Z, ldz, n, want_t, &room};
    int iterations = budget >= 0 ? budget : schur_tuning::iterations_per_order * n;
    const int failed = schur_block(v, 0, n - 1, iterations, pool);
    *ierr = failed < 0 ? -1 : failed + 1;
    block_eigenvalues(v, failed + 1, n - 1, wr, wi);
}

void real_schur_form(int n, double* H, int ldh, double* Z, int ldz, bool want_t, double* wr, double* wi, int* ierr)
{
    WorkerPool one(1);
    real_schur_form(n, H, ldh, Z, ldz, want_t, wr, wi, ierr, one);
}

} // namespace korvane
