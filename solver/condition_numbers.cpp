// condition_numbers: how far each computed eigenvalue can be trusted, from the
// eigenvectors alone; frobenius_norm: the norm the error bounds scale with.
//
// condition_numbers
// Reads   n, B (unit right eigenvectors by columns, in the storage of the QR
//         stage: a complex pair as a real-part and an imaginary-part
//         column), wr and wi (the eigenvalues; wi also tells which columns
//         form pairs) and anorm (|A|_F of the
//         matrix as given, from frobenius_norm before the solve).
// Leaves  Y: the unit left eigenvectors in the layout of B, column j (with
//         j + 1 for a pair, the member with wi[j] > 0 first) belonging to
//         eigenvalue j, so that y_j^H A = lambda_j y_j^H;
//         cond[j] = kappa_j = 1 / |y_j^H x_j|, x_j and y_j of unit length;
//         bound[j] = eps * anorm * kappa_j, eps = 2^-52, the first-order
//         bound on the error of eigenvalue j for a backward error of
//         eps |A|_F (infinite with kappa_j).
//         U and pivots are overwritten (workspace: U n x n, pivots n ints).
//         B, wi and every earlier stage's result are left as they are.
// Relies  on the normal end of the QR stage (a pair never starts at the last
//         column) and on B normalised by normalize_vectors.
//
// Method. With V the real n x n matrix of B and W = V^-1, W A = Lambda W for
// the real block-diagonal Lambda of the eigenvalues, so row j of W is the
// left eigenvector of a real eigenvalue j, and rows j, j+1 of a pair give
// y_j = w_j + i w_(j+1). V is factored as P V = L U with partial pivoting;
// the rows of W come from solving with L and U, then Y = W^T is normalised.
//
// Defective eigenvalues. A defective eigenvalue has left and right
// eigenvectors orthogonal: kappa is infinite. Numerically, its computed right
// eigenvector lies within rounding of the span of the others (V is singular
// in that column), and |y_j^H x_j| comes out at the rounding level of the
// product of two unit vectors, n eps, or below. So kappa_j is set to +inf
// whenever |y_j^H x_j| <= n eps (or is not a number): then no digit of the
// product, and so of kappa_j, can be told from zero. An eigenvalue computed
// exactly equal to another one (as balancing isolates a Jordan block, or as
// the iteration can deliver it) gets +inf as well, together with that other
// one, when their unit eigenvectors are parallel to working precision,
// 1 - |x_j^H x_k| <= n eps: the back-substitution formed them with a divisor
// it had to replace, and what keeps them apart is that replacement, not the
// matrix. A pivot that is exactly
// zero (a column of V exactly in the span of those before it) is replaced by
// eps^2, which leaves W the inverse of a matrix within eps^2 of V: the rows
// of W that the replaced pivot reaches, those of the eigenvectors that the
// column depends on, come out of order 1/eps^2 and their kappa infinite,
// while the others stay finite. Where some eigenvalue is defective, the left
// vectors of the others are orthogonal to the computed right eigenvectors,
// which hold no trace of the defective eigenvalue's principal vectors: their
// kappa is then a good estimate only as far as those vectors are apart.
//
// Every loop runs in a fixed order, so the bits do not depend on the build.
//
// frobenius_norm
// Reads   n and A.
// Leaves  *norm = |A|_F, the squares summed by rows in ascending order after
//         division by the power of two at or above the largest magnitude, so
//         that no square overflows or vanishes; +inf only when the norm
//         itself exceeds the largest double.
#include <cfloat>
#include <cmath>
#include <limits>

#include "korvane_solver.h"
#include "stage_internal.h"

namespace korvane {

namespace {

const double eps = DBL_EPSILON;

void swap_rows(int n, Matrix M, int i, int k)
{
    for (int j = 0; j < n; ++j) {
        const double s = M[i][j];
        M[i][j] = M[k][j];
        M[k][j] = s;
    }
}

// M[i] = M[i] - f M[k] over columns from..n-1.
void subtract_row(int n, Matrix M, int i, int k, double f, int from)
{
    double* mi = M[i];
    const double* mk = M[k];
    for (int j = from; j < n; ++j)
        mi[j] = mi[j] - f * mk[j];
}

// P V = L U in place of V in U, L's multipliers below the diagonal; pivots[k]
// is the row exchanged with row k at step k. A zero column below the diagonal gets the
// pivot eps^2 (see above).
void factor(int n, Matrix U, int* pivots)
{
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(U[i][k]) > std::fabs(U[p][k]))
                p = i;
        pivots[k] = p;
        if (p != k)
            swap_rows(n, U, k, p);
        if (U[k][k] == 0.0)
            U[k][k] = eps * eps;
        const double pivot = U[k][k];
        for (int i = k + 1; i < n; ++i) {
            const double l = U[i][k] / pivot;
            U[i][k] = l;
            if (l != 0.0)
                subtract_row(n, U, i, k, l, k + 1);
        }
    }
}

// W = V^-1 = U^-1 L^-1 P into W, row by row.
void invert(int n, Matrix U, const int* pivots, Matrix W)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            W[i][j] = i == j ? 1.0 : 0.0;
    for (int k = 0; k < n; ++k)
        if (pivots[k] != k)
            swap_rows(n, W, k, pivots[k]);
    // L Z = P I, rows k in ascending order.
    for (int k = 0; k < n; ++k)
        for (int i = k + 1; i < n; ++i)
            if (U[i][k] != 0.0)
                subtract_row(n, W, i, k, U[i][k], 0);
    // U W = Z, from the last row up; the rows below are subtracted in
    // ascending order.
    for (int k = n - 1; k >= 0; --k) {
        for (int m = k + 1; m < n; ++m)
            if (U[k][m] != 0.0)
                subtract_row(n, W, k, m, U[k][m], 0);
        const double pivot = U[k][k];
        for (int j = 0; j < n; ++j)
            W[k][j] = W[k][j] / pivot;
    }
}

void transpose(int n, Matrix M)
{
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double s = M[i][j];
            M[i][j] = M[j][i];
            M[j][i] = s;
        }
}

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

// Eigenvector j as the real and imaginary part of row i (0 for a real one).
struct Vector {
    Matrix B;
    int j;
    int width;
    double re(int i) const { return B[i][j]; }
    double im(int i) const { return width == 2 ? B[i][j + 1] : 0.0; }
};

// |x^H z| for two eigenvectors.
double overlap(int n, const Vector& x, const Vector& z)
{
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < n; ++i) {
        re = (x.re(i) * z.re(i) + x.im(i) * z.im(i)) + re;
        im = (x.re(i) * z.im(i) - x.im(i) * z.re(i)) + im;
    }
    return std::sqrt(re * re + im * im);
}

int width_at(int n, const double* wi, int j) { return wi[j] != 0.0 && j + 1 < n ? 2 : 1; }

// Infinite condition numbers for every two eigenvalues that are exactly equal
// and whose eigenvectors are parallel to working precision (see above).
// Eigenvalue j is taken at the first column of its vector; a pair's second
// member copies the first's result afterwards.
void mark_parallel(int n, Matrix B, const double* wr, const double* wi, double* cond)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (int j = 0; j < n; j = j + width_at(n, wi, j))
        for (int k = j + width_at(n, wi, j); k < n; k = k + width_at(n, wi, k)) {
            if (!(wr[k] == wr[j] && wi[k] == wi[j]))
                continue;
            const Vector x{B, j, width_at(n, wi, j)};
            const Vector z{B, k, width_at(n, wi, k)};
            if (1.0 - overlap(n, x, z) <= n * eps) {
                cond[j] = inf;
                cond[k] = inf;
            }
        }
}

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
    const double unit = std::ldexp(1.0, exponent_of(big));
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = A[i][j] / unit;
            s = x * x + s;
        }
    *norm = unit * std::sqrt(s);
}

void condition_numbers(int n, Matrix B, const double* wr, const double* wi, double anorm,
                       Matrix U, int* pivots, Matrix Y, double* cond, double* bound)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            U[i][j] = B[i][j];
    factor(n, U, pivots);
    invert(n, U, pivots, Y);
    transpose(n, Y);
    normalize_vectors(n, Y, wi);

    const double inf = std::numeric_limits<double>::infinity();
    const double level = n * eps;
    for (int j = 0; j < n; j = j + width_at(n, wi, j)) {
        const double d = inner_product(n, Y, B, j, width_at(n, wi, j));
        cond[j] = d > level ? 1.0 / d : inf;
    }
    mark_parallel(n, B, wr, wi, cond);
    for (int j = 0; j < n; j = j + width_at(n, wi, j)) {
        const int width = width_at(n, wi, j);
        const double b = cond[j] == inf ? inf : eps * anorm * cond[j];
        for (int c = j; c < j + width; ++c) {
            cond[c] = cond[j];
            bound[c] = b;
        }
    }
}

} // namespace korvane
