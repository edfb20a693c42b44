// balance: permute and scale a real general matrix before the eigenvalue
// computation (contract in korvane_solver.h).
#include <cfloat>
#include <cmath>

#include "korvane_solver.h"
#include "exchanges.h"
#include "balance_sweep.h"

namespace korvane {

namespace {

const double radix = 2.0;
const double radix_squared = radix * radix;

// Record j as the index moved into position t, and move it there: columns j
// and t in rows 0..l, then rows j and t in columns from..n-1.
void exchange(int n, Matrix A, double* scale, int j, int t, int l, int from)
{
    scale[t] = j;
    if (j == t)
        return;
    swap_columns(A, j, t, 0, l);
    swap_rows(A, j, t, from, n - 1);
}

// The highest row j in 0..l whose entries in columns 0..l off the diagonal are
// all zero, or -1.
int find_isolated_row(Matrix A, int l)
{
    for (int j = l; j >= 0; --j) {
        bool isolated = true;
        for (int i = 0; i <= l && isolated; ++i)
            if (i != j && A[j][i] != 0.0)
                isolated = false;
        if (isolated)
            return j;
    }
    return -1;
}

// The lowest column j in k..l whose entries in rows k..l off the diagonal are
// all zero, or -1.
int find_isolated_column(Matrix A, int k, int l)
{
    for (int j = k; j <= l; ++j) {
        bool isolated = true;
        for (int i = k; i <= l && isolated; ++i)
            if (i != j && A[i][j] != 0.0)
                isolated = false;
        if (isolated)
            return j;
    }
    return -1;
}

// Whether scaling row i by g and column i by f leaves every entry off the
// diagonal finite; an index whose balanced entries would overflow stays
// unscaled.
bool scaling_stays_finite(int n, Matrix A, int i, int k, int l, double f, double g)
{
    for (int j = k; j < n; ++j)
        if (j != i && !std::isfinite(A[i][j] * g))
            return false;
    for (int j = 0; j <= l; ++j)
        if (j != i && !std::isfinite(A[j][i] * f))
            return false;
    return true;
}

// One sweep over the block k..l, each index seeing the matrix as the earlier
// ones of the same sweep left it; returns whether any index was scaled.
bool scaling_sweep(int n, Matrix A, double* scale, int k, int l)
{
    bool scaled = false;
    for (int i = k; i <= l; ++i) {
        double c = 0.0;
        double r = 0.0;
        for (int j = k; j <= l; ++j) {
            if (j == i)
                continue;
            c = c + std::fabs(A[j][i]);
            r = r + std::fabs(A[i][j]);
        }
        if (c == 0.0 || r == 0.0)
            continue;
        double s = c + r;
        // An infinite sum has no finite factor to find.
        if (!std::isfinite(s))
            continue;
        double f;
        if (!find_factor(c, r, f))
            continue;
        if ((c + r) / f >= 0.95 * s)
            continue;
        double g = 1.0 / f;
        // The factors of the sweeps multiply up in scale[i], which the
        // back-transformation applies: it must stay a normal number.
        const double total = f * scale[i];
        if (!(total >= DBL_MIN && total <= DBL_MAX))
            continue;
        if (!scaling_stays_finite(n, A, i, k, l, f, g))
            continue;
        scale[i] = total;
        scaled = true;
        const double diagonal = A[i][i];
        // The row part of the scaling goes first, then the column part.
        for (int j = k; j < n; ++j)
            A[i][j] = A[i][j] * g;
        for (int j = 0; j <= l; ++j)
            A[j][i] = A[j][i] * f;
        // The diagonal comes back to itself through g and then f, unless
        // the product with g alone overflowed on the way.
        if (!std::isfinite(A[i][i]))
            A[i][i] = diagonal;
    }
    return scaled;
}

// The exchanges: rows and columns that isolate an eigenvalue go to the ends
// of A, each recorded in scale. Leaves the middle block in *low..*igh and
// returns true; returns false with *low = *igh = 0 when every row isolates.
bool isolate_eigenvalues(int n, Matrix A, double* scale, int* low, int* igh)
{
    int k = 0;
    int l = n - 1;

    // Isolate eigenvalues at the bottom, the highest qualifying row first.
    for (int j; (j = find_isolated_row(A, l)) >= 0;) {
        exchange(n, A, scale, j, l, l, 0);
        if (l == 0) {
            *low = 0;
            *igh = 0;
            return false;
        }
        l = l - 1;
    }

    // Isolate eigenvalues at the top, the lowest qualifying column first.
    for (int j; (j = find_isolated_column(A, k, l)) >= 0;) {
        exchange(n, A, scale, j, k, l, k);
        k = k + 1;
    }
    *low = k;
    *igh = l;
    return true;
}

} // namespace

// See stage_internal.h. An index without a finite factor is left unscaled
// rather than searched for without end.
bool find_factor(double& c, double r, double& f)
{
    double g = r / radix;
    f = 1.0;
    while (c < g) {
        if (!std::isfinite(c * radix_squared) || !std::isfinite(f * radix))
            return false;
        f = f * radix;
        c = c * radix_squared;
    }
    g = r * radix;
    while (c >= g) {
        f = f / radix;
        c = c / radix_squared;
    }
    return std::isfinite(1.0 / f);
}

void balance_with(int n, Matrix A, int* low, int* igh, double* scale, Sweep sweep)
{
    if (!isolate_eigenvalues(n, A, scale, low, igh))
        return;
    const int k = *low;
    const int l = *igh;
    for (int i = k; i <= l; ++i)
        scale[i] = 1.0;
    while (sweep(n, A, scale, k, l)) {
    }
}

void balance(int n, Matrix A, int* low, int* igh, double* scale)
{
    balance_with(n, A, low, igh, scale, scaling_sweep);
}

} // namespace korvane
