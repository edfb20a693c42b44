// The measures of the accuracy table: the two test ratios of the serious
// eigenvalue test suites, eigenvalue condition numbers, and the comparison of
// two eigenvalue multisets within per-eigenvalue tolerances.
//
//   residual ratio       |A V - V W|_1 / (|A|_1 |V|_1 n ulp)
//   normalisation ratio  max_j | ||v_j||_2 - 1 | / (n ulp)
//
// with a complex pair's vectors taken as complex vectors and |.|_1 the
// 1-norm of complex matrices. Both are measured on the unscaled matrix
// 2^-scale_exp A, so that nothing overflows in the measuring; the ratios do
// not change under that exact scaling.
#ifndef KORVANE_ACCURACY_MEASURES_H
#define KORVANE_ACCURACY_MEASURES_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

#include "accuracy_cases.h"
#include "korvane.hpp"
#include "korvane_solver.h"
#include "test_matrix.h"

namespace accuracy {

constexpr double inf = std::numeric_limits<double>::infinity();

// What a solver gives: eigenvalues wr + i wi, and eigenvectors by columns of
// v, a complex pair at j, j+1 (wi[j] > 0) as the real part in column j and
// the imaginary part in column j+1 (LAPACK's dgeev stores them alike).
struct Solution {
    int ierr = -1;  // -1: normal end
    std::vector<double> wr, wi;
    TestMatrix v;
};

// The whole solve of Korvane with eigenvectors, wr and wi starting as NaN as
// the program has them.
inline Solution korvane_solve(const TestMatrix& a,
                              korvane::Balancing balancing = korvane::Balancing::classic)
{
    const int n = a.n();
    TestMatrix work = a;
    Solution s;
    s.v = TestMatrix(n);
    s.wr.assign(n, std::numeric_limits<double>::quiet_NaN());
    s.wi = s.wr;
    std::vector<double> scale(n);
    std::vector<int> pivots(n);
    korvane::solve_eigen(n, work.ptr(), s.v.ptr(), scale.data(), pivots.data(), s.wr.data(),
                         s.wi.data(), true, &s.ierr, korvane::SolveSettings{balancing, 1});
    return s;
}

// The eigenvalues, unscaled by 2^-e.
inline std::vector<cplx> eigenvalues(const Solution& s, int e)
{
    std::vector<cplx> w;
    for (size_t j = 0; j < s.wr.size(); ++j)
        w.push_back({std::ldexp(s.wr[j], -e), std::ldexp(s.wi[j], -e)});
    return w;
}

// Eigenvector j as a complex vector: column j for a real eigenvalue, columns
// j + i (j+1) for the first member of a pair, (j-1) - i j for the second.
// Empty when the storage breaks the pairing rule.
inline std::vector<cplx> eigenvector(const Solution& s, int j)
{
    const int n = s.v.n();
    std::vector<cplx> x(n);
    const double w = s.wi[j];
    if (w == 0.0) {
        for (int i = 0; i < n; ++i)
            x[i] = s.v[i][j];
    } else if (w > 0.0) {
        if (j + 1 >= n || !(s.wi[j + 1] == -w))
            return {};
        for (int i = 0; i < n; ++i)
            x[i] = {s.v[i][j], s.v[i][j + 1]};
    } else {
        if (j == 0 || !(s.wi[j - 1] == -w))
            return {};
        for (int i = 0; i < n; ++i)
            x[i] = {s.v[i][j - 1], -s.v[i][j]};
    }
    return x;
}

inline double abs1(const std::vector<cplx>& x)
{
    double s = 0.0;
    for (const cplx& c : x)
        s += std::abs(c);
    return s;
}

inline double norm2(const std::vector<cplx>& x)
{
    double s = 0.0;
    for (const cplx& c : x)
        s += std::norm(c);
    return std::sqrt(s);
}

inline TestMatrix unscaled(const TestMatrix& a, int e) { return times_power_of_two(a, -e); }

struct Ratios {
    double residual = inf;
    double normalisation = inf;
};

// Both test ratios of a solution of 2^e M (a holds 2^e M); infinite when a
// vector is missing, broken or not finite.
inline Ratios test_ratios(const TestMatrix& a, int e, const Solution& s)
{
    const int n = a.n();
    Ratios r;
    if (s.ierr != -1)
        return r;
    const TestMatrix m = unscaled(a, e);
    const std::vector<cplx> w = eigenvalues(s, e);
    double res = 0.0, vnorm = 0.0, normal = 0.0;
    for (int j = 0; j < n; ++j) {
        const std::vector<cplx> x = eigenvector(s, j);
        if (x.empty())
            return r;
        double rj = 0.0;
        for (int i = 0; i < n; ++i) {
            cplx ax = 0.0;
            for (int k = 0; k < n; ++k)
                ax += m[i][k] * x[k];
            rj += std::abs(ax - w[j] * x[i]);
        }
        const double xj = abs1(x);
        if (!std::isfinite(rj) || !std::isfinite(xj))
            return r;
        res = std::max(res, rj);
        vnorm = std::max(vnorm, xj);
        normal = std::max(normal, std::fabs(norm2(x) - 1.0));
    }
    const double anorm = std::max(m.norm1(), DBL_MIN);
    const double denom = anorm * std::max(vnorm, DBL_MIN) * n * ulp;
    r.residual = res == 0.0 ? 0.0 : res / denom;
    r.normalisation = normal / (n * ulp);
    return r;
}

// The left-vector residual ratio of each eigenvalue,
//   |y_j^H M - lambda_j y_j^H|_1 / (|M|_1 n ulp),
// on M = 2^-e a, for the left vectors held in left.v in the layout of the
// right ones (y_j^H a = lambda_j y_j^H, the solvers' vectors of unit
// length); infinite where a vector is missing or not finite.
inline std::vector<double> left_residual_ratios(const TestMatrix& a, int e, const Solution& left)
{
    const int n = a.n();
    std::vector<double> ratio(n, inf);
    if (left.ierr != -1)
        return ratio;
    const TestMatrix m = unscaled(a, e);
    const std::vector<cplx> w = eigenvalues(left, e);
    const double denom = std::max(m.norm1(), DBL_MIN) * n * ulp;
    for (int j = 0; j < n; ++j) {
        const std::vector<cplx> y = eigenvector(left, j);
        if (y.empty())
            continue;
        double r = 0.0;
        for (int k = 0; k < n; ++k) {
            cplx s = 0.0;
            for (int i = 0; i < n; ++i)
                s += std::conj(y[i]) * m[i][k];
            r += std::abs(s - w[j] * std::conj(y[k]));
        }
        if (std::isfinite(r))
            ratio[j] = r / denom;
    }
    return ratio;
}

// The left vectors of a solve through the library, as a Solution.
inline Solution left_solution(const korvane::Eigensystem& e)
{
    Solution s;
    s.ierr = e.ierr();
    s.wr = e.wr();
    s.wi = e.wi();
    s.v = TestMatrix(e.n());
    for (int i = 0; i < e.n(); ++i)
        for (int j = 0; j < e.n(); ++j)
            s.v[i][j] = e.left_vectors()[static_cast<size_t>(i) * e.n() + j];
    return s;
}

// ---------------------------------------------------------------- conditioning

// Solves X Y = I by Gaussian elimination with partial pivoting; false when a
// pivot is zero or the result is not finite.
inline bool complex_inverse(std::vector<std::vector<cplx>> x, std::vector<std::vector<cplx>>& y)
{
    const int n = static_cast<int>(x.size());
    y.assign(n, std::vector<cplx>(n, 0.0));
    for (int i = 0; i < n; ++i)
        y[i][i] = 1.0;
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(x[i][k]) > std::abs(x[p][k]))
                p = i;
        if (!(std::abs(x[p][k]) > 0.0))
            return false;
        std::swap(x[p], x[k]);
        std::swap(y[p], y[k]);
        const cplx piv = x[k][k];
        for (int i = k + 1; i < n; ++i) {
            const cplx f = x[i][k] / piv;
            if (f == 0.0)
                continue;
            for (int j = k; j < n; ++j)
                x[i][j] -= f * x[k][j];
            for (int j = 0; j < n; ++j)
                y[i][j] -= f * y[k][j];
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        for (int j = 0; j < n; ++j) {
            cplx s = y[k][j];
            for (int i = k + 1; i < n; ++i)
                s -= x[k][i] * y[i][j];
            y[k][j] = s / x[k][k];
            if (!std::isfinite(y[k][j].real()) || !std::isfinite(y[k][j].imag()))
                return false;
        }
    }
    return true;
}

// Condition numbers of the eigenvalues from the right eigenvectors alone:
// with X the matrix of unit eigenvectors of D^-1 M D (D from d, or I), the
// rows of X^-1 are the left eigenvectors y_j with y_j^H x_j = 1, and the
// condition number of eigenvalue j is ||y_j||_2. Infinite when X is
// numerically singular (a defective eigenvalue).
inline std::vector<double> condition_numbers(const Solution& s, const std::vector<double>& d)
{
    const int n = s.v.n();
    std::vector<std::vector<cplx>> x(n, std::vector<cplx>(n));
    for (int j = 0; j < n; ++j) {
        std::vector<cplx> v = eigenvector(s, j);
        if (v.empty())
            return std::vector<double>(n, inf);
        if (!d.empty())
            for (int i = 0; i < n; ++i)
                v[i] /= d[i];
        const double l = norm2(v);
        for (int i = 0; i < n; ++i)
            x[i][j] = v[i] / l;
    }
    std::vector<std::vector<cplx>> y;
    if (!complex_inverse(x, y))
        return std::vector<double>(n, inf);
    std::vector<double> k(n);
    for (int j = 0; j < n; ++j)
        k[j] = norm2(y[j]);
    return k;
}

// ---------------------------------------------------------------- matching

// The smallest c for which a one-to-one pairing of a with b exists in which
// every pair i, j has |a_i - b_j| <= c tol(i, j): the bottleneck of the
// matching, found by bisection over the candidate values with Kuhn's
// augmenting paths. Infinite when the sizes differ or a value is not finite.
// partner, when given, receives for each a_i the index j of its b_j in a
// pairing at that bottleneck (empty when there is none).
inline double matching_ratio(const std::vector<cplx>& a, const std::vector<cplx>& b,
                             const std::function<double(int, int)>& tol,
                             std::vector<int>* partner = nullptr)
{
    const int n = static_cast<int>(a.size());
    if (partner)
        partner->clear();
    if (static_cast<int>(b.size()) != n)
        return inf;
    if (n == 0)
        return 0.0;
    std::vector<double> r(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double dist = std::abs(a[i] - b[j]);
            const double t = tol(i, j);
            double q = dist == 0.0 ? 0.0 : dist / t;
            if (std::isnan(q))
                q = inf;
            r[static_cast<size_t>(i) * n + j] = q;
        }
    std::vector<int> owner;
    auto perfect = [&](double c) {
        owner.assign(n, -1);
        std::vector<char> seen;
        std::function<bool(int)> augment = [&](int i) {
            for (int j = 0; j < n; ++j) {
                if (seen[j] || !(r[static_cast<size_t>(i) * n + j] <= c))
                    continue;
                seen[j] = 1;
                if (owner[j] < 0 || augment(owner[j])) {
                    owner[j] = i;
                    return true;
                }
            }
            return false;
        };
        for (int i = 0; i < n; ++i) {
            seen.assign(n, 0);
            if (!augment(i))
                return false;
        }
        return true;
    };
    std::vector<double> cand(r);
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    // Every a_i needs some partner: the bottleneck is at least the largest of
    // the row minima.
    double lower = 0.0;
    for (int i = 0; i < n; ++i) {
        double m = inf;
        for (int j = 0; j < n; ++j)
            m = std::min(m, r[static_cast<size_t>(i) * n + j]);
        lower = std::max(lower, m);
    }
    size_t lo = std::lower_bound(cand.begin(), cand.end(), lower) - cand.begin();
    size_t hi = cand.size() - 1;
    if (!perfect(cand[hi]))
        return inf;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (perfect(cand[mid]))
            hi = mid;
        else
            lo = mid + 1;
    }
    if (partner) {
        perfect(cand[lo]);
        partner->assign(n, -1);
        for (int j = 0; j < n; ++j)
            (*partner)[owner[j]] = j;
    }
    return cand[lo];
}

// The known spectrum of a case against the computed eigenvalues, in units of
// the tolerance that the conditioning allows. Pairing known eigenvalue i with
// computed eigenvalue j is allowed within
//   tol(i, j) = kappa_j delta,  delta = n ulp |M|_1 + form_error (+ underflow),
// with kappa_j the condition number of computed eigenvalue j (from the
// eigenvectors, measured on M = D^-1 m D): the first-order bound. Where that
// bound reaches half the distance from lambda_i to the nearest other known
// eigenvalue (repeated and clustered eigenvalues), first-order theory no
// longer holds, and unless the matrix is semisimple the tolerance is widened
// to the Hoelder bound of a cluster of m_i eigenvalues,
//   H_i = |M|_1 (delta / |M|_1)^(1/m_i),
// m_i the number of known eigenvalues within 2 H_i of lambda_i (a fixed
// point, found from m_i = 1 upwards). A ratio below 20 passes, as the test
// ratios do.
inline double eigenvalue_ratio(const Built& b, const Solution& s)
{
    const int n = b.a.n();
    TestMatrix m = unscaled(b.a, b.scale_exp);
    if (!b.d.empty())
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                m[i][j] = m[i][j] / b.d[i] * b.d[j];
    const double mnorm = m.norm1();
    double delta = n * ulp * mnorm + b.form_error;
    if (b.scale_exp < 0)  // entries and arithmetic in the subnormal range
        delta += n * n * std::ldexp(DBL_TRUE_MIN, -b.scale_exp);
    const std::vector<double> kappa = condition_numbers(s, b.d);
    const std::vector<cplx>& l = b.spectrum;
    std::vector<double> gap(n, inf), holder(n, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k)
            if (k != i)
                gap[i] = std::min(gap[i], std::abs(l[k] - l[i]));
        if (b.semisimple || mnorm == 0.0)
            continue;
        int mult = 1;
        double r = delta;
        for (;;) {
            r = mnorm * std::pow(delta / mnorm, 1.0 / mult);
            int count = 0;
            for (int k = 0; k < n; ++k)
                count += std::abs(l[k] - l[i]) <= 2.0 * r;
            if (count <= mult)
                break;
            mult = count;
        }
        holder[i] = r;
    }
    const std::vector<cplx> w = eigenvalues(s, b.scale_exp);
    return matching_ratio(l, w, [&](int i, int j) {
        const double first = kappa[j] * delta;
        return first >= 0.5 * gap[i] ? std::max(first, holder[i]) : first;
    });
}

}  // namespace accuracy

#endif
