// schur_left_vectors: the left eigenvectors of the quasi-triangular form, one
// by one, by substitution with its transpose; keep_schur_form: what they are
// made from, kept from the QR stage.
//
// schur_left_vectors
// Reads   n, T (the quasi-triangular form as keep_schur_form kept it), wr
//         and wi as the QR stage left them (before unscale_eigenvalues: the
//         eigenvalues of T itself).
// Leaves  T holding the left eigenvectors of T in the layout of the right
//         ones: column j (columns j, j+1 of a pair, the member with
//         wi[j] > 0 first, as real and imaginary part) holds y_j with
//         y_j^H T = lambda_j y_j^H; y_j is zero above row j. Not normalised.
//         W (n x n) and work (2n doubles) are overwritten; wr and wi stay.
// Relies  on the normal end of the QR stage (a pair never starts at the
//         last column).
//
// Method. y^H T = lambda y^H says that conj(y) is a right eigenvector of
// T^T, which is lower quasi-triangular. With J the permutation that reverses
// the order of the indices, S = J T^T J (S[i][j] = T[n-1-j][n-1-i]) is upper
// quasi-triangular again, with the eigenvalues of T in reverse order and the
// same 2 x 2 blocks, transposed and reversed; so the back-substitution of the
// right eigenvectors, run on S, solves for the left eigenvectors of T, with
// its care for overflow and for divisors that vanish, and conj(y_j) = J x
// for the vector x of S that belongs to lambda_j. The eigenvalues of S are
// passed reversed, the imaginary parts negated so that the member of a pair
// with the positive imaginary part comes first again. Its zero divisors are
// replaced by small multiples of the sum of magnitudes of S, as the
// back-substitution of the right vectors does with that of the Hessenberg
// matrix.
//
// The back-substitution has a fixed order of operations, the same on every
// build and thread count, and every other loop here only moves numbers: the
// bits do not depend on either.
//
// keep_schur_form: see stage_internal.h.
#include <cmath>

#include "korvane_solver.h"
#include "qr_back_substitution.h"
#include "stage_internal.h"
#include "thread/worker_pool.h"

namespace korvane {

namespace {

// M := J M^T J in place: entry (i, j) trades places with (n-1-j, n-1-i);
// the anti-diagonal stays.
void reverse_transpose(int n, Matrix M)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; i + j < n - 1; ++j) {
            const double s = M[i][j];
            M[i][j] = M[n - 1 - j][n - 1 - i];
            M[n - 1 - j][n - 1 - i] = s;
        }
}

// The sum of magnitudes of the upper Hessenberg part of S, by rows.
double hessenberg_norm(int n, Matrix S)
{
    double norm = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = i > 0 ? i - 1 : 0; j < n; ++j)
            norm = norm + std::fabs(S[i][j]);
    return norm;
}

void identity(int n, Matrix M)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            M[i][j] = i == j ? 1.0 : 0.0;
}

} // namespace

void keep_schur_form(int n, Matrix A, const double* wi, Matrix Bt, Matrix T, Matrix Zt)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            T[i][j] = j >= i ? A[i][j] : 0.0;
            Zt[i][j] = Bt[i][j];
        }
    for (int i = 0; i + 1 < n; ++i)
        if (wi[i] > 0.0)
            T[i + 1][i] = A[i + 1][i];
}

void schur_left_vectors(int n, Matrix T, Matrix W, const double* wi, const double* wr,
                        double* work, WorkerPool& pool)
{
    double* wr_s = work;
    double* wi_s = work + n;
    for (int m = 0; m < n; ++m) {
        wr_s[m] = wr[n - 1 - m];
        wi_s[m] = -wi[n - 1 - m];
    }
    reverse_transpose(n, T);
    // With the identity for the transformations, and every row but the
    // first outside the middle block, the back-substitution leaves the
    // vectors of S by rows in W.
    identity(n, W);
    back_substitute_vectors(n, T, 0, 0, W, wi_s, wr_s, hessenberg_norm(n, T), pool);
    // Row m of W is the vector of eigenvalue m of S, component r in column
    // r; eigenvalue j of T is eigenvalue n-1-j of S, and the pair of T at
    // j, j+1 has its vector in rows n-2-j (real part) and n-1-j (imaginary
    // part). y_j = conj(J x).
    int j = 0;
    while (j < n) {
        if (wi[j] != 0.0 && j + 1 < n) {
            for (int i = 0; i < n; ++i) {
                T[i][j] = W[n - 2 - j][n - 1 - i];
                T[i][j + 1] = -W[n - 1 - j][n - 1 - i];
            }
            j = j + 2;
        } else {
            for (int i = 0; i < n; ++i)
                T[i][j] = W[n - 1 - j][n - 1 - i];
            j = j + 1;
        }
    }
}

void schur_left_vectors(int n, Matrix T, Matrix W, const double* wi, const double* wr,
                        double* work)
{
    WorkerPool one(1);
    schur_left_vectors(n, T, W, wi, wr, work, one);
}

} // namespace korvane
