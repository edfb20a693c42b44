// balance_back_transform: carry eigenvectors of the balanced matrix back to
// the matrix as given; fit_vectors_to_range, run just before it, keeps them
// in range (contracts in korvane_solver.h).
//
// fit_vectors_to_range, run just before it, scales a vector (the two columns
// of a complex pair together) by a power of two when the balancing factors
// would carry its largest entry beyond the range of a double, or all of its
// entries below the normal numbers. Every other vector is left alone; the
// normalisation that follows gives the same unit vector either way.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "korvane_solver.h"
#include "exchanges.h"
#include "binary_exponent.h"

namespace korvane {

void fit_vectors_to_range(int n, Matrix B, int low, int igh, const double* scale,
                          const double* wi)
{
    // With low = igh, nothing is scaled.
    if (low == igh)
        return;
    int j = 0;
    do {
        const int width = wi[j] != 0.0 && j + 1 < n ? 2 : 1;
        // Upper bounds on the binary exponents of the largest entry after
        // the back-transformation (emax) and before it (ebig).
        bool any = false;
        int emax = 0;
        int ebig = 0;
        for (int i = 0; i < n; ++i)
            for (int c = j; c < j + width; ++c) {
                const double b = std::fabs(B[i][c]);
                if (b == 0.0 || !(b <= DBL_MAX))
                    continue;
                const int eb = exponent_of(b);
                const int e = i >= low && i <= igh ? eb + exponent_of(scale[i]) : eb;
                emax = any ? std::max(emax, e) : e;
                ebig = any ? std::max(ebig, eb) : eb;
                any = true;
            }
        // Scaling up stops where an entry would overflow before its factor.
        const int k = any && emax > 1000 ? -emax
                      : any && emax < -1000 ? std::min(-emax, 1020 - ebig)
                                            : 0;
        if (k != 0)
            for (int i = 0; i < n; ++i)
                for (int c = j; c < j + width; ++c)
                    B[i][c] = std::ldexp(B[i][c], k);
        j = j + width;
    } while (j < n);
}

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
            swap_rows(B, i, k, 0, n - 1);
    }
    for (int i = igh + 1; i < n; ++i) {
        int k = static_cast<int>(scale[i]);
        if (k != i)
            swap_rows(B, i, k, 0, n - 1);
    }
}

} // namespace korvane
