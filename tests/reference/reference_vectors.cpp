// Reference: what happens to the eigenvectors after the QR stage:
// fit_vectors_to_range (a power of two per vector that would leave the range
// on its way back), balance_back_transform (undo the scaling, then the
// exchanges, last first) and normalize_vectors (unit Euclidean length, a
// complex pair as one vector).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "reference.h"

namespace reference {

namespace {

int exponent(double x)
{
    int k = 0;
    std::frexp(x, &k);
    return k;
}

} // namespace

void fit_vectors_to_range(int n, Matrix B, int low, int igh, const double* scale,
                          const double* wi)
{
    if (low == igh)
        return;
    int j = 0;
    while (j < n) {
        const int width = wi[j] != 0.0 && j + 1 < n ? 2 : 1;
        // The largest binary exponent after the back-transformation (emax)
        // and before it (ebig), over the finite non-zero entries.
        bool any = false;
        int emax = 0;
        int ebig = 0;
        for (int i = 0; i < n; ++i) {
            for (int c = j; c < j + width; ++c) {
                const double b = std::fabs(B[i][c]);
                if (b == 0.0 || !(b <= DBL_MAX))
                    continue;
                const int eb = exponent(b);
                const int e = i >= low && i <= igh ? eb + exponent(scale[i]) : eb;
                emax = any ? std::max(emax, e) : e;
                ebig = any ? std::max(ebig, eb) : eb;
                any = true;
            }
        }
        int k = 0;
        if (any && emax > 1000)
            k = -emax;
        else if (any && emax < -1000)
            k = std::min(-emax, 1020 - ebig);
        if (k != 0)
            for (int i = 0; i < n; ++i)
                for (int c = j; c < j + width; ++c)
                    B[i][c] = std::ldexp(B[i][c], k);
        j = j + width;
    }
}

void balance_back_transform(int n, Matrix B, int low, int igh, const double* scale)
{
    if (low != igh)
        for (int i = low; i <= igh; ++i)
            for (int j = 0; j < n; ++j)
                B[i][j] = B[i][j] * scale[i];
    for (int i = low - 1; i >= 0; --i) {
        const int k = static_cast<int>(scale[i]);
        if (k != i)
            for (int j = 0; j < n; ++j)
                std::swap(B[i][j], B[k][j]);
    }
    for (int i = igh + 1; i < n; ++i) {
        const int k = static_cast<int>(scale[i]);
        if (k != i)
            for (int j = 0; j < n; ++j)
                std::swap(B[i][j], B[k][j]);
    }
}

void normalize_vectors(int n, Matrix B, const double* wi)
{
    int j = 0;
    while (j < n) {
        const int width = wi[j] != 0.0 && j + 1 < n ? 2 : 1;
        // The sum of squares, a pair's two squares of a row added first.
        double s = 0.0;
        for (int i = 0; i < n; ++i) {
            double sq = B[i][j] * B[i][j];
            if (width == 2)
                sq = sq + B[i][j + 1] * B[i][j + 1];
            s = sq + s;
        }
        // A sum beyond the normal range is formed again from the entries
        // divided by their largest magnitude, if that is finite and not 0.
        double big = 0.0;
        if (!(s >= DBL_MIN && s <= DBL_MAX))
            for (int i = 0; i < n; ++i)
                for (int c = j; c < j + width; ++c)
                    big = std::fmax(big, std::fabs(B[i][c]));
        if (big != 0.0 && big <= DBL_MAX) {
            s = 0.0;
            for (int i = 0; i < n; ++i) {
                double sq = (B[i][j] / big) * (B[i][j] / big);
                if (width == 2)
                    sq = sq + (B[i][j + 1] / big) * (B[i][j + 1] / big);
                s = sq + s;
            }
            for (int i = 0; i < n; ++i)
                for (int c = j; c < j + width; ++c)
                    B[i][c] = B[i][c] / big;
        }
        const double d = std::sqrt(s);
        for (int i = 0; i < n; ++i)
            for (int c = j; c < j + width; ++c)
                B[i][c] = B[i][c] / d;
        j = j + width;
    }
}

} // namespace reference
