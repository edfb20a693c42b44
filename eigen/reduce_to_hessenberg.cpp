// reduce_to_hessenberg: stabilised elementary similarity reduction of the
// middle block to upper Hessenberg form.
//
// Reads   n, A as balance leaves it (upper triangular outside low..igh), low
//         and igh.
// Leaves  A upper Hessenberg, except that A[i][m-1] for step m and
//         m+1 <= i <= igh holds the multiplier with which row i was
//         eliminated (0 where the entry was 0 already or the step was
//         skipped). trace[m], m = low+1..igh-1, is the row interchanged with
//         row m at step m (m itself when none); no other entry is written.
// Relies  on 0 <= low <= igh <= n-1.
#include <cmath>

#include "korvane_eigen.h"

namespace {

// Exchange rows i and m from column m-1 on, then columns i and m in rows
// 0..igh: a similarity, so the eigenvalues stay.
void interchange(int n, Matrix A, int igh, int m, int i)
{
    for (int j = m - 1; j < n; ++j) {
        double y = A[i][j];
        A[i][j] = A[m][j];
        A[m][j] = y;
    }
    for (int j = 0; j <= igh; ++j) {
        double y = A[j][i];
        A[j][i] = A[j][m];
        A[j][m] = y;
    }
}

} // namespace

void reduce_to_hessenberg(int n, Matrix A, int low, int igh, int* trace)
{
    for (int m = low + 1; m <= igh - 1; ++m) {
        // Pivot: the entry of largest magnitude in column m-1, rows m..igh;
        // the strict test keeps the lowest row among equals.
        double x = 0.0;
        int i = m;
        for (int j = m; j <= igh; ++j) {
            if (std::fabs(A[j][m - 1]) > std::fabs(x)) {
                x = A[j][m - 1];
                i = j;
            }
        }
        trace[m] = i;
        if (i != m)
            interchange(n, A, igh, m, i);
        if (x == 0.0)
            continue;
        // Each row gets its row operation and then the inverse column
        // operation before the next row is taken: the column operation of row
        // i reads column i, which later row operations change.
        for (i = m + 1; i <= igh; ++i) {
            double y = A[i][m - 1];
            if (y == 0.0)
                continue;
            y = y / x;
            A[i][m - 1] = y;
            for (int j = m; j < n; ++j)
                A[i][j] = A[i][j] - y * A[m][j];
            for (int j = 0; j <= igh; ++j)
                A[j][m] = A[j][m] + y * A[j][i];
        }
    }
}
