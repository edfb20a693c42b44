// What the Schur form decides of one or two rows: whether a subdiagonal
// element is negligible, and the standard form of a 2 x 2 diagonal block
// (contracts in real_schur.h).
//
// A subdiagonal element h(k,k-1) is negligible when it is below the unit
// roundoff of its diagonal neighbours and, more finely, when setting it to
// zero perturbs the eigenvalues of the 2 x 2 block at k-1, k by no more than
// the roundoff of the block itself (the test of Ahues and Tisseur): the
// product of the two off-diagonal elements, weighed against the diagonal
// entries' difference.
//
// The standard form of [a b; c d]: upper triangular when its eigenvalues are
// real, else equal diagonal entries with b c < 0. A rotation G makes it,
// G^T M G. Writing M = (a+d)/2 I + [p q; q -p] + [0 r; -r 0] with p = (a-d)/2,
// q = (b+c)/2, r = (b-c)/2, a rotation by t turns (p, q) by -2t and leaves r
// alone, so the rotation that turns (p, q) onto (0, sign(q) |(p, q)|) gives
// equal diagonal entries, and then b c = p^2 + b c of the original: the sign
// of the discriminant. A clearly real pair is split at once instead, by the
// rotation whose first column is the eigenvector (z, c), z = p + sign(p)
// sqrt(p^2 + b c), for the eigenvalue d + z.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernels/reflector.h"
#include "real_schur.h"

namespace korvane {

namespace {

constexpr double ulp = DBL_EPSILON;

double sign_of(double x)
{
    return x >= 0.0 ? 1.0 : -1.0;
}

// sqrt(x^2 + y^2) without overflow, from correctly rounded operations alone
// (the library's hypot is not rounded alike everywhere).
double length(double x, double y)
{
    const double large = std::max(std::fabs(x), std::fabs(y));
    if (large == 0.0)
        return 0.0;
    const double xs = x / large, ys = y / large;
    return large * std::sqrt(xs * xs + ys * ys);
}

} // namespace

void standard_form(double& a, double& b, double& c, double& d, double& cs, double& sn)
{
    cs = 1.0;
    sn = 0.0;
    if (c == 0.0)
        return;
    if (b == 0.0) {
        // A quarter turn exchanges the diagonal entries.
        cs = 0.0;
        sn = 1.0;
        std::swap(a, d);
        b = -c;
        c = 0.0;
        return;
    }
    if (a == d && sign_of(b) != sign_of(c))
        return;

    const double p = 0.5 * (a - d);
    const double bc_max = std::max(std::fabs(b), std::fabs(c));
    const double bc_min = std::min(std::fabs(b), std::fabs(c)) * sign_of(b) * sign_of(c);
    const double scale = std::max(std::fabs(p), bc_max);
    // (p^2 + b c) / scale, free of overflow.
    const double discriminant = (p / scale) * p + (bc_max / scale) * bc_min;
    if (discriminant >= 4.0 * ulp) {
        const double z = p + sign_of(p) * std::sqrt(scale) * std::sqrt(discriminant);
        const double tau = length(c, z);
        cs = z / tau;
        sn = c / tau;
        a = d + z;
        d = d - (bc_max / z) * bc_min;
        b = b - c;
        c = 0.0;
        return;
    }

    // Equal diagonal entries first.
    const double sigma = b + c;
    const double tau = length(sigma, a - d);
    cs = std::sqrt(0.5 * (1.0 + std::fabs(sigma) / tau));
    sn = -(p / (tau * cs)) * sign_of(sigma);
    const double ma = a * cs + b * sn, mb = -a * sn + b * cs;
    const double mc = c * cs + d * sn, md = -c * sn + d * cs;
    const double na = cs * ma + sn * mc, nb = cs * mb + sn * md;
    const double nc = -sn * ma + cs * mc, nd = -sn * mb + cs * md;
    const double mean = 0.5 * (na + nd);
    a = mean;
    d = mean;
    b = nb;
    c = nc;
    if (c == 0.0)
        return;
    double cs1 = 0.0, sn1 = 1.0;
    if (b == 0.0) {
        b = -c;
        c = 0.0;
    } else if (sign_of(b) == sign_of(c)) {
        // Real after all: split at the eigenvector (sqrt|b|, sqrt|c|).
        const double sab = std::sqrt(std::fabs(b));
        const double sac = std::sqrt(std::fabs(c));
        const double root = sign_of(c) * sab * sac;
        const double length = 1.0 / std::sqrt(std::fabs(b + c));
        a = mean + root;
        d = mean - root;
        b = b - c;
        c = 0.0;
        cs1 = sab * length;
        sn1 = sac * length;
    } else {
        return;
    }
    const double turned = cs * cs1 - sn * sn1;
    sn = cs * sn1 + sn * cs1;
    cs = turned;
}

bool negligible_subdiagonal(const SchurView& v, int k)
{
    const double below = std::fabs(v.h(k, k - 1));
    if (below == 0.0)
        return true;
    const double small = DBL_MIN * (v.n / ulp);
    double diagonal = std::fabs(v.h(k - 1, k - 1)) + std::fabs(v.h(k, k));
    if (diagonal == 0.0) {
        if (k >= 2)
            diagonal = diagonal + std::fabs(v.h(k - 1, k - 2));
        if (k + 1 < v.n)
            diagonal = diagonal + std::fabs(v.h(k + 1, k));
    }
    if (below > ulp * diagonal)
        return below <= small;
    const double above = std::fabs(v.h(k - 1, k));
    const double ab = std::max(below, above), ba = std::min(below, above);
    const double difference = std::fabs(v.h(k - 1, k - 1) - v.h(k, k));
    const double aa = std::max(std::fabs(v.h(k, k)), difference);
    const double bb = std::min(std::fabs(v.h(k, k)), difference);
    const double s = aa + ab;
    return ba * (ab / s) <= std::max(small, ulp * (bb * (aa / s)));
}

void block_eigenvalues(const SchurView& v, int first, int last, double* wr, double* wi)
{
    for (int j = first; j <= last;) {
        if (j < last && v.h(j + 1, j) != 0.0) {
            const double b = std::sqrt(std::fabs(v.h(j, j + 1))) * std::sqrt(std::fabs(v.h(j + 1, j)));
            wr[j] = v.h(j, j);
            wr[j + 1] = v.h(j + 1, j + 1);
            wi[j] = b;
            wi[j + 1] = -b;
            j += 2;
        } else {
            wr[j] = v.h(j, j);
            wi[j] = 0.0;
            j += 1;
        }
    }
}

void standardize_block(const SchurView& v, int j, int lo, int hi)
{
    double a = v.h(j, j), b = v.h(j, j + 1), c = v.h(j + 1, j), d = v.h(j + 1, j + 1);
    double cs = 1.0, sn = 0.0;
    standard_form(a, b, c, d, cs, sn);
    v.h(j, j) = a;
    v.h(j, j + 1) = b;
    v.h(j + 1, j) = c;
    v.h(j + 1, j + 1) = d;
    if (cs == 1.0 && sn == 0.0)
        return;
    kernels::rotate_rows(cs, sn, v.H, v.ldh, j, j + 2, v.right(hi));
    kernels::rotate_columns(cs, sn, v.H, v.ldh, j, v.top(lo), j - 1);
    if (v.Z != nullptr)
        kernels::rotate_columns(cs, sn, v.Z, v.ldz, j, 0, v.zrows - 1);
}

} // namespace korvane
