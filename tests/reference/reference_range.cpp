// Reference: scale_into_range and unscale_eigenvalues, multiplication of the
// whole matrix, and of the eigenvalues, by one power of two.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "reference.h"

namespace reference {

void scale_into_range(int n, Matrix A, bool lossless, int* e)
{
    // The largest magnitude and the smallest non-zero one.
    double amax = 0.0;
    double amin = DBL_MAX;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double a = std::fabs(A[i][j]);
            if (a > amax)
                amax = a;
            if (a != 0.0 && a < amin)
                amin = a;
        }
    }
    // amax lies in [2^(kmax-1), 2^kmax); the range kept is [2^-460, 2^460).
    int k = 0;
    if (amax != 0.0 && amax <= DBL_MAX) {
        int kmax = 0;
        std::frexp(amax, &kmax);
        if (kmax <= -460) {
            k = -kmax;
        } else if (kmax > 460) {
            k = 460 - kmax;
            if (lossless) {
                // The smallest entry must stay a normal number.
                int kmin = 0;
                std::frexp(amin, &kmin);
                k = std::max(k, DBL_MIN_EXP - kmin);
            }
            k = std::min(k, 0);
        }
    }
    *e = k;
    if (k == 0)
        return;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            A[i][j] = std::ldexp(A[i][j], k);
}

void unscale_eigenvalues(int n, double* wr, double* wi, int e)
{
    if (e == 0)
        return;
    for (int i = 0; i < n; ++i) {
        wr[i] = std::ldexp(wr[i], -e);
        wi[i] = std::ldexp(wi[i], -e);
    }
}

} // namespace reference
