// Reference: the three balancings. balance and balance_careful in three
// phases: isolate eigenvalues at the bottom by a row search, at the top by a
// column search, then scale the middle block by powers of two until no
// scaling helps, each by its own rule; balance_none does neither.
#include <cfloat>
#include <cmath>
#include <utility>

#include "reference.h"

namespace reference {

namespace {

// Phases 1 and 2, the exchanges. Returns false, with *low = *igh = 0, when
// every row isolates.
bool isolate(int n, Matrix A, int* low, int* igh, double* scale)
{
    int k = 0;
    int l = n - 1;

    // Phase 1: the highest row j whose off-diagonal entries in columns 0..l
    // are all zero goes to position l.
    for (;;) {
        int found = -1;
        for (int j = l; j >= 0 && found < 0; --j) {
            bool zero = true;
            for (int i = 0; i <= l; ++i)
                if (i != j && A[j][i] != 0.0)
                    zero = false;
            if (zero)
                found = j;
        }
        if (found < 0)
            break;
        const int j = found;
        scale[l] = j;
        if (j != l) {
            for (int i = 0; i <= l; ++i)
                std::swap(A[i][j], A[i][l]);
            for (int i = 0; i < n; ++i)
                std::swap(A[j][i], A[l][i]);
        }
        if (l == 0) {
            *low = 0;
            *igh = 0;
            return false;
        }
        l = l - 1;
    }

    // Phase 2: the lowest column j whose off-diagonal entries in rows k..l
    // are all zero goes to position k.
    for (;;) {
        int found = -1;
        for (int j = k; j <= l && found < 0; ++j) {
            bool zero = true;
            for (int i = k; i <= l; ++i)
                if (i != j && A[i][j] != 0.0)
                    zero = false;
            if (zero)
                found = j;
        }
        if (found < 0)
            break;
        const int j = found;
        scale[k] = j;
        if (j != k) {
            for (int i = 0; i <= l; ++i)
                std::swap(A[i][j], A[i][k]);
            for (int i = k; i < n; ++i)
                std::swap(A[j][i], A[k][i]);
        }
        k = k + 1;
    }
    *low = k;
    *igh = l;
    return true;
}

} // namespace

void balance(int n, Matrix A, int* low, int* igh, double* scale)
{
    if (!isolate(n, A, low, igh, scale))
        return;
    const int k = *low;
    const int l = *igh;

    // Phase 3: sweeps over the block k..l. An index is left unscaled when a
    // sum, a factor or a scaled entry would leave the finite range, or its
    // recorded factor the normal numbers.
    for (int i = k; i <= l; ++i)
        scale[i] = 1.0;
    bool noconv = true;
    while (noconv) {
        noconv = false;
        for (int i = k; i <= l; ++i) {
            double c = 0.0;
            double r = 0.0;
            for (int j = k; j <= l; ++j) {
                if (j != i) {
                    c = c + std::fabs(A[j][i]);
                    r = r + std::fabs(A[i][j]);
                }
            }
            if (c == 0.0 || r == 0.0)
                continue;
            const double s = c + r;
            if (!std::isfinite(s))
                continue;
            double g = r / 2.0;
            double f = 1.0;
            bool finite = true;
            while (c < g) {
                if (!std::isfinite(c * 4.0) || !std::isfinite(f * 2.0)) {
                    finite = false;
                    break;
                }
                f = f * 2.0;
                c = c * 4.0;
            }
            if (!finite)
                continue;
            g = r * 2.0;
            while (c >= g) {
                f = f / 2.0;
                c = c / 4.0;
            }
            if (!std::isfinite(1.0 / f))
                continue;
            if ((c + r) / f >= 0.95 * s)
                continue;
            g = 1.0 / f;
            const double total = f * scale[i];
            if (!(total >= DBL_MIN && total <= DBL_MAX))
                continue;
            for (int j = k; j < n; ++j)
                if (j != i && !std::isfinite(A[i][j] * g))
                    finite = false;
            for (int j = 0; j <= l; ++j)
                if (j != i && !std::isfinite(A[j][i] * f))
                    finite = false;
            if (!finite)
                continue;
            scale[i] = total;
            noconv = true;
            const double diagonal = A[i][i];
            for (int j = k; j < n; ++j)
                A[i][j] = A[i][j] * g;
            for (int j = 0; j <= l; ++j)
                A[j][i] = A[j][i] * f;
            if (!std::isfinite(A[i][i]))
                A[i][i] = diagonal;
        }
    }
}

// Phase 3 of the careful balancing: index i is scaled by the power of two f
// nearest sqrt(R/C), R and C the 2-norms of row i over columns k..n-1 and of
// column i over rows 0..l off the diagonal, when that lowers |A|_F^2 by 5 %
// of all of it, or, for a factor within the range of those already made, by
// 5 % of R^2 + C^2; and when every entry it touches and its factor stay
// normal numbers. Squares are taken of entries divided by a power of two at
// or above the largest of them, and summed in ascending order.
void balance_careful(int n, Matrix A, int* low, int* igh, double* scale)
{
    if (!isolate(n, A, low, igh, scale))
        return;
    const int k = *low;
    const int l = *igh;
    const double least_gain = 1.0 - 0.95 * 0.95;
    // The power of two above |x| (2^e with |x| in [2^(e-1), 2^e)), 1 for 0.
    const auto unit_above = [](double x) {
        int e = 0;
        std::frexp(std::fabs(x), &e);
        return x == 0.0 ? 1.0 : std::ldexp(1.0, e);
    };
    for (int i = k; i <= l; ++i)
        scale[i] = 1.0;
    bool scaled = true;
    while (scaled) {
        scaled = false;
        double largest = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                largest = std::fmax(largest, std::fabs(A[i][j]));
        const double u = unit_above(largest);
        double t = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                t = (A[i][j] / u) * (A[i][j] / u) + t;
        for (int i = k; i <= l; ++i) {
            double row_big = 0.0, row_small = 0.0, col_big = 0.0, col_small = 0.0;
            for (int j = k; j < n; ++j) {
                const double a = std::fabs(A[i][j]);
                if (j != i && a != 0.0) {
                    row_big = std::fmax(row_big, a);
                    row_small = row_small == 0.0 ? a : std::fmin(row_small, a);
                }
            }
            for (int j = 0; j <= l; ++j) {
                const double a = std::fabs(A[j][i]);
                if (j != i && a != 0.0) {
                    col_big = std::fmax(col_big, a);
                    col_small = col_small == 0.0 ? a : std::fmin(col_small, a);
                }
            }
            const double row_unit = unit_above(row_big);
            const double col_unit = unit_above(col_big);
            double row_sum = 0.0, col_sum = 0.0;
            for (int j = k; j < n; ++j)
                if (j != i)
                    row_sum = (A[i][j] / row_unit) * (A[i][j] / row_unit) + row_sum;
            for (int j = 0; j <= l; ++j)
                if (j != i)
                    col_sum = (A[j][i] / col_unit) * (A[j][i] / col_unit) + col_sum;
            const double r = row_unit * std::sqrt(row_sum);
            const double c = col_unit * std::sqrt(col_sum);
            if (r == 0.0 || c == 0.0 || !std::isfinite(r) || !std::isfinite(c))
                continue;

            // f: c f^2 brought within [r/2, 2r).
            double cf = c;
            double f = 1.0;
            bool finite = true;
            while (cf < r / 2.0) {
                if (!std::isfinite(cf * 4.0) || !std::isfinite(f * 2.0)) {
                    finite = false;
                    break;
                }
                f = f * 2.0;
                cf = cf * 4.0;
            }
            if (!finite)
                continue;
            while (cf >= r * 2.0) {
                f = f / 2.0;
                cf = cf / 4.0;
            }
            if (!std::isfinite(1.0 / f) || f == 1.0)
                continue;

            const double rr = r / u, cc = c / u, rf = r / f / u, cs = c * f / u;
            const double gain = (rr * rr + cc * cc) - (rf * rf + cs * cs);
            const double total = f * scale[i];
            double lo = scale[k], hi = scale[k];
            for (int q = k + 1; q <= l; ++q) {
                lo = std::fmin(lo, scale[q]);
                hi = std::fmax(hi, scale[q]);
            }
            const bool within = total >= lo && total <= hi;
            if (!(gain > least_gain * t) && !(gain > least_gain * (rr * rr + cc * cc) && within))
                continue;
            if (!(total >= DBL_MIN && total <= DBL_MAX))
                continue;
            if (row_big != 0.0 && !(row_small / f >= DBL_MIN && row_big / f <= DBL_MAX))
                continue;
            if (col_big != 0.0 && !(col_small * f >= DBL_MIN && col_big * f <= DBL_MAX))
                continue;
            scale[i] = total;
            t = t - gain;
            scaled = true;
            for (int j = k; j < n; ++j)
                if (j != i)
                    A[i][j] = A[i][j] * (1.0 / f);
            for (int j = 0; j <= l; ++j)
                if (j != i)
                    A[j][i] = A[j][i] * f;
        }
    }
}

void balance_none(int n, int* low, int* igh, double* scale)
{
    *low = 0;
    *igh = n - 1;
    for (int i = 0; i < n; ++i)
        scale[i] = 1.0;
}

} // namespace reference
