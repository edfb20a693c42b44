// Reference: balance, in three phases: isolate eigenvalues at the bottom by
// a row search, at the top by a column search, then scale the middle block
// by powers of two until no scaling helps.
#include <cfloat>
#include <cmath>
#include <utility>

#include "reference.h"

namespace reference {

void balance(int n, Matrix A, int* low, int* igh, double* scale)
{
    int k = 0;
    int l = n - 1;

    // Phase 1: the highest row j whose off-diagonal entries in columns 0..l
    // are all zero goes to position l.
    for (;;) {
        int found = -1;
        for (int j = l; j >= 0 && found < 0; --j) {
            bool zero = true;
            for (int i = 0; i <= l; ++i)
                if (i != j && A[j][i] != 0.0)
                    zero = false;
            if (zero)
                found = j;
        }
        if (found < 0)
            break;
        const int j = found;
        scale[l] = j;
        if (j != l) {
            for (int i = 0; i <= l; ++i)
                std::swap(A[i][j], A[i][l]);
            for (int i = 0; i < n; ++i)
                std::swap(A[j][i], A[l][i]);
        }
        if (l == 0) {
            *low = 0;
            *igh = 0;
            return;
        }
        l = l - 1;
    }

    // Phase 2: the lowest column j whose off-diagonal entries in rows k..l
    // are all zero goes to position k.
    for (;;) {
        int found = -1;
        for (int j = k; j <= l && found < 0; ++j) {
            bool zero = true;
            for (int i = k; i <= l; ++i)
                if (i != j && A[i][j] != 0.0)
                    zero = false;
            if (zero)
                found = j;
        }
        if (found < 0)
            break;
        const int j = found;
        scale[k] = j;
        if (j != k) {
            for (int i = 0; i <= l; ++i)
                std::swap(A[i][j], A[i][k]);
            for (int i = k; i < n; ++i)
                std::swap(A[j][i], A[k][i]);
        }
        k = k + 1;
    }

    // Phase 3: sweeps over the block k..l. An index is left unscaled when a
    // sum, a factor or a scaled entry would leave the finite range, or its
    // recorded factor the normal numbers.
    for (int i = k; i <= l; ++i)
        scale[i] = 1.0;
    bool noconv = true;
    while (noconv) {
        noconv = false;
        for (int i = k; i <= l; ++i) {
            double c = 0.0;
            double r = 0.0;
            for (int j = k; j <= l; ++j) {
                if (j != i) {
                    c = c + std::fabs(A[j][i]);
                    r = r + std::fabs(A[i][j]);
                }
            }
            if (c == 0.0 || r == 0.0)
                continue;
            const double s = c + r;
            if (!std::isfinite(s))
                continue;
            double g = r / 2.0;
            double f = 1.0;
            bool finite = true;
            while (c < g) {
                if (!std::isfinite(c * 4.0) || !std::isfinite(f * 2.0)) {
                    finite = false;
                    break;
                }
                f = f * 2.0;
                c = c * 4.0;
            }
            if (!finite)
                continue;
            g = r * 2.0;
            while (c >= g) {
                f = f / 2.0;
                c = c / 4.0;
            }
            if (!std::isfinite(1.0 / f))
                continue;
            if ((c + r) / f >= 0.95 * s)
                continue;
            g = 1.0 / f;
            const double total = f * scale[i];
            if (!(total >= DBL_MIN && total <= DBL_MAX))
                continue;
            for (int j = k; j < n; ++j)
                if (j != i && !std::isfinite(A[i][j] * g))
                    finite = false;
            for (int j = 0; j <= l; ++j)
                if (j != i && !std::isfinite(A[j][i] * f))
                    finite = false;
            if (!finite)
                continue;
            scale[i] = total;
            noconv = true;
            const double diagonal = A[i][i];
            for (int j = k; j < n; ++j)
                A[i][j] = A[i][j] * g;
            for (int j = 0; j <= l; ++j)
                A[j][i] = A[j][i] * f;
            if (!std::isfinite(A[i][i]))
                A[i][i] = diagonal;
        }
    }
    *low = k;
    *igh = l;
}

} // namespace reference
