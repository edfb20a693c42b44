// canonical_phase: one sign, or phase, for each eigenvector, the same from
// any program that follows the rule.
//
// Reads   n, B (unit eigenvectors by columns in the storage of the QR stage)
//         and wi (only whether wi[j] is non-zero at the first column of each
//         vector).
// Leaves  every vector multiplied by the unit number that makes its
//         component of largest modulus, the first such on a tie, real and
//         positive: a real vector by -1 or 1, a complex one (columns j and
//         j+1 as real and imaginary parts) by conj(c) / |c|, c that
//         component, whose imaginary part is then exactly 0. Every zero
//         component becomes +0, so that equal vectors are equal to the bit.
//         The length stays 1 to rounding. A vector whose largest modulus is
//         0 or not a number is left as it is.
// Relies  on a pair never starting at the last column, as normalize_vectors
//         does.
//
// The moduli are compared through their squares, which cannot overflow in a
// unit vector; the arithmetic is IEEE operations alone, the same on every
// build.
#include <cmath>

#include "korvane_solver.h"

namespace korvane {

namespace {

// The row of the first component of largest modulus of the vector in columns
// j..j+width-1, and its squared modulus.
int largest_component(int n, Matrix B, int j, int width, double* square)
{
    int row = 0;
    double best = -1.0;
    for (int i = 0; i < n; ++i) {
        const double re = B[i][j];
        const double im = width == 2 ? B[i][j + 1] : 0.0;
        const double s = re * re + im * im;
        if (s > best) {
            best = s;
            row = i;
        }
    }
    *square = best;
    return row;
}

void real_vector(int n, Matrix B, int j)
{
    double square = 0.0;
    const int k = largest_component(n, B, j, 1, &square);
    if (!(square > 0.0))
        return;
    // 0 - x and x + 0 both turn -0 into +0 and keep every other number.
    const bool negate = B[k][j] < 0.0;
    for (int i = 0; i < n; ++i)
        B[i][j] = negate ? 0.0 - B[i][j] : B[i][j] + 0.0;
}

void complex_vector(int n, Matrix B, int j)
{
    double square = 0.0;
    const int k = largest_component(n, B, j, 2, &square);
    const double modulus = std::sqrt(square);
    if (!(modulus > 0.0))
        return;
    const double c = B[k][j] / modulus;
    const double s = B[k][j + 1] / modulus;
    for (int i = 0; i < n; ++i) {
        const double re = B[i][j];
        const double im = B[i][j + 1];
        // Both parts as sums: gcc 12 at -O3 -march=native fuses a pair of a
        // sum and a difference into one multiply-add-subtract instruction
        // even under -ffp-contract=off. im c + (-s) re is im c - re s to the
        // bit.
        B[i][j] = (re * c + im * s) + 0.0;
        B[i][j + 1] = (im * c + (-s) * re) + 0.0;
    }
    B[k][j + 1] = 0.0;
}

} // namespace

void canonical_phase(int n, Matrix B, const double* wi)
{
    int j = 0;
    while (j < n) {
        if (wi[j] != 0.0 && j + 1 < n) {
            complex_vector(n, B, j);
            j = j + 2;
        } else {
            real_vector(n, B, j);
            j = j + 1;
        }
    }
}

} // namespace korvane
