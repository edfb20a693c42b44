// Reference: the left eigenvectors and the condition numbers.
//
// schur_left_vectors: y_j^H T = lambda_j y_j^H says that z_j = conj(y_j)
// solves T^T z = lambda_j z, a lower quasi-triangular system: z_j is zero
// above row j, 1 in row j (i in row j of a pair), and the rows below follow
// one by one from the top, a 2 x 2 block of T at once, each row's sum over
// the rows known so far taken from the nearest one upwards. Divisors that
// vanish, rows that overflow and components that grow too large are treated
// as the back-substitution of the right vectors treats them, with the sum of
// magnitudes of T's upper Hessenberg part as the norm. (The fast stage runs
// that back-substitution itself on the order-reversed transpose of T, which
// gives these very operations.)
//
// transform_left_vectors: Z^T y_new = y by Gaussian elimination with partial
// pivoting on the middle block of Z^T. left_balance_back_transform: the
// balancing undone with the reciprocal factors. condition_numbers: kappa =
// 1 / |y^H x|, inf at or below 2 n eps. frobenius_norm: the squares of the
// entries divided by the power of two at or above the largest, by rows.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "reference.h"
#include "reference_substitution.h"

namespace reference {

namespace {

// The real left vector of wr[k] into column k of Z: z of T^T z = p z.
void real_left(int n, Matrix T, const double* wr, const double* wi, double norm, int k, Matrix Z)
{
    const double p = wr[k];
    for (int i = 0; i < n; ++i)
        Z[i][k] = 0.0;
    Z[k][k] = 1.0;
    int m = k;  // the last row known
    double zz = 0.0;
    double s = 0.0;
    for (int i = k + 1; i < n; ++i) {
        const double w = T[i][i] - p;
        double r = 0.0;
        for (int j = m; j >= k; --j)
            r = r + T[j][i] * Z[j][k];
        // The upper row of a 2 x 2 block waits for the lower one.
        if (wi[i] > 0.0) {
            zz = w;
            s = r;
            continue;
        }
        m = i;
        const int top = wi[i] == 0.0 ? i : i - 1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                for (int j = k; j < top; ++j)
                    Z[j][k] = std::ldexp(Z[j][k], rescue);
                r = std::ldexp(r, rescue);
                s = std::ldexp(s, rescue);
            }
            if (wi[i] == 0.0) {
                double d = w;
                if (d == 0.0)
                    d = small_multiple(norm, norm);
                Z[i][k] = -(r / d);
            } else {
                const double x = T[i - 1][i];
                const double y = T[i][i - 1];
                const double dr = wr[i] - p;
                const double tt = (x * s - zz * r) / (dr * dr + wi[i] * wi[i]);
                Z[i][k] = tt;
                if (std::fabs(x) > std::fabs(zz))
                    Z[i - 1][k] = -(r + w * tt) / x;
                else
                    Z[i - 1][k] = -(s + y * tt) / zz;
            }
            bool finite = true;
            for (int j = top; j <= i; ++j)
                finite = finite && std::isfinite(Z[j][k]);
            if (finite)
                break;
        }
        const double tt = std::fabs(Z[i][k]);
        if (too_large(tt))
            divide_column(Z, k, i, k, tt);
    }
}

// The complex left vector of wr[k] + i wi[k] (wi[k] > 0): z in columns k
// (real part) and k + 1 (imaginary part) of Z.
void complex_left(int n, Matrix T, const double* wr, const double* wi, double norm, int k,
                  Matrix Z)
{
    const int re = k;
    const int im = k + 1;
    const double p = wr[k];
    // The conjugate's imaginary part, as the right vectors' substitution
    // has it.
    const double q = -wi[k];
    for (int i = 0; i < n; ++i) {
        Z[i][re] = 0.0;
        Z[i][im] = 0.0;
    }
    Z[k][im] = 1.0;
    if (std::fabs(T[k + 1][k]) > std::fabs(T[k][k + 1])) {
        Z[k + 1][re] = q / T[k + 1][k];
        Z[k + 1][im] = -(T[k][k] - p) / T[k + 1][k];
    } else {
        complex_divide(0.0, -T[k][k + 1], T[k + 1][k + 1] - p, q, Z[k + 1][re], Z[k + 1][im]);
    }
    int m = k + 1;
    double zz = 0.0;
    double r = 0.0;
    double s = 0.0;
    for (int i = k + 2; i < n; ++i) {
        const double w = T[i][i] - p;
        double ra = 0.0;
        double sa = 0.0;
        for (int j = m; j >= k; --j) {
            ra = ra + T[j][i] * Z[j][re];
            sa = sa + T[j][i] * Z[j][im];
        }
        if (wi[i] > 0.0) {
            zz = w;
            r = ra;
            s = sa;
            continue;
        }
        m = i;
        const int top = wi[i] == 0.0 ? i : i - 1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                for (int j = k; j < top; ++j) {
                    Z[j][re] = std::ldexp(Z[j][re], rescue);
                    Z[j][im] = std::ldexp(Z[j][im], rescue);
                }
                ra = std::ldexp(ra, rescue);
                sa = std::ldexp(sa, rescue);
                r = std::ldexp(r, rescue);
                s = std::ldexp(s, rescue);
            }
            if (wi[i] == 0.0) {
                complex_divide(-ra, -sa, w, q, Z[i][re], Z[i][im]);
            } else {
                const double x = T[i - 1][i];
                const double y = T[i][i - 1];
                const double dr = wr[i] - p;
                double vr = (dr * dr - q * q) + wi[i] * wi[i];
                const double vi = 2.0 * dr * q;
                if (vr == 0.0 && vi == 0.0) {
                    const double tst1 =
                        norm * ((((std::fabs(w) + std::fabs(q)) + std::fabs(x)) + std::fabs(y)) +
                                std::fabs(zz));
                    vr = small_multiple(tst1, tst1);
                }
                complex_divide((x * r - zz * ra) + q * sa, x * s - (zz * sa + q * ra), vr, vi,
                               Z[i][re], Z[i][im]);
                if (std::fabs(x) > std::fabs(zz) + std::fabs(q)) {
                    Z[i - 1][re] = (q * Z[i][im] - (ra + w * Z[i][re])) / x;
                    Z[i - 1][im] = -((sa + w * Z[i][im]) + q * Z[i][re]) / x;
                } else {
                    complex_divide(-(r + y * Z[i][re]), -(s + y * Z[i][im]), zz, q,
                                   Z[i - 1][re], Z[i - 1][im]);
                }
            }
            bool finite = true;
            for (int j = top; j <= i; ++j)
                finite = finite && std::isfinite(Z[j][re]) && std::isfinite(Z[j][im]);
            if (finite)
                break;
        }
        const double tt = std::max(std::fabs(Z[i][re]), std::fabs(Z[i][im]));
        if (too_large(tt)) {
            divide_column(Z, k, i, re, tt);
            divide_column(Z, k, i, im, tt);
        }
    }
}

} // namespace

void schur_left_vectors(int n, Matrix T, Matrix W, const double* wi, const double* wr,
                        double* work)
{
    (void)work;
    // The sum of magnitudes of T's upper Hessenberg part, by columns from
    // the last, each from the bottom up.
    double norm = 0.0;
    for (int c = n - 1; c >= 0; --c)
        for (int r = std::min(c + 1, n - 1); r >= 0; --r)
            norm = norm + std::fabs(T[r][c]);
    if (norm == 0.0) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                T[i][j] = i == j ? 1.0 : 0.0;
        return;
    }
    // The vectors z into W, the last eigenvalue first (none reads another's).
    for (int k = n - 1; k >= 0; --k) {
        if (wi[k] == 0.0)
            real_left(n, T, wr, wi, norm, k, W);
        else if (wi[k] > 0.0)
            complex_left(n, T, wr, wi, norm, k, W);
    }
    // y = conj(z). The last row comes, in the fast stage, out of a product
    // with the first row of the identity, 0 + 1 v, which makes a -0 a +0.
    for (int j = 0; j < n; ++j) {
        const double sign = j > 0 && wi[j] < 0.0 ? -1.0 : 1.0;
        for (int i = 0; i < n; ++i) {
            const double v = i == n - 1 ? 0.0 + W[i][j] : W[i][j];
            T[i][j] = sign * v;
        }
    }
}

void transform_left_vectors(int n, Matrix Zt, int low, int igh, int* pivots, Matrix Y)
{
    for (int k = low; k <= igh; ++k) {
        int p = k;
        for (int i = k + 1; i <= igh; ++i)
            if (std::fabs(Zt[i][k]) > std::fabs(Zt[p][k]))
                p = i;
        pivots[k] = p;
        for (int j = low; j <= igh; ++j)
            std::swap(Zt[k][j], Zt[p][j]);
        for (int i = k + 1; i <= igh; ++i) {
            Zt[i][k] = Zt[i][k] / Zt[k][k];
            if (Zt[i][k] != 0.0)
                for (int j = k + 1; j <= igh; ++j)
                    Zt[i][j] = Zt[i][j] - Zt[i][k] * Zt[k][j];
        }
    }
    for (int k = low; k <= igh; ++k)
        for (int j = 0; j < n; ++j)
            std::swap(Y[k][j], Y[pivots[k]][j]);
    for (int k = low; k <= igh; ++k)
        for (int i = k + 1; i <= igh; ++i)
            if (Zt[i][k] != 0.0)
                for (int j = 0; j < n; ++j)
                    Y[i][j] = Y[i][j] - Zt[i][k] * Y[k][j];
    for (int k = igh; k >= low; --k) {
        for (int m = k + 1; m <= igh; ++m)
            if (Zt[k][m] != 0.0)
                for (int j = 0; j < n; ++j)
                    Y[k][j] = Y[k][j] - Zt[k][m] * Y[m][j];
        for (int j = 0; j < n; ++j)
            Y[k][j] = Y[k][j] / Zt[k][k];
    }
}

void left_balance_back_transform(int n, Matrix Y, int low, int igh, const double* scale,
                                 const double* wi, double* work)
{
    for (int i = 0; i < n; ++i)
        work[i] = i >= low && i <= igh && low != igh ? 1.0 / scale[i] : scale[i];
    fit_vectors_to_range(n, Y, low, igh, work, wi);
    balance_back_transform(n, Y, low, igh, work);
}

void frobenius_norm(int n, Matrix A, double* norm)
{
    double big = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            big = std::fmax(big, std::fabs(A[i][j]));
    if (big == 0.0 || !(big <= DBL_MAX)) {
        *norm = big;
        return;
    }
    int e = 0;
    std::frexp(big, &e);
    // 2^1024 is beyond the doubles: the largest entries are divided by 2^1023.
    const double unit = std::ldexp(1.0, std::min(e, DBL_MAX_EXP - 1));
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            s = (A[i][j] / unit) * (A[i][j] / unit) + s;
    *norm = unit * std::sqrt(s);
}

void condition_numbers(int n, Matrix B, Matrix Y, const double* wi, double anorm, double* cond,
                       double* bound)
{
    const double eps = DBL_EPSILON;
    const double inf = std::numeric_limits<double>::infinity();
    int j = 0;
    while (j < n) {
        const bool pair = wi[j] != 0.0 && j + 1 < n;
        double d;
        if (!pair) {
            double s = 0.0;
            for (int i = 0; i < n; ++i)
                s = Y[i][j] * B[i][j] + s;
            d = std::fabs(s);
        } else {
            // y^H x with y = p + i q, x = u + i v.
            double re = 0.0;
            double im = 0.0;
            for (int i = 0; i < n; ++i) {
                re = (Y[i][j] * B[i][j] + Y[i][j + 1] * B[i][j + 1]) + re;
                im = (Y[i][j] * B[i][j + 1] - Y[i][j + 1] * B[i][j]) + im;
            }
            d = std::sqrt(re * re + im * im);
        }
        const double kappa = d > 2.0 * n * eps ? 1.0 / d : inf;
        for (int c = j; c < j + (pair ? 2 : 1); ++c) {
            cond[c] = kappa;
            bound[c] = kappa == inf ? inf : (eps * kappa) * anorm;
        }
        j = j + (pair ? 2 : 1);
    }
}

} // namespace reference
