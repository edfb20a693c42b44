// condition_numbers: how far each computed eigenvalue can be trusted, from its
// right and left eigenvectors; frobenius_norm: the norm the error bounds
// scale with.
//
// condition_numbers
// Reads   n, B and Y (the unit right and left eigenvectors by columns, in the
//         storage of the QR stage: a complex pair as a real-part and an
//         imaginary-part column, the member with wi[j] > 0 first, so that
//         A x_j = lambda_j x_j and y_j^H A = lambda_j y_j^H), wi (which
//         columns form pairs) and anorm (|A|_F of the matrix as given, from
//         frobenius_norm before the solve).
// Leaves  cond[j] = kappa_j = 1 / |y_j^H x_j|, +inf where |y_j^H x_j| is at
//         most 2 n eps, eps = 2^-52: the rounding level of the product of two
//         unit vectors that each carry the n eps of their substitution and
//         transformation, where no digit of it can be told from zero;
//         bound[j] = eps * kappa_j * anorm, the first-order bound on the
//         error of eigenvalue j for a backward error of eps |A|_F (infinite
//         with kappa_j). B, Y and wi are left as they are.
// Relies  on the normal end of the QR stage (a pair never starts at the last
//         column) and on B and Y normalised by normalize_vectors.
//
// Where kappa is infinite. A defective eigenvalue has orthogonal left and
// right eigenvectors. When the iteration leaves it as a repeated diagonal
// entry of the quasi-triangular form, both substitutions meet a divisor that
// vanishes and put in its place a multiple of the norm of at most eps/2
// times it; the vectors come out with an inner product of about that
// multiple over the entry that couples the repeated ones, a few eps where
// that entry is not small: kappa = +inf. When the iteration splits it into a cluster, as it does a
// Jordan block conjugated by a dense matrix, the divisors are the distances
// within the cluster, about (n eps)^(1/m) |A| for a block of order m, and
// kappa comes out large but finite: first-order theory does not describe
// such a cluster, and its error bound is not one.
//
// The sums run in ascending index order, so the bits do not depend on the
// build.
//
// frobenius_norm
// Reads   n and A.
// Leaves  *norm = |A|_F, the squares summed by rows in ascending order after
//         division by the power of two above the largest magnitude (2^1023
//         for magnitudes from 2^1023 up, as 2^1024 is beyond the range), so
//         that no square overflows or vanishes; +inf only when the norm
//         itself exceeds the largest double.
#include <cfloat>
#include <cmath>
#include <limits>

#include "korvane_solver.h"
#include "binary_exponent.h"

namespace korvane {

namespace {

// |y^H x| for the vectors of eigenvalue j (columns j, j+1 for a pair).
double inner_product(int n, Matrix Y, Matrix B, int j, int width)
{
    if (width == 1) {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s = Y[i][j] * B[i][j] + s;
        return std::fabs(s);
    }
    // (p - i q)^T (u + i v) = (p.u + q.v) + i (p.v - q.u)
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < n; ++i) {
        const double p = Y[i][j];
        const double q = Y[i][j + 1];
        const double u = B[i][j];
        const double v = B[i][j + 1];
        re = (p * u + q * v) + re;
        im = (p * v - q * u) + im;
    }
    // Both parts are at most about 1: the squares neither overflow nor
    // matter where they vanish.
    return std::sqrt(re * re + im * im);
}

int width_at(int n, const double* wi, int j) { return wi[j] != 0.0 && j + 1 < n ? 2 : 1; }

} // namespace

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
    const int e = exponent_of(big);
    const double unit = std::ldexp(1.0, e < DBL_MAX_EXP ? e : DBL_MAX_EXP - 1);
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = A[i][j] / unit;
            s = x * x + s;
        }
    *norm = unit * std::sqrt(s);
}

void condition_numbers(int n, Matrix B, Matrix Y, const double* wi, double anorm, double* cond,
                       double* bound)
{
    const double eps = DBL_EPSILON;
    const double inf = std::numeric_limits<double>::infinity();
    const double level = 2.0 * n * eps;
    for (int j = 0; j < n; j = j + width_at(n, wi, j)) {
        const int width = width_at(n, wi, j);
        const double d = inner_product(n, Y, B, j, width);
        for (int c = j; c < j + width; ++c)
            cond[c] = d > level ? 1.0 / d : inf;
    }
    for (int j = 0; j < n; ++j)
        bound[j] = cond[j] == inf ? inf : (eps * cond[j]) * anorm;
}

} // namespace korvane
