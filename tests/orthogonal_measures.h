// How well a Hessenberg form and its Q hold, for the tests and the
// benchmark: the two ratios of the orthogonal reduction's accuracy,
// |A - Q H Q^T|_F / (|A|_F n eps) and |Q^T Q - I|_F / (n eps), eps = 2^-52,
// from row-major arrays, the products in double (the fixed-order product),
// as the test suites of LAPACK-class software take them.
#ifndef KORVANE_ORTHOGONAL_MEASURES_H
#define KORVANE_ORTHOGONAL_MEASURES_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "kernels/gemm.h"

struct HessenbergRatios {
    double residual;
    double orthogonality;
};

// |M|_F, by a sum of squares scaled by the largest magnitude.
inline double frobenius(const std::vector<double>& M)
{
    double largest = 0.0;
    for (double x : M)
        largest = std::fmax(largest, std::fabs(x));
    if (largest == 0.0)
        return 0.0;
    double sum = 0.0;
    for (double x : M)
        sum += (x / largest) * (x / largest);
    return std::sqrt(sum) * largest;
}

// H is read as upper Hessenberg: what lies below its subdiagonal is not read.
inline HessenbergRatios hessenberg_ratios(int n, const double* A, const double* H, const double* Q,
                                          korvane::WorkerPool* pool = nullptr)
{
    using korvane::kernels::gemm;
    using korvane::kernels::Op;
    const std::size_t m = static_cast<std::size_t>(n);
    std::vector<double> Hh(H, H + m * m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j + 1 < i; ++j)
            Hh[i * m + j] = 0.0;
    std::vector<double> QH(m * m, 0.0), R(A, A + m * m), E(m * m, 0.0);
    gemm(Op::none, Op::none, n, n, n, false, Q, n, Hh.data(), n, QH.data(), n, pool);
    gemm(Op::none, Op::transpose, n, n, n, true, QH.data(), n, Q, n, R.data(), n, pool);
    for (std::size_t i = 0; i < m; ++i)
        E[i * m + i] = -1.0;
    gemm(Op::transpose, Op::none, n, n, n, false, Q, n, Q, n, E.data(), n, pool);
    const double unit = n * 0x1p-52;
    const double norm = frobenius(std::vector<double>(A, A + m * m));
    return {norm > 0.0 ? frobenius(R) / norm / unit : frobenius(R), frobenius(E) / unit};
}

#endif
