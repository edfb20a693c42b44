// The eigenvectors of the quasi-triangular form and their product with the
// transformations: see qr_back_substitution.h. This file holds the
// arithmetic of one vector, real or complex, row by row; qr_wavefront.h
// forms the vectors side by side, qr_kernels the product.
//
// A component of an eigenvector whose divisor is too small for the range of
// a double would overflow: the row is solved again for the part of the
// vector formed so far scaled down, and what still overflows is left as the
// limit of its division. Every finite result keeps its bits.
#include "qr_back_substitution.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "korvane_progress.h"
#include "qr_kernels.h"
#include "qr_wavefront.h"
#include "stage_internal.h"
#include "tuning.h"
#include "worker_pool.h"

namespace korvane {

namespace {

// Whether the component t of row i has grown so large that adding 1/t to it
// changes nothing: the vector is then divided by t (divide_part), so that
// later rows are solved with moderate numbers. Its direction stays.
bool overflow_control(double t)
{
    if (t == 0.0)
        return false;
    const double sum = t + 1.0 / t;
    return !(sum > t);
}

// A[j][col] /= t for j = i..en. A t that overflowed to infinity, from a
// division by a divisor too small for the range, leaves the limit of that
// division instead of inf/inf: +-1 for the infinite entries, +-0 for the rest.
void divide_part(Matrix A, int i, int en, int col, double t)
{
    if (std::isinf(t)) {
        for (int j = i; j <= en; ++j)
            A[j][col] = std::isinf(A[j][col]) ? std::copysign(1.0, A[j][col]) : A[j][col] / t;
        return;
    }
    for (int j = i; j <= en; ++j)
        A[j][col] = A[j][col] / t;
}

// The small multiple of ref that stands in for a zero divisor: ref times the
// first power of 0.01 that adds nothing to base.
double small_multiple(double base, double ref)
{
    double v = ref;
    double sum;
    do {
        v = 0.01 * v;
        sum = base + v;
    } while (sum > base);
    return v;
}

// The known part of a vector, rows from..en of column col, and the sums
// formed from it, divided by 2^rescue_exp. Used when a divisor too small for
// the range of a double overflowed the next component: the direction stays,
// and components of 2^-rescue_exp of that one are negligible beside it.
constexpr int rescue_exp = 512;

void scale_down_part(Matrix A, int from, int en, int col)
{
    for (int j = from; j <= en; ++j)
        A[j][col] = std::ldexp(A[j][col], -rescue_exp);
}

double scaled_down(double v) { return std::ldexp(v, -rescue_exp); }

// Whether the components just formed, rows i..i+width-1 of the columns
// cols[0..count-1], are finite.
bool finite_rows(Matrix A, int i, int width, const int* cols, int count)
{
    for (int c = 0; c < count; ++c)
        for (int j = i; j < i + width; ++j)
            if (!std::isfinite(A[j][cols[c]]))
                return false;
    return true;
}

// The eigenvalue whose vector is formed, p + i q, and the C columns of A
// that take the vector: en alone for a real eigenvalue (q = 0), or na and
// en, the real and the imaginary part, for the pair's member with positive
// imaginary part.
template <int C>
struct Target {
    int en;
    double p, q;
    int col[C];
};

// A row's diagonal less p, and its sums over the known rows, one a column.
template <int C>
struct RowSums {
    double w;
    double sum[C];
};

template <int C>
RowSums<C> scaled_down(RowSums<C> row)
{
    for (int c = 0; c < C; ++c)
        row.sum[c] = scaled_down(row.sum[c]);
    return row;
}

// The first components: 1 at en for a real eigenvalue, the 2x2 block's own
// vector for a pair.
void start(Matrix A, const Target<1>& v) { A[v.en][v.en] = 1.0; }

void start(Matrix A, const Target<2>& v)
{
    const int na = v.en - 1;
    const int en = v.en;
    if (std::fabs(A[en][na]) > std::fabs(A[na][en])) {
        A[na][na] = v.q / A[en][na];
        A[na][en] = -(A[en][en] - v.p) / A[en][na];
    } else {
        complex_divide(0.0, -A[na][en], A[na][na] - v.p, v.q, A, na, na, en);
    }
    A[en][na] = 0.0;
    A[en][en] = 1.0;
}

// Row i of a real vector (rows i and i+1 for a 2x2 block whose lower row
// i+1 left its sums in lower).
void solve_row(Matrix A, const double* wi, const double* wr, const Target<1>& v, int i,
               const RowSums<1>& row, const RowSums<1>& lower, double norm)
{
    const int en = v.en;
    const double r = row.sum[0];
    if (wi[i] == 0.0) {
        double t = row.w;
        if (t == 0.0)
            t = small_multiple(norm, norm);
        A[i][en] = -(r / t);
        return;
    }
    const double x = A[i][i + 1];
    const double y = A[i + 1][i];
    const double d = wr[i] - v.p;
    const double t = (x * lower.sum[0] - lower.w * r) / (d * d + wi[i] * wi[i]);
    A[i][en] = t;
    if (std::fabs(lower.w) < std::fabs(x))
        A[i + 1][en] = -(r + row.w * t) / x;
    else
        A[i + 1][en] = -(lower.sum[0] + y * t) / lower.w;
}

// The same for a complex vector, in columns na and en.
void solve_row(Matrix A, const double* wi, const double* wr, const Target<2>& v, int i,
               const RowSums<2>& row, const RowSums<2>& lower, double norm)
{
    const int na = v.en - 1;
    const int en = v.en;
    const double q = v.q;
    const double w = row.w;
    const double ra = row.sum[0];
    const double sa = row.sum[1];
    if (wi[i] == 0.0) {
        complex_divide(-ra, -sa, w, q, A, i, na, en);
        return;
    }
    const double w_below = lower.w;
    const double r_below = lower.sum[0];
    const double s_below = lower.sum[1];
    const double x = A[i][i + 1];
    const double y = A[i + 1][i];
    const double d = wr[i] - v.p;
    double vr = (d * d - q * q) + wi[i] * wi[i];
    const double vi = 2.0 * d * q;
    // The block holds the same pair as rows na, en.
    if (vr == 0.0 && vi == 0.0) {
        const double reference = norm * ((((std::fabs(w) + std::fabs(q)) + std::fabs(x)) +
                                          std::fabs(y)) + std::fabs(w_below));
        vr = small_multiple(reference, reference);
    }
    complex_divide((x * r_below - w_below * ra) + q * sa,
                   x * s_below - (w_below * sa + q * ra), vr, vi, A, i, na, en);
    if (std::fabs(x) > std::fabs(w_below) + std::fabs(q)) {
        A[i + 1][na] = (q * A[i][en] - (ra + w * A[i][na])) / x;
        A[i + 1][en] = -((sa + w * A[i][en]) + q * A[i][na]) / x;
    } else {
        complex_divide(-(r_below + y * A[i][na]), -(s_below + y * A[i][en]), w_below, q, A,
                       i + 1, na, en);
    }
}

// The vector of v by back-substitution: its first components, then from the
// row above them up to row 0, one row or one 2x2 block at a time, each from
// the components of the rows below it.
template <int C, typename Meet>
void back_substitute(Matrix A, const double* wi, const double* wr, const Target<C>& v,
                     double norm, Meet& front)
{
    const int en = v.en;
    const int top = en - (C - 1);
    front.before(top);
    start(A, v);
    front.after(top);
    // The lower row of a 2x2 block leaves its sums for the upper row.
    RowSums<C> lower{};
    int m = top;
    for (int i = top - 1; i >= 0; --i) {
        front.before(i);
        RowSums<C> row{};
        row.w = A[i][i] - v.p;
        for (int j = m; j <= en; ++j)
            for (int c = 0; c < C; ++c)
                row.sum[c] = row.sum[c] + A[i][j] * A[j][v.col[c]];
        if (wi[i] < 0.0) {
            lower = row;
            continue;
        }
        m = i;
        solve_row(A, wi, wr, v, i, row, lower, norm);
        const int width = wi[i] == 0.0 ? 1 : 2;
        for (int tries = 0; tries < 2 && !finite_rows(A, i, width, v.col, C); ++tries) {
            for (int c = 0; c < C; ++c)
                scale_down_part(A, i + width, en, v.col[c]);
            row = scaled_down(row);
            lower = scaled_down(lower);
            solve_row(A, wi, wr, v, i, row, lower, norm);
        }
        double t = std::fabs(A[i][v.col[0]]);
        for (int c = 1; c < C; ++c)
            t = std::max(t, std::fabs(A[i][v.col[c]]));
        if (overflow_control(t))
            for (int c = 0; c < C; ++c)
                divide_part(A, i, en, v.col[c], t);
        front.after(i);
    }
}

// The vector of en, if en has one of its own: a real eigenvalue, or the
// second member of a complex pair (the first shares its vector).
template <typename Meet>
void vector_of(Matrix A, const double* wi, const double* wr, int en, double norm, Meet& front)
{
    if (wi[en] == 0.0)
        back_substitute(A, wi, wr, Target<1>{en, wr[en], 0.0, {en}}, norm, front);
    else if (wi[en] < 0.0)
        back_substitute(A, wi, wr, Target<2>{en, wr[en], wi[en], {en - 1, en}}, norm, front);
}

// Rows outside low..igh of B are rows of the identity: their vectors are the
// rows of the quasi-triangular eigenvector matrix itself. B is held
// transposed in Bt.
void isolated_root_vectors(int n, Matrix A, int low, int igh, Matrix Bt)
{
    for (int i = 0; i < n; ++i) {
        if (i >= low && i <= igh)
            continue;
        for (int j = i; j < n; ++j)
            Bt[j][i] = A[i][j];
    }
}

} // namespace

void back_substitute_vectors(int n, Matrix A, int low, int igh, Matrix Bt, const double* wi,
                             const double* wr, double norm, WorkerPool& pool,
                             const Progress* progress)
{
    if (norm == 0.0)
        return;
    // About n^3 / 3 flops in all. Cancelled: every vector left is skipped,
    // and still said to be done.
    const double vector_flops = static_cast<double>(n) * n * n / 3.0;
    wavefront(n, wi, vector_flops, pool, [&](int en, auto& front) {
        if (!cancelled(progress))
            vector_of(A, wi, wr, en, norm, front);
    });
    isolated_root_vectors(n, A, low, igh, Bt);
    // The rows of B are independent: each part takes whole tiles of them.
    const double flops = static_cast<double>(igh - low + 1) * (n - low) * (n - low);
    pool.split(low, igh, flops,
               [&](int r0, int r1) {
                   // Without the room, the product sums in place.
                   std::unique_ptr<double[]> strips(
                       new (std::nothrow) double[product_strip_doubles(n, low, igh)]);
                   // A tile at a time, each as the whole range would take it,
                   // so that a cancel is heard between tiles.
                   for (int t0 = r0; t0 <= r1 && !cancelled(progress); t0 += tuning::product_rows)
                       multiply_by_vectors(n, A, low, igh, Bt, t0,
                                           std::min(r1, t0 + tuning::product_rows - 1),
                                           strips.get());
               },
               tuning::product_rows);
}

// (ar + i ai) / (br + i bi) into M[row][col_re] + i M[row][col_im], scaled by
// |br| + |bi| so that the intermediate values stay in range. The operands
// arrive by value, so they may come from the very elements written.
void complex_divide(double ar, double ai, double br, double bi, Matrix M, int row, int col_re,
                    int col_im)
{
    const double s = std::fabs(br) + std::fabs(bi);
    const double ars = ar / s;
    const double ais = ai / s;
    const double brs = br / s;
    const double bis = bi / s;
    const double d = brs * brs + bis * bis;
    M[row][col_re] = (ars * brs + ais * bis) / d;
    M[row][col_im] = (ais * brs - ars * bis) / d;
}

} // namespace korvane
