// scale_into_range, unscale_eigenvalues: keep the products of the QR stage
// inside the range of a double (contracts in korvane_solver.h).
//
// The QR stage and the back-substitution form products of two entries (the
// shifts, the first column of a double step, the determinants of 2 x 2
// solves) and never scale them, so a matrix whose entries lie much beyond
// 2^±460 overflows or underflows there. Every stage is homogeneous in the
// entries, and a multiplication by a power of two is exact (short of the
// subnormal range), so the stages run unchanged on 2^e A: the eigenvectors
// are those of A, the eigenvalues 2^e times A's.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "korvane_solver.h"
#include "binary_exponent.h"

namespace korvane {

namespace {

// The safe range is [2^-safe_exp, 2^safe_exp): a product of two entries and
// n·eps of it stay normal and finite, with room for the growth of balancing
// and elimination.
constexpr int safe_exp = 460;

// The exponent k of the contract of scale_into_range (above).
int scaling_exponent(int n, Matrix A, bool lossless)
{
    double amax = 0.0;
    double amin = DBL_MAX;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double a = std::fabs(A[i][j]);
            if (a > amax)
                amax = a;
            if (a != 0.0 && a < amin)
                amin = a;
        }
    if (amax == 0.0 || !(amax <= DBL_MAX))
        return 0;
    const int kmax = exponent_of(amax);
    if (kmax <= -safe_exp)
        return -kmax;
    if (kmax <= safe_exp)
        return 0;
    int k = safe_exp - kmax;
    // amin in [2^(kmin-1), 2^kmin) stays normal while kmin - 1 + k >= -1022.
    if (lossless)
        k = std::max(k, DBL_MIN_EXP - exponent_of(amin));
    return std::min(k, 0);
}

} // namespace

void scale_into_range(int n, Matrix A, bool lossless, int* e)
{
    const int k = scaling_exponent(n, A, lossless);
    *e = k;
    if (k == 0)
        return;
    // k reaches 1073 for a subnormal matrix, beyond any one double factor;
    // ldexp takes any k.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            A[i][j] = std::ldexp(A[i][j], k);
}

void unscale_eigenvalues(int n, double* wr, double* wi, int e)
{
    if (e == 0)
        return;
    // Exact unless the eigenvalue itself lies beyond the range of a double.
    for (int i = 0; i < n; ++i) {
        wr[i] = std::ldexp(wr[i], -e);
        wi[i] = std::ldexp(wi[i], -e);
    }
}

} // namespace korvane
