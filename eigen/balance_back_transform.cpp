// balance_back_transform: carry eigenvectors of the balanced matrix back to
// the matrix as given.
//
// Reads   n, B (eigenvectors by columns), low, igh and scale as balance left
//         them.
// Leaves  B holding the eigenvectors of the matrix as given, in the same
//         columns, not normalised.
// Relies  on scale holding exact integer indices outside low..igh.
#include "korvane_eigen.h"

namespace {

void swap_rows(int n, Matrix B, int i, int k)
{
    for (int j = 0; j < n; ++j) {
        double s = B[i][j];
        B[i][j] = B[k][j];
        B[k][j] = s;
    }
}

} // namespace

void balance_back_transform(int n, Matrix B, int low, int igh, const double* scale)
{
    // With low = igh, scale[low] is an index, not a factor.
    if (low != igh) {
        for (int i = low; i <= igh; ++i) {
            double s = scale[i];
            for (int j = 0; j < n; ++j)
                B[i][j] = B[i][j] * s;
        }
    }
    // Undo the exchanges in the reverse order of balance: the column search
    // (last first), then the row search (last first).
    for (int i = low - 1; i >= 0; --i) {
        int k = static_cast<int>(scale[i]);
        if (k != i)
            swap_rows(n, B, i, k);
    }
    for (int i = igh + 1; i < n; ++i) {
        int k = static_cast<int>(scale[i]);
        if (k != i)
            swap_rows(n, B, i, k);
    }
}
