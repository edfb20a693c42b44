// Condition numbers, error bounds and left eigenvectors; the careful balancing
// and no balancing at all.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "accuracy_cases.h"
#include "accuracy_measures.h"
#include "korvane.hpp"
#include "reference/reference.h"
#include "test_matrix.h"

using korvane::Balancing;
using cplx = std::complex<double>;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const Balancing all_balancings[] = {Balancing::classic, Balancing::careful, Balancing::none};

korvane::Eigensystem solve_with(const TestMatrix& a, Balancing b, bool vectors, bool condition)
{
    korvane::Options o;
    o.want_vectors = vectors;
    o.want_condition = condition;
    o.balancing = b;
    return korvane::solve(a.n(), a.entries(), o);
}

// Left eigenvector j of e as a complex vector (the layout of vectors()).
std::vector<cplx> left(const korvane::Eigensystem& e, int j)
{
    const int n = e.n();
    const auto y = [&](int i, int c) { return e.left_vectors()[static_cast<size_t>(i) * n + c]; };
    std::vector<cplx> v(n);
    for (int i = 0; i < n; ++i) {
        if (e.wi()[j] == 0.0)
            v[i] = y(i, j);
        else if (e.wi()[j] > 0.0)
            v[i] = {y(i, j), y(i, j + 1)};
        else
            v[i] = {y(i, j - 1), -y(i, j)};
    }
    return v;
}

// |y^H A - lambda y^H| / |A|_F for left eigenvector j, and | |y| - 1 |.
void check_left_vector(const TestMatrix& a, const korvane::Eigensystem& e, int j)
{
    const int n = a.n();
    const std::vector<cplx> y = left(e, j);
    const cplx lambda(e.wr()[j], e.wi()[j]);
    double r = 0.0, len = 0.0;
    for (int k = 0; k < n; ++k) {
        cplx s = 0.0;
        for (int i = 0; i < n; ++i)
            s += std::conj(y[i]) * a[i][k];
        r += std::norm(s - lambda * std::conj(y[k]));
        len += std::norm(y[k]);
    }
    EXPECT_LE(std::sqrt(r), 1e-13 * std::fmax(a.norm_frobenius(), 1.0)) << "eigenvalue " << j;
    EXPECT_NEAR(std::sqrt(len), 1.0, 1e-14) << "eigenvalue " << j;
}

// ---------------------------------------------------------------- kappa

struct KappaCase {
    const char* why;
    TestMatrix a;
    // kappa of each eigenvalue, in the order of the real parts (then of the
    // imaginary parts); inf for a defective one.
    std::vector<double> kappa;
};

void PrintTo(const KappaCase& c, std::ostream* os) { *os << c.why; }

class Kappa : public ::testing::TestWithParam<KappaCase> {};

// Every balancing gives the condition numbers of the matrix as given, so the
// three must agree with the closed form and with each other.
TEST_P(Kappa, MatchesTheClosedFormUnderEveryBalancing)
{
    const KappaCase& c = GetParam();
    const int n = c.a.n();
    for (Balancing b : all_balancings) {
        SCOPED_TRACE(static_cast<int>(b));
        const korvane::Eigensystem e = solve_with(c.a, b, false, true);
        ASSERT_TRUE(e.converged());
        ASSERT_TRUE(e.has_condition());
        EXPECT_FALSE(e.has_vectors()) << "right vectors only with want_vectors";
        ASSERT_EQ(e.left_vectors().size(), static_cast<size_t>(n) * n);
        std::vector<int> order(n);
        for (int j = 0; j < n; ++j)
            order[j] = j;
        std::sort(order.begin(), order.end(), [&](int p, int q) {
            return e.wr()[p] != e.wr()[q] ? e.wr()[p] < e.wr()[q] : e.wi()[p] < e.wi()[q];
        });
        const double anorm = c.a.norm_frobenius();
        for (int k = 0; k < n; ++k) {
            const int j = order[k];
            const double kappa = e.condition()[j];
            if (std::isinf(c.kappa[k])) {
                EXPECT_EQ(kappa, inf) << "eigenvalue " << j;
                EXPECT_EQ(e.error_bound()[j], inf);
                continue;
            }
            EXPECT_NEAR(kappa, c.kappa[k], 1e-12 * c.kappa[k]) << "eigenvalue " << j;
            EXPECT_NEAR(e.error_bound()[j], DBL_EPSILON * anorm * kappa,
                        1e-14 * DBL_EPSILON * anorm * kappa);
            check_left_vector(c.a, e, j);
        }
    }
}

double upper2(double a, double b, double c) { return std::sqrt(1.0 + (b / (a - c)) * (b / (a - c))); }

// [[a, b], [-c, a]], b c > 0: eigenvectors (sqrt b, +-i sqrt c), left ones
// (sqrt c, +-i sqrt b), so kappa = (b + c) / (2 sqrt(b c)).
double pair2(double b, double c) { return (b + c) / (2.0 * std::sqrt(b * c)); }

// P J P^T for the Jordan block J of -1 and order 4 and a permutation P.
TestMatrix permuted_jordan()
{
    const int p[] = {2, 0, 3, 1};
    TestMatrix a(4);
    for (int i = 0; i < 4; ++i) {
        a[p[i]][p[i]] = -1.0;
        if (i + 1 < 4)
            a[p[i]][p[i + 1]] = 1.0;
    }
    return a;
}

TestMatrix conjugated_normal()
{
    // Q D Q^T for an orthogonal Q and a block diagonal D with distinct real
    // eigenvalues and a rotation-like pair: a normal matrix.
    TestMatrix d = {{1, 2, 0, 0, 0}, {-2, 1, 0, 0, 0}, {0, 0, 3, 0, 0}, {0, 0, 0, -4, 0},
                    {0, 0, 0, 0, 0.5}};
    TestRandom rnd(7);
    const TestMatrix q = accuracy::random_orthogonal(5, rnd);
    return q * d * accuracy::transpose(q);
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, Kappa,
    ::testing::Values(
        KappaCase{"upper triangular [[1, 1], [0, 2]]: sqrt(1 + 1)", {{1, 1}, {0, 2}},
                  {upper2(1, 1, 2), upper2(1, 1, 2)}},
        KappaCase{"upper triangular [[1, 100], [0, 2]]: nearly parallel eigenvectors",
                  {{1, 100}, {0, 2}}, {upper2(1, 100, 2), upper2(1, 100, 2)}},
        KappaCase{"upper triangular [[3, -0.5], [0, -1]]", {{3, -0.5}, {0, -1}},
                  {upper2(3, -0.5, -1), upper2(3, -0.5, -1)}},
        KappaCase{"lower triangular [[2, 0], [7, 5]]: the transpose has the same kappa",
                  {{2, 0}, {7, 5}}, {upper2(2, 7, 5), upper2(2, 7, 5)}},
        KappaCase{"the pair of [[1, 4], [-1, 1]]: 5/4, though balancing makes it normal",
                  {{1, 4}, {-1, 1}}, {pair2(4, 1), pair2(4, 1)}},
        KappaCase{"the pair of [[0, 9], [-1, 0]]: 5/3", {{0, 9}, {-1, 0}},
                  {pair2(9, 1), pair2(9, 1)}},
        KappaCase{"symmetric: kappa 1", {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}}, {1, 1, 1}},
        KappaCase{"skew-symmetric: two pairs, kappa 1",
                  {{0, 1, 2, 0}, {-1, 0, 0, 3}, {-2, 0, 0, 1}, {0, -3, -1, 0}},
                  {1, 1, 1, 1}},
        KappaCase{"normal, conjugated by a dense orthogonal matrix: kappa 1", conjugated_normal(),
                  {1, 1, 1, 1, 1}},
        KappaCase{"the cyclic shift, normal with the 5th roots of unity: kappa 1",
                  {{0, 0, 0, 0, 1}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0},
                   {0, 0, 0, 1, 0}},
                  {1, 1, 1, 1, 1}},
        KappaCase{"the identity: a multiple eigenvalue with orthogonal eigenvectors keeps 1",
                  TestMatrix::identity(4), {1, 1, 1, 1}},
        KappaCase{"a Jordan block: defective, parallel eigenvectors",
                  {{2, 1, 0}, {0, 2, 1}, {0, 0, 2}}, {inf, inf, inf}},
        KappaCase{"a Jordan block behind a permutation, which balancing undoes",
                  permuted_jordan(), {inf, inf, inf, inf}},
        KappaCase{"a defective double eigenvalue beside a simple one, whose left vector is "
                  "e3: kappa sqrt(29)/4",
                  {{1, 1, 1}, {0, 1, 1}, {0, 0, 3}}, {inf, inf, std::sqrt(29.0) / 4.0}},
        KappaCase{"S J S^-1 for a Jordan block J and S = [[1, 1], [1, 2]]: not triangular",
                  {{0, 1}, {-1, 2}}, {inf, inf}}));

// The bound scales with |A|_F of the matrix as given, which may lie anywhere
// in the range of a double; kappa does not change with the scale.
TEST(Kappa, BoundsScaleWithTheMatrix)
{
    const TestMatrix a = {{1, 100}, {0, 2}};
    const korvane::Eigensystem e = solve_with(a, Balancing::classic, false, true);
    // At 2^1017 the largest entry is above 2^1023, where the norm can no
    // longer be scaled by the power of two above it.
    for (int k : {-1000, -600, 600, 1000, 1017}) {
        const TestMatrix s = times_power_of_two(a, k);
        const korvane::Eigensystem f = solve_with(s, Balancing::classic, false, true);
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(f.condition()[j], e.condition()[j]) << "2^" << k;
            EXPECT_NEAR(f.error_bound()[j], std::ldexp(e.error_bound()[j], k),
                        1e-15 * std::ldexp(e.error_bound()[j], k))
                << "2^" << k;
        }
    }
}

// At the top of the range the bounds are those of the same matrix scaled
// down, scaled up again: the matrices of 1e308 are those of 1e300 times 1e8,
// to the rounding of the entries. A nearly defective pair's vectors, and so
// its kappa, are themselves known only to about eps over the pair's
// relative separation (2e-10 here), hence its wider tolerance.
TEST(Kappa, BoundsHoldUpToTheLargestDouble)
{
    const struct {
        const char* why;
        TestMatrix top;
        TestMatrix lower; // the same, divided by `factor`
        double factor;
        double tolerance; // relative
    } cases[] = {
        {"a rotation by entries of 9e307", {{0, 9e307}, {-9e307, 0}}, {{0, 9}, {-9, 0}}, 1e307, 1e-14},
        {"nearly defective at 1e308", {{1e308, 1e308}, {1e288, 1e308}}, {{1e300, 1e300}, {1e280, 1e300}}, 1e8,
         1e-5},
        {"the largest double", {{DBL_MAX, 0}, {0, 1}}, {{DBL_MAX / 0x1p600, 0}, {0, 0x1p-600}}, 0x1p600, 1e-14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const korvane::Eigensystem top = solve_with(c.top, Balancing::classic, false, true);
        const korvane::Eigensystem lower = solve_with(c.lower, Balancing::classic, false, true);
        ASSERT_TRUE(top.has_condition() && lower.has_condition());
        const auto expect_close = [&](double value, double expected, int j) {
            ASSERT_TRUE(std::isfinite(value)) << j;
            EXPECT_NEAR(value, expected, c.tolerance * expected) << j;
        };
        for (int j = 0; j < 2; ++j) {
            expect_close(top.condition()[j], lower.condition()[j], j);
            expect_close(top.error_bound()[j], lower.error_bound()[j] * c.factor, j);
        }
    }
}

TEST(Kappa, FrobeniusNormNeitherOverflowsNorVanishes)
{
    const struct {
        const char* why;
        TestMatrix a;
        double norm;
    } cases[] = {
        {"3-4-5", {{3, 0}, {0, 4}}, 5},
        {"squares beyond the range", {{3e300, 0}, {0, 4e300}}, 5e300},
        {"squares below the subnormals", {{3e-300, 0}, {0, -4e-300}}, 5e-300},
        {"zero", TestMatrix(3), 0},
        {"entries of 2^1023", {{0x1p1023, 0x1p1023}, {-0x1p1023, 0}}, std::sqrt(3.0) * 0x1p1023},
        {"the largest double", {{DBL_MAX, 0}, {0, 1}}, DBL_MAX},
        {"a norm beyond the largest double", {{DBL_MAX, 0}, {0, DBL_MAX}}, inf},
    };
    for (const auto& c : cases) {
        TestMatrix a = c.a;
        double norm = -1.0;
        korvane::frobenius_norm(a.n(), a.ptr(), &norm);
        if (c.norm == inf)
            EXPECT_EQ(norm, inf) << c.why;
        else
            EXPECT_NEAR(norm, c.norm, 1e-15 * c.norm) << c.why;
    }
}

// Where the eigenvector matrix V is well conditioned, the rows of V^-1 are
// good left vectors: the kappa from them (the test's own measure,
// tests/accuracy_measures.h) and the one from the vectors computed one by
// one agree to many digits.
TEST(Kappa, AgreesWithTheRowsOfTheInverseWhereTheVectorsAreWellConditioned)
{
    for (int n : {6, 20, 50}) {
        const TestMatrix a = random_matrix(n, 40 + n);
        const korvane::Eigensystem e = solve_with(a, Balancing::classic, false, true);
        const std::vector<double> inverse =
            accuracy::condition_numbers(accuracy::korvane_solve(a), {});
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(e.condition()[j], inverse[j], 1e-9 * inverse[j])
                << "n = " << n << ", eigenvalue " << j;
    }
}

TEST(Kappa, OnlyWhenAskedForAndAfterANormalEnd)
{
    const TestMatrix a = {{1, 2}, {3, 4}};
    const korvane::Eigensystem plain = solve_with(a, Balancing::classic, true, false);
    EXPECT_FALSE(plain.has_condition());
    EXPECT_TRUE(plain.error_bound().empty());
    EXPECT_TRUE(plain.left_vectors().empty());
    const korvane::Eigensystem both = solve_with(a, Balancing::classic, true, true);
    ASSERT_TRUE(both.has_condition());
    // Asking for condition numbers changes nothing of the rest.
    EXPECT_EQ(both.wr(), plain.wr());
    EXPECT_EQ(both.wi(), plain.wi());
    EXPECT_EQ(both.vectors(), plain.vectors());
}

// ------------------------------------------------- non-normal matrices

// Lesp, Kahan, Redheffer and Chow (tests/accuracy_cases.h): eigenvector
// matrices with condition numbers of 1e14 to 1e30, so that the rows of V^-1
// carry the error of the whole inversion, while many eigenvalues on their
// own are well conditioned and far from every other.
class NonNormal : public ::testing::TestWithParam<accuracy::Case> {
protected:
    // The matrix, and its solve with condition numbers under the default
    // balancing.
    void SetUp() override
    {
        b = accuracy::make_case(GetParam().family, GetParam().n, accuracy::Scaling::none);
        n = b.a.n();
        fnorm = b.a.norm_frobenius();
        e = solve_with(b.a, Balancing::classic, false, true);
        ASSERT_TRUE(e.converged());
    }
    accuracy::Built b;
    int n = 0;
    double fnorm = 0.0;
    korvane::Eigensystem e;
};

std::string case_name(const ::testing::TestParamInfo<accuracy::Case>& info)
{
    return info.param.name();
}

korvane::Eigensystem condition_of(const TestMatrix& a)
{
    return solve_with(a, Balancing::classic, false, true);
}

// The distance from eigenvalue j to the nearest other one.
double gap_of(const korvane::Eigensystem& e, int j)
{
    double gap = inf;
    for (int k = 0; k < e.n(); ++k)
        if (k != j)
            gap = std::min(gap, std::abs(cplx(e.wr()[k] - e.wr()[j], e.wi()[k] - e.wi()[j])));
    return gap;
}

// The condition number of the eigenvalue of a nearest to lambda, from right
// and left eigenvectors found by inverse iteration with the shift lambda,
// independently of the solver's vectors: x and y from three steps each of
// (A - lambda I) x' = x and (A - lambda I)^H y' = y, kappa = |x| |y| / |y^H x|.
// A zero pivot of A - lambda I (lambda exactly a diagonal entry of a
// triangular matrix) is replaced by eps |A|_F.
double inverse_iteration_kappa(const TestMatrix& a, cplx lambda)
{
    const int n = a.n();
    std::vector<std::vector<cplx>> lu(n, std::vector<cplx>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            lu[i][j] = a[i][j] - (i == j ? lambda : 0.0);
    const double tiny = DBL_EPSILON * std::max(a.norm_frobenius(), DBL_MIN);
    // Products written out: std::complex's NaN-safe product is far slower.
    const auto mul = [](cplx p, cplx q) {
        return cplx(p.real() * q.real() - p.imag() * q.imag(),
                    p.real() * q.imag() + p.imag() * q.real());
    };
    std::vector<int> piv(n);
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(lu[i][k]) > std::abs(lu[p][k]))
                p = i;
        piv[k] = p;
        std::swap(lu[k], lu[p]);
        if (lu[k][k] == 0.0)
            lu[k][k] = tiny;
        for (int i = k + 1; i < n; ++i) {
            const cplx l = lu[i][k] / lu[k][k];
            lu[i][k] = l;
            if (l != 0.0)
                for (int j = k + 1; j < n; ++j)
                    lu[i][j] -= mul(l, lu[k][j]);
        }
    }
    const auto unit = [](std::vector<cplx>& v) {
        const double l = accuracy::norm2(v);
        for (cplx& c : v)
            c /= l;
    };
    TestRandom rnd(99);
    std::vector<cplx> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = rnd.uniform();
        y[i] = rnd.uniform();
    }
    for (int step = 0; step < 3; ++step) {
        // L U x' = P x.
        for (int k = 0; k < n; ++k)
            std::swap(x[k], x[piv[k]]);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < i; ++k)
                x[i] -= mul(lu[i][k], x[k]);
        for (int i = n - 1; i >= 0; --i) {
            for (int k = i + 1; k < n; ++k)
                x[i] -= mul(lu[i][k], x[k]);
            x[i] /= lu[i][i];
        }
        unit(x);
        // U^H L^H P y' = y.
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < i; ++k)
                y[i] -= mul(std::conj(lu[k][i]), y[k]);
            y[i] /= std::conj(lu[i][i]);
        }
        for (int i = n - 1; i >= 0; --i)
            for (int k = i + 1; k < n; ++k)
                y[i] -= mul(std::conj(lu[k][i]), y[k]);
        for (int k = n - 1; k >= 0; --k)
            std::swap(y[k], y[piv[k]]);
        unit(y);
    }
    cplx d = 0.0;
    for (int i = 0; i < n; ++i)
        d += std::conj(y[i]) * x[i];
    return 1.0 / std::abs(d);
}

// Every left vector satisfies y^H A = lambda y^H to a few rounding errors of
// the matrix: |y^H A - lambda y^H|_1 / (|A|_1 n eps) below 20, the threshold
// of the right vectors' residual, with careful and with no balancing. The
// classic balancing's factors spread over many powers of two on Chow's
// matrix, which costs the right vectors their residual (docs/
// condition-numbers.md); the left ones may not lose more than they.
TEST_P(NonNormal, LeftVectorsHaveTheResidualOfABackwardStableSolve)
{
    for (Balancing bal : all_balancings) {
        const korvane::Eigensystem with = solve_with(b.a, bal, false, true);
        ASSERT_TRUE(with.converged());
        const std::vector<double> r =
            accuracy::left_residual_ratios(b.a, 0, accuracy::left_solution(with));
        const double worst = *std::max_element(r.begin(), r.end());
        const double right =
            accuracy::test_ratios(b.a, 0, accuracy::korvane_solve(b.a, bal)).residual;
        std::printf("%-16s balancing %d: worst left residual ratio %.3g, right %.3g\n",
                    GetParam().name().c_str(), static_cast<int>(bal), worst, right);
        EXPECT_LT(worst, bal == Balancing::classic ? std::max(20.0, right) : 20.0)
            << "balancing " << static_cast<int>(bal);
    }
}

// kappa within a factor 10 of that of inverse iteration wherever that is
// below 1e10 and the eigenvalue is farther from every other than
// 100 n kappa eps |A|_F, where first-order theory describes it; never inf
// there.
TEST_P(NonNormal, KappaMatchesInverseIterationWhereFirstOrderHolds)
{
    int compared = 0;
    double worst = 1.0;
    for (int j = 0; j < n; ++j) {
        if (e.wi()[j] < 0.0)
            continue;  // the pair's first member has the same kappa
        const double gap = gap_of(e, j);
        // No kappa below 1e10 can separate an eigenvalue this close.
        if (!(gap > 100.0 * n * DBL_EPSILON * fnorm))
            continue;
        const double truth = inverse_iteration_kappa(b.a, cplx(e.wr()[j], e.wi()[j]));
        if (!(truth < 1e10 && gap > 100.0 * n * truth * DBL_EPSILON * fnorm))
            continue;
        ++compared;
        const double kappa = e.condition()[j];
        const double factor = std::max(kappa / truth, truth / kappa);
        worst = std::max(worst, factor);
        EXPECT_LE(factor, 10.0) << "eigenvalue " << j << " = " << e.wr()[j] << " + i "
                                << e.wi()[j] << ": kappa " << kappa << ", by inverse iteration "
                                << truth;
    }
    std::printf("%-16s %d eigenvalues compared, largest factor %.4g\n",
                GetParam().name().c_str(), compared, worst);
    EXPECT_GT(compared, 0);
}

// The bound is not too small: for a small random E, each eigenvalue that
// first order describes (10 kappa |E|_F below its distance to the others)
// moves by at most 3 kappa (|E|_F + 2 eps |A|_F), its first-order
// prediction, the rounding errors of both solves included.
TEST_P(NonNormal, EigenvaluesMoveNoFartherThanKappaPredicts)
{
    for (double size : {1e-12, 1e-9}) {
        TestRandom rnd(size < 1e-10 ? 12 : 9);
        TestMatrix ae = b.a;
        double enorm = 0.0;
        TestMatrix pert(n);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k) {
                pert[i][k] = rnd.uniform();
                enorm += pert[i][k] * pert[i][k];
            }
        const double f = size * fnorm / std::sqrt(enorm);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k)
                ae[i][k] = b.a[i][k] + f * pert[i][k];
        // The perturbation as stored: A + E rounded.
        double stored = 0.0;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k)
                stored += (ae[i][k] - b.a[i][k]) * (ae[i][k] - b.a[i][k]);
        const double enorm_f = std::sqrt(stored);
        const korvane::Eigensystem moved = solve_with(ae, Balancing::classic, false, false);
        ASSERT_TRUE(moved.converged());
        int checked = 0;
        for (int j = 0; j < n; ++j) {
            const double kappa = e.condition()[j];
            if (std::isinf(kappa) || !(10.0 * kappa * enorm_f < gap_of(e, j)))
                continue;
            ++checked;
            const cplx lambda(e.wr()[j], e.wi()[j]);
            double nearest = inf;
            for (int k = 0; k < n; ++k)
                nearest = std::min(nearest, std::abs(cplx(moved.wr()[k], moved.wi()[k]) - lambda));
            EXPECT_LE(nearest, 3.0 * kappa * (enorm_f + 2.0 * DBL_EPSILON * fnorm))
                << "eigenvalue " << j << " = " << lambda << ", kappa " << kappa << ", |E|_F "
                << enorm_f;
        }
        EXPECT_GT(checked, 0) << "|E|_F / |A|_F = " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, NonNormal, ::testing::ValuesIn(accuracy::nonnormal_cases()),
                         case_name);

// Eigenvalues to which the rows of V^-1 give a kappa far off (1.7e7, 859,
// 17.5 and 3.3e6), against LAPACK's dgeevx (scripts/accuracy-report.sh).
TEST(NonNormalKappa, OfTheEigenvaluesTheInverseGetsWrong)
{
    const struct {
        const char* family;
        int n;
        double near;  // the eigenvalue
        double lapack;
    } cases[] = {
        {"lesp", 100, -4.55, 1.3},
        {"kahan", 100, 1.0, 16.8},
        {"redheffer", 200, 16.74, 1.13},
        // Ill-conditioned, and the bound must say so: the rows of V^-1 give
        // 3.3e6.
        {"chow", 50, 3.497, 2.98e11},
    };
    for (const auto& c : cases) {
        const accuracy::Built b = accuracy::make_case(c.family, c.n, accuracy::Scaling::none);
        const korvane::Eigensystem e = condition_of(b.a);
        ASSERT_TRUE(e.converged());
        int j = 0;
        for (int k = 1; k < c.n; ++k)
            if (std::abs(cplx(e.wr()[k] - c.near, e.wi()[k])) <
                std::abs(cplx(e.wr()[j] - c.near, e.wi()[j])))
                j = k;
        EXPECT_NEAR(e.wr()[j], c.near, 0.01 * std::fabs(c.near)) << c.family;
        EXPECT_NEAR(e.condition()[j], c.lapack, 0.1 * c.lapack) << c.family << " " << c.n;
    }
}

// ---------------------------------------------------------------- balancing

// The residual ratio |A V - V W|_1 / (|A|_1 |V|_1 n eps) of each balancing on
// matrices where classic's scaling spreads over many powers of two while the
// norm hardly changes. careful and none must stay below the test threshold;
// classic's figure is what careful is for.
struct ResidualCase {
    const char* family;
    int n;
    double classic_above;
};

TEST(Careful, KeepsTheResidualOfFrankChowAndForsythe)
{
    const ResidualCase cases[] = {
        {"frank", 30, 100}, {"frank", 50, 1e4}, {"chow", 30, 100}, {"chow", 50, 1e4},
        {"forsythe", 30, 10},
    };
    for (const ResidualCase& c : cases) {
        const accuracy::Built b = accuracy::make_case(c.family, c.n, accuracy::Scaling::none);
        const auto ratio = [&](Balancing bal) {
            return accuracy::test_ratios(b.a, 0, accuracy::korvane_solve(b.a, bal)).residual;
        };
        EXPECT_GT(ratio(Balancing::classic), c.classic_above) << c.family << " " << c.n;
        EXPECT_LT(ratio(Balancing::careful), 20.0) << c.family << " " << c.n;
        EXPECT_LT(ratio(Balancing::none), 20.0) << c.family << " " << c.n;
    }
}

struct CarefulCase {
    const char* why;
    TestMatrix a;
    TestMatrix balanced;
    int low, igh;
    std::vector<double> scale;
};

void PrintTo(const CarefulCase& c, std::ostream* os) { *os << c.why; }

class Careful : public ::testing::TestWithParam<CarefulCase> {};

TEST_P(Careful, ScalesOnlyWhereTheNormFalls)
{
    const CarefulCase& c = GetParam();
    TestMatrix a = c.a;
    int low = -7, igh = -7;
    std::vector<double> scale(a.n(), -99.0);
    korvane::balance_careful(a.n(), a.ptr(), &low, &igh, scale.data());
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(igh, c.igh);
    EXPECT_EQ(scale, c.scale);
    EXPECT_TRUE(a == c.balanced) << "balanced matrix differs";
}

TestMatrix frank(int n) { return accuracy::make_family("frank", n).a; }

INSTANTIATE_TEST_SUITE_P(
    Matrices, Careful,
    ::testing::Values(
        CarefulCase{"the exchanges of balance: column 2 moves to the top",
                    {{1, 2, 0}, {3, 4, 0}, {5, 6, 7}},
                    {{7, 6, 5}, {0, 4, 3}, {0, 2, 1}}, 1, 2, {2, 1, 1}},
        CarefulCase{"upper triangular: every row isolates", {{1, 2}, {0, 3}}, {{1, 2}, {0, 3}},
                    0, 0, {0, 1}},
        CarefulCase{"factor 8, the power of two nearest sqrt(100): the norm falls from 100 "
                    "to 15",
                    {{1, 100}, {1, 1}}, {{1, 12.5}, {8, 1}}, 0, 1, {8, 1}},
        CarefulCase{"D M D^-1 with D = diag(2^40, 1): undone in one step",
                    {{1, std::ldexp(1.0, 40)}, {std::ldexp(1.0, -40), 1}},
                    {{1, 1}, {1, 1}}, 0, 1, {std::ldexp(1.0, 40), 1}},
        CarefulCase{"Frank 12: no scaling lowers |A|_F by 5 %, so none is made", frank(12),
                    frank(12), 0, 11, std::vector<double>(12, 1.0)}));

// Through the library each balancing gives the bits of the plain solve with
// that balancing (tests/reference), and the default Options give classic's.
// On each matrix two of the balancings give different eigenvectors, so a
// library that passed one balancing on as another would fail.
TEST(Balancings, ThroughTheLibraryGiveThePlainSolveOfEach)
{
    const struct {
        const char* why;
        TestMatrix a;
        Balancing differs, from;
    } cases[] = {
        {"isolated rows and columns: none leaves them where they are",
         accuracy::make_family("isolated_random", 12).a, Balancing::none, Balancing::careful},
        {"Frank 12: classic scales, careful does not", frank(12), Balancing::classic,
         Balancing::careful},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const int n = c.a.n();
        std::vector<std::vector<double>> vectors(3);
        for (Balancing b : all_balancings) {
            SCOPED_TRACE(static_cast<int>(b));
            const korvane::Eigensystem e = solve_with(c.a, b, true, false);
            TestMatrix w = c.a, v(n);
            const double nan = std::numeric_limits<double>::quiet_NaN();
            std::vector<double> scale(n), wr(n, nan), wi(n, nan);
            std::vector<int> pivots(n);
            int ierr = 0;
            reference::solve_eigen(n, w.ptr(), v.ptr(), scale.data(), pivots.data(), wr.data(),
                                   wi.data(), true, &ierr, b);
            ASSERT_EQ(ierr, -1);
            ASSERT_EQ(e.ierr(), ierr);
            EXPECT_EQ(std::memcmp(e.wr().data(), wr.data(), n * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(e.wi().data(), wi.data(), n * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(e.vectors().data(), v.entries().data(), n * n * sizeof(double)), 0);
            vectors[static_cast<int>(b)] = e.vectors();
        }
        EXPECT_NE(vectors[static_cast<int>(c.differs)], vectors[static_cast<int>(c.from)]);

        korvane::Options o;
        o.want_vectors = true;
        const korvane::Eigensystem d = korvane::solve(n, c.a.entries(), o);
        EXPECT_EQ(std::memcmp(d.vectors().data(), vectors[0].data(), n * n * sizeof(double)), 0)
            << "the default is not classic";
    }
}

TEST(Balancings, AnUnknownOneIsRefused)
{
    korvane::Options o;
    o.balancing = static_cast<Balancing>(7);
    EXPECT_THROW(korvane::solve(2, std::vector<double>{1, 2, 3, 4}, o), std::invalid_argument);
}

} // namespace
