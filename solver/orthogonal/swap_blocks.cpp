// swap_blocks: two adjacent diagonal blocks of a quasi-triangular matrix
// exchanged by an orthogonal similarity (contract in real_schur.h), the
// direct method of Bai and Demmel.
//
// For M = [A11 A12; 0 A22] the solution X of the Sylvester equation
// A11 X - X A22 = A12 makes [-X; I] span the invariant subspace of A22's
// eigenvalues: M [-X; I] = [-X; I] A22. The orthogonal Q of its QR
// factorisation then gives Q^T M Q = [A22' *; E A11'] with E zero in exact
// arithmetic. The exchange is made on a copy of the block first and kept
// only when E is within a few units of roundoff of M: then E is set to zero
// and Q reaches the rest of T and Z.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernels/reflector.h"
#include "real_schur.h"

namespace korvane {

namespace {

// The solution of K y = f (order k <= 4, row stride 4) by elimination with
// complete pivoting; a pivot below tiny is taken as tiny, which keeps the
// solution finite when A11 and A22 share an eigenvalue (the exchange is
// then refused by the test on E).
void solve_small(int k, double K[4][4], double* f, double tiny)
{
    int column_of[4] = {0, 1, 2, 3};
    for (int s = 0; s < k; ++s) {
        int pr = s, pc = s;
        for (int i = s; i < k; ++i)
            for (int j = s; j < k; ++j)
                if (std::fabs(K[i][j]) > std::fabs(K[pr][pc])) {
                    pr = i;
                    pc = j;
                }
        for (int j = 0; j < k; ++j)
            std::swap(K[s][j], K[pr][j]);
        std::swap(f[s], f[pr]);
        for (int i = 0; i < k; ++i)
            std::swap(K[i][s], K[i][pc]);
        std::swap(column_of[s], column_of[pc]);
        if (std::fabs(K[s][s]) < tiny)
            K[s][s] = tiny;
        for (int i = s + 1; i < k; ++i) {
            const double factor = K[i][s] / K[s][s];
            for (int j = s + 1; j < k; ++j)
                K[i][j] = K[i][j] - factor * K[s][j];
            f[i] = f[i] - factor * f[s];
        }
    }
    double y[4];
    for (int s = k - 1; s >= 0; --s) {
        double sum = f[s];
        for (int j = s + 1; j < k; ++j)
            sum = sum - K[s][j] * y[j];
        y[s] = sum / K[s][s];
    }
    for (int s = 0; s < k; ++s)
        f[column_of[s]] = y[s];
}

} // namespace

bool swap_blocks(const SchurView& t, int j, int n1, int n2)
{
    const int m = n1 + n2;
    double D[4][4];
    double largest = 0.0;
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c) {
            D[r][c] = r > c + 1 || (r == c + 1 && r == n1) ? 0.0 : t.h(j + r, j + c);
            largest = std::max(largest, std::fabs(D[r][c]));
        }

    // A11 X - X A22 = A12, X(a,b) the unknown a * n2 + b.
    const int k = n1 * n2;
    double K[4][4] = {};
    double x[4];
    for (int a = 0; a < n1; ++a)
        for (int b = 0; b < n2; ++b) {
            const int row = a * n2 + b;
            for (int c = 0; c < n1; ++c)
                K[row][c * n2 + b] += D[a][c];
            for (int d = 0; d < n2; ++d)
                K[row][a * n2 + d] -= D[n1 + d][n1 + b];
            x[row] = D[a][n1 + b];
        }
    solve_small(k, K, x, std::max(DBL_EPSILON * largest, DBL_MIN));

    // QR of [-X; I] by n2 reflections, kept in the columns of Y.
    double Y[4][2] = {};
    for (int a = 0; a < n1; ++a)
        for (int b = 0; b < n2; ++b)
            Y[a][b] = -x[a * n2 + b];
    for (int b = 0; b < n2; ++b)
        Y[n1 + b][b] = 1.0;
    double tau[2];
    double v[2][4];
    for (int c = 0; c < n2; ++c) {
        double column[4];
        const int len = m - c;
        for (int r = 0; r < len; ++r)
            column[r] = Y[c + r][c];
        double beta = 0.0;
        tau[c] = kernels::make_reflector(len, column, 1, &beta);
        v[c][0] = 1.0;
        for (int r = 1; r < len; ++r)
            v[c][r] = column[r];
        if (c + 1 < n2)
            kernels::reflect_rows(len, v[c], tau[c], &Y[0][0], 2, c, c + 1, n2 - 1);
    }

    // Q^T D Q on the copy, and the test of what falls below the blocks.
    for (int c = 0; c < n2; ++c) {
        kernels::reflect_rows(m - c, v[c], tau[c], &D[0][0], 4, c, 0, m - 1);
        kernels::reflect_columns(m - c, v[c], tau[c], &D[0][0], 4, c, 0, m - 1);
    }
    double below = 0.0;
    for (int r = n2; r < m; ++r)
        for (int c = 0; c < n2; ++c)
            below = std::max(below, std::fabs(D[r][c]));
    if (below > 10.0 * DBL_EPSILON * largest)
        return false;

    const int last = t.n - 1;
    for (int c = 0; c < n2; ++c) {
        kernels::reflect_rows(m - c, v[c], tau[c], t.H, t.ldh, j + c, j + m, last);
        kernels::reflect_columns(m - c, v[c], tau[c], t.H, t.ldh, j + c, 0, j - 1);
        if (t.Z != nullptr)
            kernels::reflect_columns(m - c, v[c], tau[c], t.Z, t.ldz, j + c, 0, t.zrows - 1);
    }
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c)
            t.h(j + r, j + c) = r >= n2 && c < n2 ? 0.0 : D[r][c];
    if (n2 == 2)
        standardize_block(t, j, 0, last);
    else
        t.h(j + 1, j) = 0.0;
    if (n1 == 2)
        standardize_block(t, j + n2, 0, last);
    return true;
}

} // namespace korvane
