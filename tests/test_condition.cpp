// Condition numbers, error bounds and left eigenvectors; the careful balancing
// and no balancing at all.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "accuracy_cases.h"
#include "accuracy_measures.h"
#include "korvane.hpp"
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
// down, scaled up again, and a nearly defective pair is still told: the
// matrices of 1e308 are those of 1e300 times 1e8.
TEST(Kappa, BoundsHoldUpToTheLargestDouble)
{
    const struct {
        const char* why;
        TestMatrix top;
        TestMatrix lower; // the same, divided by `factor`
        double factor;
    } cases[] = {
        {"a rotation by entries of 9e307", {{0, 9e307}, {-9e307, 0}}, {{0, 9}, {-9, 0}}, 1e307},
        {"nearly defective at 1e308", {{1e308, 1e308}, {1e288, 1e308}}, {{1e300, 1e300}, {1e280, 1e300}}, 1e8},
        {"the largest double", {{DBL_MAX, 0}, {0, 1}}, {{DBL_MAX / 0x1p600, 0}, {0, 0x1p-600}}, 0x1p600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const korvane::Eigensystem top = solve_with(c.top, Balancing::classic, false, true);
        const korvane::Eigensystem lower = solve_with(c.lower, Balancing::classic, false, true);
        ASSERT_TRUE(top.has_condition() && lower.has_condition());
        const auto expect_close = [](double value, double expected, int j) {
            if (std::isinf(expected))
                EXPECT_EQ(value, expected) << j;
            else
                EXPECT_NEAR(value, expected, 1e-14 * expected) << j;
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

// Through the library, careful and none are the stages with that balancing,
// bit for bit, and classic (the default) is balance.
TEST(Balancings, ThroughTheLibraryAreTheStages)
{
    const TestMatrix a = accuracy::make_family("isolated_random", 12).a;
    for (Balancing b : all_balancings) {
        const korvane::Eigensystem e = solve_with(a, b, true, false);
        accuracy::Solution s = accuracy::korvane_solve(a, b);
        EXPECT_EQ(e.ierr(), s.ierr);
        EXPECT_EQ(e.wr(), s.wr);
        EXPECT_EQ(e.wi(), s.wi);
        EXPECT_EQ(e.vectors(), s.v.entries());
    }
    // none: the stages by hand, with the whole matrix as the middle block.
    const int n = a.n();
    TestMatrix w = a, v(n);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> scale(n, 1.0), wr(n, nan), wi(n, nan);
    std::vector<int> pivots(n);
    int e = 0, e_balanced = 0, ierr = 0;
    korvane::scale_into_range(n, w.ptr(), true, &e);
    korvane::scale_into_range(n, w.ptr(), false, &e_balanced);
    korvane::reduce_to_hessenberg(n, w.ptr(), 0, n - 1, pivots.data());
    korvane::accumulate_transforms(n, w.ptr(), 0, n - 1, pivots.data(), v.ptr());
    korvane::hessenberg_qr(n, w.ptr(), 0, n - 1, v.ptr(), wi.data(), wr.data(), &ierr);
    ASSERT_EQ(ierr, -1);
    korvane::unscale_eigenvalues(n, wr.data(), wi.data(), e + e_balanced);
    korvane::fit_vectors_to_range(n, v.ptr(), 0, n - 1, scale.data(), wi.data());
    korvane::balance_back_transform(n, v.ptr(), 0, n - 1, scale.data());
    korvane::normalize_vectors(n, v.ptr(), wi.data());
    const korvane::Eigensystem none = solve_with(a, Balancing::none, true, false);
    EXPECT_EQ(none.wr(), wr);
    EXPECT_EQ(none.wi(), wi);
    EXPECT_EQ(none.vectors(), v.entries());
    // The default Options balance as classic does.
    korvane::Options o;
    o.want_vectors = true;
    const korvane::Eigensystem d = korvane::solve(n, a.entries(), o);
    const korvane::Eigensystem c = solve_with(a, Balancing::classic, true, false);
    EXPECT_EQ(d.vectors(), c.vectors());
    EXPECT_EQ(d.wr(), c.wr());
}

TEST(Balancings, AnUnknownOneIsRefused)
{
    korvane::Options o;
    o.balancing = static_cast<Balancing>(7);
    EXPECT_THROW(korvane::solve(2, std::vector<double>{1, 2, 3, 4}, o), std::invalid_argument);
}

} // namespace
