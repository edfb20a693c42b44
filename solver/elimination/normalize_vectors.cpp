// normalize_vectors: scale every eigenvector to unit Euclidean length
// (contract in korvane_solver.h).
//
// The length comes from the plain sum of squares. Only when that sum
// overflows, or underflows into the subnormal range or to zero, is it formed
// again from the entries divided by their largest magnitude, so that a vector
// of very large or very small entries still comes out of unit length instead
// of zeros or infinities.
#include <cfloat>
#include <cmath>

#include "korvane_solver.h"

namespace korvane {

namespace {

// The square of row i of the vector in columns j..j+width-1; a pair's two
// squares are added first.
double row_square(Matrix B, int i, int j, int width, double f)
{
    const double a = B[i][j] / f;
    if (width == 1)
        return a * a;
    const double b = B[i][j + 1] / f;
    return a * a + b * b;
}

void divide_rows(int n, Matrix B, int j, int width, double d)
{
    for (int i = 0; i < n; ++i)
        for (int c = j; c < j + width; ++c)
            B[i][c] = B[i][c] / d;
}

// Divide the vector in columns j..j+width-1 by its length.
void unit_length(int n, Matrix B, int j, int width)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s = row_square(B, i, j, width, 1.0) + s;
    if (s >= DBL_MIN && s <= DBL_MAX) {
        divide_rows(n, B, j, width, std::sqrt(s));
        return;
    }
    double big = 0.0;
    for (int i = 0; i < n; ++i)
        for (int c = j; c < j + width; ++c)
            big = std::fmax(big, std::fabs(B[i][c]));
    // A zero vector keeps the plain 0/0; a vector with an infinite or
    // not-a-number entry has no length to rescale.
    if (big == 0.0 || !(big <= DBL_MAX)) {
        divide_rows(n, B, j, width, std::sqrt(s));
        return;
    }
    s = 0.0;
    for (int i = 0; i < n; ++i)
        s = row_square(B, i, j, width, big) + s;
    divide_rows(n, B, j, width, big);
    divide_rows(n, B, j, width, std::sqrt(s));
}

} // namespace

void normalize_vectors(int n, Matrix B, const double* wi)
{
    int j = 0;
    do {
        const int width = wi[j] != 0.0 && j + 1 < n ? 2 : 1;
        unit_length(n, B, j, width);
        j = j + width;
    } while (j < n);
}

} // namespace korvane
