// normalize_vectors: scale every eigenvector to unit Euclidean length.
//
// Reads   n, B (eigenvectors by columns in the storage of the QR stage) and
//         wi (only whether wi[j] is non-zero at the first column of each
//         vector).
// Leaves  every column of B divided by the length of its vector; the two
//         columns of a complex pair by the length of the complex vector.
//         Signs and phases stay. A zero vector becomes not-a-number.
// Relies  on a pair never starting at the last column, as the QR stage
//         guarantees; a wi that breaks this is read as a real last vector.
#include <cmath>

#include "korvane_eigen.h"

void normalize_vectors(int n, Matrix B, const double* wi)
{
    int j = 0;
    do {
        if (wi[j] != 0.0 && j + 1 < n) {
            double s = 0.0;
            for (int i = 0; i < n; ++i)
                s = (B[i][j] * B[i][j] + B[i][j + 1] * B[i][j + 1]) + s;
            double d = std::sqrt(s);
            for (int i = 0; i < n; ++i) {
                B[i][j] = B[i][j] / d;
                B[i][j + 1] = B[i][j + 1] / d;
            }
            j = j + 2;
        } else {
            double s = 0.0;
            for (int i = 0; i < n; ++i)
                s = B[i][j] * B[i][j] + s;
            double d = std::sqrt(s);
            for (int i = 0; i < n; ++i)
                B[i][j] = B[i][j] / d;
            j = j + 1;
        }
    } while (j < n);
}
