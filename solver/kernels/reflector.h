// Householder reflections of the orthogonal engine: P = I - tau v v^T with
// v[0] = 1, made from a vector and applied to rows or columns of a row-major
// matrix with a row stride.
//
// make_reflector takes x (len entries, stride apart) to P x = beta e1 and
// leaves beta in x[0] and v[1..len-1] in x[1..]; tau = 0 (P = I) when x[1..]
// is zero already. The norm is formed on x scaled by its largest magnitude,
// so that no square overflows or underflows.
//
// The bits: reflect_rows and reflect_columns update each element with the
// same operations whatever range of the other index they are given, so a
// range cut into pieces, on any threads, gives the bits of the whole.
#ifndef KORVANE_KERNELS_REFLECTOR_H
#define KORVANE_KERNELS_REFLECTOR_H

#include <cmath>
#include <cstddef>

namespace korvane::kernels {

inline double make_reflector(int len, double* x, std::ptrdiff_t stride, double* beta)
{
    double largest = 0.0;
    for (int i = 1; i < len; ++i)
        largest = std::fmax(largest, std::fabs(x[i * stride]));
    const double alpha = x[0];
    if (largest == 0.0) {
        *beta = alpha;
        return 0.0;
    }
    largest = std::fmax(largest, std::fabs(alpha));
    // Ascending i: the order of the sum that fixes the bits.
    double sum = 0.0;
    for (int i = 0; i < len; ++i) {
        const double scaled = x[i * stride] / largest;
        sum = sum + scaled * scaled;
    }
    double norm = largest * std::sqrt(sum);
    if (alpha >= 0.0)
        norm = -norm;
    const double tau = (norm - alpha) / norm;
    const double divisor = alpha - norm;
    for (int i = 1; i < len; ++i)
        x[i * stride] = x[i * stride] / divisor;
    x[0] = norm;
    *beta = norm;
    return tau;
}

// P from the left on rows r..r+len-1, columns c0..c1 of M (row stride ld):
// each column takes s = m0 + v1 m1 + ..., then m_i - (tau s) v_i.
inline void reflect_rows(int len, const double* v, double tau, double* M, std::ptrdiff_t ld, int r, int c0,
                         int c1)
{
    if (tau == 0.0)
        return;
    double* row0 = M + r * ld;
    if (len == 3) {
        double* row1 = row0 + ld;
        double* row2 = row1 + ld;
        const double v1 = v[1], v2 = v[2];
        for (int j = c0; j <= c1; ++j) {
            const double s = tau * (row0[j] + v1 * row1[j] + v2 * row2[j]);
            row0[j] = row0[j] - s;
            row1[j] = row1[j] - s * v1;
            row2[j] = row2[j] - s * v2;
        }
        return;
    }
    for (int j = c0; j <= c1; ++j) {
        // Ascending i: the order of the sum that fixes the bits.
        double s = row0[j];
        for (int i = 1; i < len; ++i)
            s = s + v[i] * row0[i * ld + j];
        s = tau * s;
        row0[j] = row0[j] - s;
        for (int i = 1; i < len; ++i)
            row0[i * ld + j] = row0[i * ld + j] - s * v[i];
    }
}

// P from the right on columns c..c+len-1, rows r0..r1 of M: each row takes
// s = m0 + v1 m1 + ..., then m_i - (tau s) v_i, as reflect_rows does.
inline void reflect_columns(int len, const double* v, double tau, double* M, std::ptrdiff_t ld, int c, int r0,
                            int r1)
{
    if (tau == 0.0)
        return;
    for (int i = r0; i <= r1; ++i) {
        double* m = M + i * ld + c;
        if (len == 3) {
            const double s = tau * (m[0] + v[1] * m[1] + v[2] * m[2]);
            m[0] = m[0] - s;
            m[1] = m[1] - s * v[1];
            m[2] = m[2] - s * v[2];
            continue;
        }
        double s = m[0];
        for (int k = 1; k < len; ++k)
            s = s + v[k] * m[k];
        s = tau * s;
        m[0] = m[0] - s;
        for (int k = 1; k < len; ++k)
            m[k] = m[k] - s * v[k];
    }
}

// A plane rotation [c s; -s c] from the left on rows r, r+1 (columns c0..c1)
// and its transpose from the right on columns j, j+1 (rows r0..r1).
// The second entry is cs b + (-sn) a, which is cs b - sn a to the bit: as a
// difference beside a sum, the pair is a pattern that some compilers fuse
// into one multiply-add-subtract instruction even with contraction off.
inline void rotate_rows(double cs, double sn, double* M, std::ptrdiff_t ld, int r, int c0, int c1)
{
    const double minus_sn = -sn;
    double* x = M + r * ld;
    double* y = x + ld;
    for (int j = c0; j <= c1; ++j) {
        const double a = x[j], b = y[j];
        x[j] = cs * a + sn * b;
        y[j] = cs * b + minus_sn * a;
    }
}

inline void rotate_columns(double cs, double sn, double* M, std::ptrdiff_t ld, int c, int r0, int r1)
{
    const double minus_sn = -sn;
    for (int i = r0; i <= r1; ++i) {
        double* m = M + i * ld + c;
        const double a = m[0], b = m[1];
        m[0] = cs * a + sn * b;
        m[1] = cs * b + minus_sn * a;
    }
}

} // namespace korvane::kernels

#endif
