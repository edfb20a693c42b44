// transform_left_vectors: the left eigenvectors of the quasi-triangular form
// carried to the balanced matrix; left_balance_back_transform: and from
// there to the matrix as given.
//
// transform_left_vectors
// Reads   n, Zt = Z^T for the accumulated transformations Z of the QR stage
//         (M Z = Z T for the balanced matrix M and its quasi-triangular form
//         T, as keep_schur_form kept them), low, igh, and Y the left
//         eigenvectors of T by columns (from schur_left_vectors).
// Leaves  Y := Z^-T Y, the left eigenvectors of M (y^H M = lambda y^H when
//         (Z^T y)^H T = lambda (Z^T y)^H); only rows low..igh change. Zt
//         holds the factors L and U of P Z^T = L U in rows and columns
//         low..igh, pivots[low..igh] the rows exchanged.
// Relies  on Z being the identity outside rows and columns low..igh, as
//         the stages leave it; so only its middle block is factored.
//
// Z is a product of eliminations with multipliers of at most 1 in magnitude
// and of orthogonal transformations, far better conditioned than the matrix
// of the eigenvectors; it has no zero pivot. The factorisation is by partial
// pivoting, the first of equal magnitudes chosen, and every loop below runs in
// a fixed order: the bits do not depend on the build.
//
// left_balance_back_transform
// Reads   n, Y (left eigenvectors of the balanced matrix), low, igh, scale
//         as balance left it, and wi.
// Leaves  Y holding left eigenvectors of the matrix as given: as
//         fit_vectors_to_range and balance_back_transform do to the right
//         ones, with each factor replaced by its reciprocal, since
//         y^H D^-1 A D = lambda y^H means (D^-1 y)^H A = lambda (D^-1 y)^H.
//         work (n doubles) holds the record with the reciprocal factors.
//         Not normalised.
#include <cmath>

#include "korvane_solver.h"
#include "exchanges.h"
#include "stage_internal.h"

namespace korvane {

namespace {

// M[i] = M[i] - f M[k] over columns from..to.
void subtract_row(Matrix M, int i, int k, double f, int from, int to)
{
    double* mi = M[i];
    const double* mk = M[k];
    for (int j = from; j <= to; ++j)
        mi[j] = mi[j] - f * mk[j];
}

// P Z^T = L U in rows and columns low..igh of Zt, L's multipliers below the
// diagonal; pivots[k] is the row exchanged with row k at step k.
void factor(Matrix Zt, int low, int igh, int* pivots)
{
    for (int k = low; k <= igh; ++k) {
        int p = k;
        for (int i = k + 1; i <= igh; ++i)
            if (std::fabs(Zt[i][k]) > std::fabs(Zt[p][k]))
                p = i;
        pivots[k] = p;
        if (p != k)
            swap_rows(Zt, k, p, low, igh);
        const double pivot = Zt[k][k];
        for (int i = k + 1; i <= igh; ++i) {
            const double l = Zt[i][k] / pivot;
            Zt[i][k] = l;
            if (l != 0.0)
                subtract_row(Zt, i, k, l, k + 1, igh);
        }
    }
}

} // namespace

void transform_left_vectors(int n, Matrix Zt, int low, int igh, int* pivots, Matrix Y)
{
    factor(Zt, low, igh, pivots);
    const int last = n - 1;
    // Z^T Y_new = Y: the exchanges, then L, then U, on whole rows of Y.
    for (int k = low; k <= igh; ++k)
        if (pivots[k] != k)
            swap_rows(Y, k, pivots[k], 0, last);
    // Rows k in ascending order.
    for (int k = low; k <= igh; ++k)
        for (int i = k + 1; i <= igh; ++i)
            if (Zt[i][k] != 0.0)
                subtract_row(Y, i, k, Zt[i][k], 0, last);
    // From the last row up; the rows below are subtracted in ascending order.
    for (int k = igh; k >= low; --k) {
        for (int m = k + 1; m <= igh; ++m)
            if (Zt[k][m] != 0.0)
                subtract_row(Y, k, m, Zt[k][m], 0, last);
        const double pivot = Zt[k][k];
        for (int j = 0; j < n; ++j)
            Y[k][j] = Y[k][j] / pivot;
    }
}

void left_balance_back_transform(int n, Matrix Y, int low, int igh, const double* scale,
                                 const double* wi, double* work)
{
    // The factors are powers of two: their reciprocals are exact. With
    // low = igh, scale[low] is an index, not a factor.
    for (int i = 0; i < n; ++i)
        work[i] = i >= low && i <= igh && low != igh ? 1.0 / scale[i] : scale[i];
    fit_vectors_to_range(n, Y, low, igh, work, wi);
    balance_back_transform(n, Y, low, igh, work);
}

} // namespace korvane
