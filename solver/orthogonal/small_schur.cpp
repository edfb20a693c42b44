// small_schur: the double-shift iteration of Francis on rows and columns
// lo..hi of a view (contract in real_schur.h), for active blocks too small
// for the multishift sweep and for the deflation windows.
//
// Each iteration finds the active block l..i (the highest negligible
// subdiagonal element at or below i), takes as shifts the eigenvalues of its
// trailing 2 x 2 block (exceptional ones after every tenth iteration without
// a split: from the bottom, then from the top), starts the double step at
// the highest row m where two small subdiagonal elements let it, and chases
// the bulge to the bottom by reflections of order three (two for the last).
// A 1 x 1 block that splits off is an eigenvalue; a 2 x 2 block is put in
// standard form.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernels/reflector.h"
#include "real_schur.h"
#include "schur_tuning.h"

namespace korvane {

namespace {

struct ShiftPair {
    double sr1, si1, sr2, si2;
};

// The eigenvalues of the trailing 2 x 2 block of l..i, or exceptional shifts
// that break a cycle of them.
ShiftPair shifts_for(const SchurView& v, int l, int i, int its)
{
    if (its % schur_tuning::small_exceptional_every == 0) {
        // Odd multiples from the bottom of the block, even ones from its top.
        const bool bottom = (its / schur_tuning::small_exceptional_every) % 2 == 1;
        const int k = bottom ? i : l + 1;
        double s = std::fabs(v.h(k, k - 1));
        if (bottom && k - 2 >= l)
            s = s + std::fabs(v.h(k - 1, k - 2));
        if (!bottom && k + 1 <= i)
            s = s + std::fabs(v.h(k + 1, k));
        const double centre = v.h(bottom ? i : l, bottom ? i : l) + schur_tuning::exceptional_offset * s;
        const double spread = std::sqrt(schur_tuning::exceptional_spread) * s;
        return ShiftPair{centre, spread, centre, -spread};
    }
    double a = v.h(i - 1, i - 1), b = v.h(i - 1, i), c = v.h(i, i - 1), d = v.h(i, i);
    double cs = 0.0, sn = 0.0;
    standard_form(a, b, c, d, cs, sn);
    if (c == 0.0)
        return ShiftPair{a, 0.0, d, 0.0};
    const double imaginary = std::sqrt(std::fabs(b)) * std::sqrt(std::fabs(c));
    return ShiftPair{a, imaginary, d, -imaginary};
}

} // namespace

// The first column of (H - s1)(H - s2) at rows m..m+2, scaled by
// |h(m,m) - s2| + |h(m+1,m)| so that no product overflows.
void double_shift_column(const SchurView& v, int m, double sr1, double si1, double sr2, double si2, double* x)
{
    const double h11 = v.h(m, m), h21 = v.h(m + 1, m);
    const double s = std::fabs(h11 - sr2) + std::fabs(si2) + std::fabs(h21);
    if (s == 0.0) {
        x[0] = x[1] = x[2] = 0.0;
        return;
    }
    const double h21s = h21 / s;
    x[0] = h21s * v.h(m, m + 1) + (h11 - sr1) * ((h11 - sr2) / s) - si1 * (si2 / s);
    x[1] = h21s * (h11 + v.h(m + 1, m + 1) - sr1 - sr2);
    x[2] = h21s * v.h(m + 2, m + 1);
}

double bulge_reflection(const SchurView& v, int k, int len, double* x)
{
    for (int r = 0; r < len; ++r)
        x[r] = v.h(k + r, k - 1);
    double beta = 0.0;
    const double tau = kernels::make_reflector(len, x, 1, &beta);
    v.h(k, k - 1) = beta;
    for (int r = 1; r < len; ++r)
        v.h(k + r, k - 1) = 0.0;
    return tau;
}

namespace {

// The highest row m >= l at which the double step may start: where the
// step's first reflection, acting on rows m..m+2, would change h(m,m-1) by
// no more than its roundoff. x is left the step's first column there.
int start_row(const SchurView& v, int l, int i, const ShiftPair& sh, double* x)
{
    for (int m = i - 2;; --m) {
        double_shift_column(v, m, sh.sr1, sh.si1, sh.sr2, sh.si2, x);
        if (m == l)
            return m;
        const double reach = std::fabs(v.h(m, m - 1)) * (std::fabs(x[1]) + std::fabs(x[2]));
        const double size = std::fabs(x[0]) * (std::fabs(v.h(m - 1, m - 1)) + std::fabs(v.h(m, m)) +
                                               std::fabs(v.h(m + 1, m + 1)));
        if (reach <= DBL_EPSILON * size)
            return m;
    }
}

// One double step on rows and columns m..i of the active block l..i.
void double_step(const SchurView& v, int l, int m, int i, double* x)
{
    const int right = v.right(i), top = v.top(l);
    for (int k = m; k <= i - 1; ++k) {
        const int len = std::min(3, i - k + 1);
        double tau = 0.0;
        if (k > m) {
            tau = bulge_reflection(v, k, len, x);
        } else {
            double beta = 0.0;
            tau = kernels::make_reflector(len, x, 1, &beta);
            // What the reflection leaves of h(m,m-1); the rest is negligible.
            if (m > l)
                v.h(m, m - 1) = v.h(m, m - 1) * (1.0 - tau);
        }
        kernels::reflect_rows(len, x, tau, v.H, v.ldh, k, k, right);
        kernels::reflect_columns(len, x, tau, v.H, v.ldh, k, top, std::min(k + 3, i));
        if (v.Z != nullptr)
            kernels::reflect_columns(len, x, tau, v.Z, v.ldz, k, 0, v.zrows - 1);
    }
}

} // namespace

int small_schur(const SchurView& v, int lo, int hi, int& iterations)
{
    int i = hi;
    while (i >= lo) {
        int its = 0;
        int l = lo;
        for (;;) {
            l = lo;
            for (int k = i; k > lo; --k) {
                if (negligible_subdiagonal(v, k)) {
                    v.h(k, k - 1) = 0.0;
                    l = k;
                    break;
                }
            }
            if (l >= i - 1)
                break;
            if (iterations <= 0)
                return i;
            iterations = iterations - 1;
            its = its + 1;
            double x[3];
            const int m = start_row(v, l, i, shifts_for(v, l, i, its), x);
            double_step(v, l, m, i, x);
        }
        if (l == i - 1)
            standardize_block(v, i - 1, l, i);
        i = l - 1;
    }
    return -1;
}

} // namespace korvane
