// accumulate_transforms: form the transformation of reduce_to_hessenberg
// (contract in korvane_solver.h).
#include "korvane_solver.h"

namespace korvane {

void accumulate_transforms(int n, Matrix A, int low, int igh, const int* pivots, Matrix B)
{
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            B[i][j] = 0.0;
        B[i][i] = 1.0;
    }
    // The last step of the reduction is applied first.
    for (int mp = igh - 1; mp >= low + 1; --mp) {
        for (int j = mp + 1; j <= igh; ++j)
            B[j][mp] = A[j][mp - 1];
        int i = pivots[mp];
        if (i == mp)
            continue;
        for (int j = mp; j <= igh; ++j) {
            B[mp][j] = B[i][j];
            B[i][j] = 0.0;
        }
        B[i][mp] = 1.0;
    }
}

} // namespace korvane
