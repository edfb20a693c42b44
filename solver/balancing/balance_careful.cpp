// balance_careful: a balancing that widens the range of its factors only where
// that makes the whole matrix markedly smaller (radix 2; contract in
// korvane_solver.h).
//
// Why. The rounding errors of the later stages are a small multiple of
// eps |D^-1 A D|_F, and carried back to the matrix as given they grow by up
// to the spread of D, max d_i / min d_i. balance accepts a factor whenever it
// lowers the 1-norms of one row and its column within the middle block by
// 5 %, however little of the matrix they hold; on matrices with many small
// entries in some rows and columns (Frank's, Chow's, a perturbed Jordan
// block) it builds factors over many powers of two while the norm that sets
// the errors hardly moves, and the eigenvectors' residual in the matrix as
// given grows by that spread.
//
// The criterion. Index i is scaled by the power of two f (row i divided by
// f, column i multiplied by f) that lowers the Frobenius norm most, the one
// nearest to sqrt(R/C), R and C the 2-norms of row i and column i off the
// diagonal over every entry the scaling changes (also those that couple the
// block to the isolated eigenvalues). It removes
//     gain = (R^2 + C^2) - ((R/f)^2 + (C f)^2)
// from |A|_F^2, and it is made only when
//   - it widens the range of the factors, min d_i .. max d_i, and lowers the
//     Frobenius norm of the whole matrix by at least 5 %:
//         gain > (1 - 0.95^2) |A|_F^2,
//     so that a widening that only moves a small part of the norm from a row
//     to its column, which could lower the errors of the later stages by no
//     more than that part while its factor multiplies the residual, is
//     refused; or
//   - it keeps the factor within that range, which costs the residual
//     nothing, and lowers the norm of its own row and column by 5 %:
//         gain > (1 - 0.95^2) (R^2 + C^2).
// A matrix whose imbalance is spread thinly over many rows and columns
// (Frank's, Chow's, a perturbed Jordan block) is then left as it is, while
// one whose norm a few rows and columns hold (D M D^-1 for a wide D) is
// balanced as far as classic balances it. Every accepted scaling lowers
// |A|_F, so the sweeps end. A scaling that would carry a non-zero entry out
// of the normal numbers, or its recorded factor beyond them, is refused as
// well: it would change the matrix rather than balance it.
#include <cfloat>
#include <cmath>

#include "korvane_solver.h"
#include "balance_sweep.h"
#include "binary_exponent.h"

namespace korvane {

namespace {

// The part of |A|_F^2, or of the norm of the row and column, that one
// scaling must remove.
const double least_gain = 1.0 - 0.95 * 0.95;

// The power of two at or above |x| for a non-zero x, 1 for zero.
double unit_of(double x) { return x == 0.0 ? 1.0 : std::ldexp(1.0, exponent_of(std::fabs(x))); }

// The entries of a row or a column off the diagonal: their 2-norm and their
// largest and smallest non-zero magnitudes.
struct Entries {
    double big = 0.0;
    double small = 0.0;
    double sum = 0.0;  // of the squares over unit^2
    double unit = 1.0;

    void see(double a)
    {
        a = std::fabs(a);
        if (a == 0.0)
            return;
        if (a > big)
            big = a;
        if (small == 0.0 || a < small)
            small = a;
    }
    // Divided by the power of two at or above the largest, the squares
    // neither overflow nor vanish.
    void add(double a)
    {
        const double x = a / unit;
        sum = x * x + sum;
    }
    double norm() const { return unit * std::sqrt(sum); }
};

// Row i over columns k..n-1 and column i over rows 0..l, the diagonal left
// out: every entry that scaling index i changes. Sums run in ascending j.
void measure(int n, Matrix A, int i, int k, int l, Entries& row, Entries& col)
{
    for (int j = k; j < n; ++j)
        if (j != i)
            row.see(A[i][j]);
    for (int j = 0; j <= l; ++j)
        if (j != i)
            col.see(A[j][i]);
    row.unit = unit_of(row.big);
    col.unit = unit_of(col.big);
    for (int j = k; j < n; ++j)
        if (j != i)
            row.add(A[i][j]);
    for (int j = 0; j <= l; ++j)
        if (j != i)
            col.add(A[j][i]);
}

// |A|_F^2 / u^2 for u the power of two at or above the largest magnitude,
// summed by rows in ascending order.
double squared_norm(int n, Matrix A, double u)
{
    double t = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = A[i][j] / u;
            t = x * x + t;
        }
    return t;
}

// The largest magnitude of A.
double largest(int n, Matrix A)
{
    double m = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m = std::fmax(m, std::fabs(A[i][j]));
    return m;
}

// Whether factor lies within the range of the factors of the block.
bool within_range(const double* scale, int k, int l, double factor)
{
    double lo = scale[k];
    double hi = scale[k];
    for (int q = k + 1; q <= l; ++q) {
        lo = std::fmin(lo, scale[q]);
        hi = std::fmax(hi, scale[q]);
    }
    return factor >= lo && factor <= hi;
}

// What scaling by f removes from |A|_F^2, over u^2.
double gain(double r, double c, double f, double u)
{
    const double rr = r / u;
    const double cc = c / u;
    const double rf = r / f / u;
    const double cf = c * f / u;
    return (rr * rr + cc * cc) - (rf * rf + cf * cf);
}

// Whether every non-zero entry of the row (divided by f) and of the column
// (multiplied by f) stays a normal number, and so does the recorded factor.
bool stays_normal(const Entries& row, const Entries& col, double f, double total)
{
    if (!(total >= DBL_MIN && total <= DBL_MAX))
        return false;
    if (row.big != 0.0 && !(row.small / f >= DBL_MIN && row.big / f <= DBL_MAX))
        return false;
    if (col.big != 0.0 && !(col.small * f >= DBL_MIN && col.big * f <= DBL_MAX))
        return false;
    return true;
}

// One sweep over the block k..l, each index seeing the matrix as the earlier
// ones of the same sweep left it; returns whether any index was scaled.
bool careful_sweep(int n, Matrix A, double* scale, int k, int l)
{
    // Every entry stays below the norm at the start of the sweep, so u
    // keeps the squares in range for the whole sweep.
    const double u = unit_of(largest(n, A));
    double t = squared_norm(n, A, u);
    bool scaled = false;
    for (int i = k; i <= l; ++i) {
        Entries row;
        Entries col;
        measure(n, A, i, k, l, row, col);
        const double r = row.norm();
        const double c = col.norm();
        if (r == 0.0 || c == 0.0 || !std::isfinite(r) || !std::isfinite(c))
            continue;
        double cf = c;
        double f;
        if (!find_factor(cf, r, f) || f == 1.0)
            continue;
        const double g = gain(r, c, f, u);
        const double total = f * scale[i];
        const double rr = r / u;
        const double cc = c / u;
        if (!(g > least_gain * t) &&
            !(g > least_gain * (rr * rr + cc * cc) && within_range(scale, k, l, total)))
            continue;
        if (!stays_normal(row, col, f, total))
            continue;
        scale[i] = total;
        t = t - g;
        scaled = true;
        // Exact: f is a power of two and every entry stays normal. The
        // diagonal entry would come back to itself.
        const double h = 1.0 / f;
        for (int j = k; j < n; ++j)
            if (j != i)
                A[i][j] = A[i][j] * h;
        for (int j = 0; j <= l; ++j)
            if (j != i)
                A[j][i] = A[j][i] * f;
    }
    return scaled;
}

} // namespace

void balance_careful(int n, Matrix A, int* low, int* igh, double* scale)
{
    balance_with(n, A, low, igh, scale, careful_sweep);
}

} // namespace korvane
