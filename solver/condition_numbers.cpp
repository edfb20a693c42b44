// condition_numbers: how far each computed eigenvalue can be trusted, from the
// eigenvectors alone; frobenius_norm: the norm the error bounds scale with.
//
// condition_numbers
// Reads   n, B (unit right eigenvectors by columns, in the storage of the QR
//         stage: a complex pair as a real-part and an imaginary-part
//         column), wr and wi (the eigenvalues; wi also tells which columns
//         form pairs) and anorm (|A|_F of the matrix as given, from
//         frobenius_norm before the solve).
// Leaves  Y: the unit left eigenvectors in the layout of B, column j (with
//         j + 1 for a pair, the member with wi[j] > 0 first) belonging to
//         eigenvalue j, so that y_j^H A = lambda_j y_j^H;
//         cond[j] = kappa_j = 1 / |y_j^H x_j|, x_j and y_j of unit length;
//         bound[j] = eps * kappa_j * anorm, eps = 2^-52, the first-order
//         bound on the error of eigenvalue j for a backward error of
//         eps |A|_F (infinite with kappa_j).
//         U and pivots are overwritten (workspace: U n x n, pivots n ints;
//         the caller may pass the A and pivots of the solve, which it no
//         longer needs).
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
// Defective eigenvalues, and where the first-order bound fails. A defective
// eigenvalue has left and right eigenvectors orthogonal: kappa is infinite.
// Numerically its computed right eigenvector lies within rounding of the
// span of the others (V is singular in that column), and |y_j^H x_j| comes
// out at the rounding level of the product of two unit vectors, n eps, or
// below: then no digit of it can be told from zero, and kappa_j = +inf.
// A pivot that is exactly zero (a column of V exactly in the span of those
// before it) is replaced by eps^2, so that W is the inverse of a matrix
// within eps^2 of V: the rows of W that the replaced pivot reaches come out
// of order 1/eps^2, the others stay as they are.
//
// The bound is first-order: it holds while a perturbation of the size of the
// rounding errors, n eps |A|_F, keeps eigenvalue j simple. Where its disk of
// radius n eps |A|_F kappa_j meets that of another eigenvalue k (an infinite
// kappa counting as no radius), the two may be one multiple eigenvalue of a
// matrix within the rounding errors. It is a defective one when their
// eigenvectors are nearly parallel, 1 - |x_j^H x_k| <= sqrt(n eps): a
// perturbation of size n eps splits a defective eigenvalue of order m into
// eigenvalues whose eigenvectors are (n eps)^(1/m) apart, so this catches
// orders up to 4, and an exactly repeated defective eigenvalue, whose
// computed eigenvectors are parallel, kept apart only by the divisor that
// the back-substitution had to replace. Both then get kappa = +inf. A
// multiple eigenvalue whose eigenvectors are well apart (of a diagonal or a
// normal matrix, say) keeps its kappa: its eigenvalues stay within reach of
// the bound under any perturbation.
//
// What it cannot catch: a defective eigenvalue that the iteration splits
// into a cluster wider than the disks, as a Jordan block conjugated by a
// dense matrix is split into a circle of radius about (n eps)^(1/m). The
// computed eigenvectors of such a cluster are too inaccurate to show how
// nearly dependent the true ones are, and kappa comes out far too small.
//
// Every loop runs in a fixed order, so the bits do not depend on the build.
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

// The eigenvector of eigenvalue j as the real and imaginary parts of row i:
// column re, and column im (none, -1, for a real one) times sign, -1 for the
// second member of a pair, whose vector is the conjugate of the first's.
struct Vector {
    Matrix B;
    int re_col;
    int im_col;
    double sign;
    double re(int i) const { return B[i][re_col]; }
    double im(int i) const { return im_col < 0 ? 0.0 : sign * B[i][im_col]; }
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

// The radius of the first-order disk of an eigenvalue; none for an
// infinite kappa. kappa first, so that a tiny anorm does not underflow.
double radius(double kappa, double anorm, int n)
{
    return kappa == std::numeric_limits<double>::infinity() ? 0.0 : (n * eps * kappa) * anorm;
}

// |re + i im|, without overflow or underflow of the squares.
double magnitude(double re, double im)
{
    const double m = std::fmax(std::fabs(re), std::fabs(im));
    if (m == 0.0 || !(m <= DBL_MAX))
        return m;
    const double a = re / m;
    const double b = im / m;
    return m * std::sqrt(a * a + b * b);
}

// Infinite condition numbers for every two eigenvalues whose first-order
// disks meet and whose eigenvectors are nearly parallel (see above); the two
// members of a pair count as two eigenvalues, so that a pair split off a
// double real eigenvalue is caught too. role[j] tells what column j is:
// 0 a real vector, 1 and 2 the first and second member of a pair.
void mark_overlaps(int n, Matrix B, const double* wr, const double* wi, double anorm,
                   int* role, double* cond)
{
    for (int j = 0; j < n; j = j + width_at(n, wi, j)) {
        role[j] = width_at(n, wi, j) == 2 ? 1 : 0;
        if (role[j] == 1)
            role[j + 1] = 2;
    }
    auto vector = [&](int j) {
        return role[j] == 0   ? Vector{B, j, -1, 1.0}
               : role[j] == 1 ? Vector{B, j, j + 1, 1.0}
                              : Vector{B, j - 1, j, -1.0};
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double parallel = std::sqrt(n * eps);
    // The test for j reads the kappa that earlier pairs may have made
    // infinite: the loops run in this order for the bits.
    for (int j = 0; j < n; ++j)
        for (int k = j + 1; k < n; ++k) {
            const double d = magnitude(wr[j] - wr[k], wi[j] - wi[k]);
            if (!(d <= radius(cond[j], anorm, n) + radius(cond[k], anorm, n)))
                continue;
            if (1.0 - overlap(n, vector(j), vector(k)) <= parallel) {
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
        const int width = width_at(n, wi, j);
        const double d = inner_product(n, Y, B, j, width);
        for (int c = j; c < j + width; ++c)
            cond[c] = d > level ? 1.0 / d : inf;
    }
    // The pivots are no longer needed: they hold the roles of the columns.
    mark_overlaps(n, B, wr, wi, anorm, pivots, cond);
    for (int j = 0; j < n; ++j)
        bound[j] = cond[j] == inf ? inf : (eps * cond[j]) * anorm;
}

} // namespace korvane
