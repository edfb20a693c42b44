// Reference: reduce_to_hessenberg, Gaussian elimination with partial
// pivoting applied as a similarity, each row's row operation followed at once
// by its column operation; and accumulate_transforms, the product of the
// interchanges and eliminations, the last step first.
#include <cmath>
#include <utility>

#include "reference.h"

namespace reference {

void reduce_to_hessenberg(int n, Matrix A, int low, int igh, int* pivots)
{
    for (int m = low + 1; m <= igh - 1; ++m) {
        double x = 0.0;
        int i = m;
        for (int j = m; j <= igh; ++j) {
            if (std::fabs(A[j][m - 1]) > std::fabs(x)) {
                x = A[j][m - 1];
                i = j;
            }
        }
        pivots[m] = i;
        if (i != m) {
            for (int j = m - 1; j < n; ++j)
                std::swap(A[i][j], A[m][j]);
            for (int j = 0; j <= igh; ++j)
                std::swap(A[j][i], A[j][m]);
        }
        if (x == 0.0)
            continue;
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

void accumulate_transforms(int n, Matrix A, int low, int igh, const int* pivots, Matrix B)
{
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            B[i][j] = 0.0;
        B[i][i] = 1.0;
    }
    for (int mp = igh - 1; mp >= low + 1; --mp) {
        for (int j = mp + 1; j <= igh; ++j)
            B[j][mp] = A[j][mp - 1];
        const int i = pivots[mp];
        if (i != mp) {
            for (int j = mp; j <= igh; ++j) {
                B[mp][j] = B[i][j];
                B[i][j] = 0.0;
            }
            B[i][mp] = 1.0;
        }
    }
}

} // namespace reference
