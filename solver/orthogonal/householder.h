// The one definition of a Householder reflection in the orthogonal engine.
//
// make_reflector takes alpha and the m entries x[0], x[inc], ... and finds
// tau, beta and v = (1, x') with (I - tau v v^T) (alpha, x) = (beta, 0):
// tau = 0 (the identity, x left as it is, beta = alpha) when x is zero;
// otherwise beta = -sign(alpha) |(alpha, x)|_2, tau = (beta - alpha) / beta
// in [1, 2], and x is overwritten by x' = x / (alpha - beta).
//
// Nothing overflows or underflows on the way for finite entries whose norm
// is finite: the norm is taken of the entries scaled by a power of two that
// brings the largest near 1, and entries below 2^-900 are first scaled up
// (exactly, by 2^1000) so that alpha - beta keeps its precision.
// Every sum runs in ascending index: the bits are fixed.
#ifndef KORVANE_ORTHOGONAL_HOUSEHOLDER_H
#define KORVANE_ORTHOGONAL_HOUSEHOLDER_H

#include <cmath>
#include <cstddef>

namespace korvane::orthogonal {

// |x|_2 of the m entries, max their largest magnitude (positive), without
// overflow or underflow of the squares.
inline double scaled_norm(int m, const double* x, std::ptrdiff_t inc, double max)
{
    int e = 0;
    std::frexp(max, &e);
    const double down = std::ldexp(1.0, -e);
    double sum = 0.0;
    for (int i = 0; i < m; ++i) {
        const double s = x[i * inc] * down;
        sum = sum + s * s;
    }
    return std::ldexp(std::sqrt(sum), e);
}

inline void make_reflector(double& alpha, int m, double* x, std::ptrdiff_t inc, double& tau)
{
    double largest = 0.0;
    for (int i = 0; i < m; ++i)
        largest = std::fmax(largest, std::fabs(x[i * inc]));
    if (largest == 0.0) {
        tau = 0.0;
        return;
    }
    largest = std::fmax(largest, std::fabs(alpha));
    // Tiny entries are brought up to the normal range, exactly; beta goes
    // back down at the end.
    const int up = largest < 0x1p-900 ? 1000 : 0;
    if (up != 0) {
        const double factor = 0x1p1000;
        for (int i = 0; i < m; ++i)
            x[i * inc] = x[i * inc] * factor;
        alpha = alpha * factor;
        largest = largest * factor;
    }
    const double xnorm = scaled_norm(m, x, inc, largest);
    const double pair[2] = {alpha, xnorm};
    const double length = scaled_norm(2, pair, 1, std::fmax(std::fabs(alpha), xnorm));
    const double beta = alpha >= 0.0 ? -length : length;
    tau = (beta - alpha) / beta;
    const double divisor = alpha - beta;
    for (int i = 0; i < m; ++i)
        x[i * inc] = x[i * inc] / divisor;
    alpha = up == 0 ? beta : std::ldexp(beta, -up);
}

} // namespace korvane::orthogonal

#endif
