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
#include "kernels/qr_kernels.h"
#include "qr_wavefront.h"
#include "stage_internal.h"
#include "tuning.h"
#include "thread/worker_pool.h"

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

// The components of the vector being formed, rows 0..en of C columns of A:
// held side by side in a block of their own while the rows are solved, so
// that each row's sum reads them along the block rather than down A's
// columns, and written into A once the vector is done; without the block, in
// A's columns themselves. Either way each component takes the same
// operations: the rows of the form that the sums read are those above the
// vector's own columns, which it overwrites row by row only after reading.
template <int C>
struct Components {
    Matrix A;
    const int* col;
    double* held;  // C a row, rows 0..en; null: A's columns

    double& operator()(int j, int c) const { return held ? held[j * C + c] : A[j][col[c]]; }
    // Into A's columns, rows 0..en.
    void write_back(int en) const
    {
        if (held != nullptr)
            for (int j = 0; j <= en; ++j)
                for (int c = 0; c < C; ++c)
                    A[j][col[c]] = held[j * C + c];
    }
};

// x(j, c) /= t for j = i..en. A t that overflowed to infinity, from a
// division by a divisor too small for the range, leaves the limit of that
// division instead of inf/inf: +-1 for the infinite entries, +-0 for the rest.
template <int C>
void divide_part(const Components<C>& x, int i, int en, int c, double t)
{
    if (std::isinf(t)) {
        for (int j = i; j <= en; ++j)
            x(j, c) = std::isinf(x(j, c)) ? std::copysign(1.0, x(j, c)) : x(j, c) / t;
        return;
    }
    for (int j = i; j <= en; ++j)
        x(j, c) = x(j, c) / t;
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

template <int C>
void scale_down_part(const Components<C>& x, int from, int en, int c)
{
    for (int j = from; j <= en; ++j)
        x(j, c) = std::ldexp(x(j, c), -rescue_exp);
}

double scaled_down(double v) { return std::ldexp(v, -rescue_exp); }

// Whether the components just formed, rows i..i+width-1, are finite.
template <int C>
bool finite_rows(const Components<C>& x, int i, int width)
{
    for (int c = 0; c < C; ++c)
        for (int j = i; j < i + width; ++j)
            if (!std::isfinite(x(j, c)))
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
void start(Matrix, const Target<1>& v, const Components<1>& x) { x(v.en, 0) = 1.0; }

void start(Matrix A, const Target<2>& v, const Components<2>& x)
{
    const int na = v.en - 1;
    const int en = v.en;
    if (std::fabs(A[en][na]) > std::fabs(A[na][en])) {
        x(na, 0) = v.q / A[en][na];
        x(na, 1) = -(A[en][en] - v.p) / A[en][na];
    } else {
        complex_divide(0.0, -A[na][en], A[na][na] - v.p, v.q, x(na, 0), x(na, 1));
    }
    x(en, 0) = 0.0;
    x(en, 1) = 1.0;
}

// Row i of a real vector (rows i and i+1 for a 2x2 block whose lower row
// i+1 left its sums in lower).
void solve_row(Matrix A, const double* wi, const double* wr, const Target<1>& v,
               const Components<1>& X, int i, const RowSums<1>& row, const RowSums<1>& lower,
               double norm)
{
    const double r = row.sum[0];
    if (wi[i] == 0.0) {
        double t = row.w;
        if (t == 0.0)
            t = small_multiple(norm, norm);
        X(i, 0) = -(r / t);
        return;
    }
    const double x = A[i][i + 1];
    const double y = A[i + 1][i];
    const double d = wr[i] - v.p;
    const double t = (x * lower.sum[0] - lower.w * r) / (d * d + wi[i] * wi[i]);
    X(i, 0) = t;
    if (std::fabs(lower.w) < std::fabs(x))
        X(i + 1, 0) = -(r + row.w * t) / x;
    else
        X(i + 1, 0) = -(lower.sum[0] + y * t) / lower.w;
}

// The same for a complex vector, in columns na and en.
void solve_row(Matrix A, const double* wi, const double* wr, const Target<2>& v,
               const Components<2>& X, int i, const RowSums<2>& row, const RowSums<2>& lower,
               double norm)
{
    const double q = v.q;
    const double w = row.w;
    const double ra = row.sum[0];
    const double sa = row.sum[1];
    if (wi[i] == 0.0) {
        complex_divide(-ra, -sa, w, q, X(i, 0), X(i, 1));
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
                   x * s_below - (w_below * sa + q * ra), vr, vi, X(i, 0), X(i, 1));
    if (std::fabs(x) > std::fabs(w_below) + std::fabs(q)) {
        X(i + 1, 0) = (q * X(i, 1) - (ra + w * X(i, 0))) / x;
        X(i + 1, 1) = -((sa + w * X(i, 1)) + q * X(i, 0)) / x;
    } else {
        complex_divide(-(r_below + y * X(i, 0)), -(s_below + y * X(i, 1)), w_below, q,
                       X(i + 1, 0), X(i + 1, 1));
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
    // A short vector is formed in A's columns, whose rows then lie on few
    // pages; the same when the block cannot be had.
    std::unique_ptr<double[]> held(
        en + 1 >= tuning::vector_block_from
            ? new (std::nothrow) double[static_cast<std::size_t>(en + 1) * C]
            : nullptr);
    const Components<C> X{A, v.col, held.get()};
    front.before(top);
    start(A, v, X);
    front.after(top);
    // The lower row of a 2x2 block leaves its sums for the upper row.
    RowSums<C> lower{};
    int m = top;
    for (int i = top - 1; i >= 0; --i) {
        front.before(i);
        RowSums<C> row{};
        row.w = A[i][i] - v.p;
        const double* __restrict form = A[i];
        for (int j = m; j <= en; ++j)
            for (int c = 0; c < C; ++c)
                row.sum[c] = row.sum[c] + form[j] * X(j, c);
        if (wi[i] < 0.0) {
            lower = row;
            continue;
        }
        m = i;
        solve_row(A, wi, wr, v, X, i, row, lower, norm);
        const int width = wi[i] == 0.0 ? 1 : 2;
        for (int tries = 0; tries < 2 && !finite_rows(X, i, width); ++tries) {
            for (int c = 0; c < C; ++c)
                scale_down_part(X, i + width, en, c);
            row = scaled_down(row);
            lower = scaled_down(lower);
            solve_row(A, wi, wr, v, X, i, row, lower, norm);
        }
        double t = std::fabs(X(i, 0));
        for (int c = 1; c < C; ++c)
            t = std::max(t, std::fabs(X(i, c)));
        if (overflow_control(t))
            for (int c = 0; c < C; ++c)
                divide_part(X, i, en, c, t);
        front.after(i);
    }
    // Every vector above this one is done with every row (front.before(0)).
    X.write_back(en);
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
    complex_divide(ar, ai, br, bi, M[row][col_re], M[row][col_im]);
}

void complex_divide(double ar, double ai, double br, double bi, double& re, double& im)
{
    const double s = std::fabs(br) + std::fabs(bi);
    const double ars = ar / s;
    const double ais = ai / s;
    const double brs = br / s;
    const double bis = bi / s;
    const double d = brs * brs + bis * bis;
    re = (ars * brs + ais * bis) / d;
    im = (ais * brs - ars * bis) / d;
}

} // namespace korvane
