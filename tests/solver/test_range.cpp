// The whole range of doubles: a matrix far above or below 1 is solved as well
// as the same matrix near 1, since the solve scales it by a power of two into
// the range where the QR stage's products stay finite and normal.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "accuracy_measures.h"
#include "golden_corpus.h"
#include "korvane_solver.h"
#include "test_matrix.h"

using namespace korvane;

namespace {

using accuracy::Solution;
using accuracy::korvane_solve;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct ScaledCase {
    const char* why;
    TestMatrix m;
};

void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.why; }

class ScaledCopy : public ::testing::TestWithParam<ScaledCase> {};

// 2^k M has the eigenvalues of M times 2^k, to the bit, and the very same
// unit eigenvectors, for k far beyond what the QR stage's products could bear
// unscaled.
TEST_P(ScaledCopy, DiffersFromTheMatrixExactlyByTheScale)
{
    const TestMatrix& m = GetParam().m;
    const int n = m.n();
    const Solution one = korvane_solve(m);
    ASSERT_EQ(one.ierr, -1);
    for (int k : {-1000, -600, 600, 1000}) {
        SCOPED_TRACE("scale 2^" + std::to_string(k));
        const Solution s = korvane_solve(times_power_of_two(m, k));
        ASSERT_EQ(s.ierr, -1);
        for (int j = 0; j < n; ++j) {
            EXPECT_TRUE(same_bits(s.wr[j], std::ldexp(one.wr[j], k))) << "wr " << j;
            EXPECT_TRUE(same_bits(s.wi[j], std::ldexp(one.wi[j], k))) << "wi " << j;
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_TRUE(same_bits(s.v[i][j], one.v[i][j])) << "v " << i << ", " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, ScaledCopy,
    ::testing::Values(
        ScaledCase{"a random 6 x 6: real eigenvalues and complex pairs", random_matrix(6, 6)},
        ScaledCase{"a companion matrix: balancing scales it", companion(8)},
        ScaledCase{"isolated rows and columns: permutations, then a block",
                   with_isolated(random_matrix(12, 12), 5, 3, 2)},
        ScaledCase{"a Jordan block: the zero divisors get a small multiple of the norm",
                   jordan(5)},
        ScaledCase{"a repeated complex pair", repeated_pair()}));

struct ExtremeCase {
    const char* why;
    TestMatrix a;
    int e;  // a = 2^e M with M of moderate size, for measuring
};

void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.why; }

class Extreme : public ::testing::TestWithParam<ExtremeCase> {};

// A normal end with residual and normalisation ratios (|A V - V W| over
// n eps |A| |V|, and | |v| - 1 | over n eps) below 100.
TEST_P(Extreme, IsSolvedToRoundingLevel)
{
    const ExtremeCase& c = GetParam();
    const Solution s = korvane_solve(c.a);
    ASSERT_EQ(s.ierr, -1);
    for (int j = 0; j < c.a.n(); ++j)
        EXPECT_TRUE(std::isfinite(s.wr[j]) && std::isfinite(s.wi[j])) << j;
    const accuracy::Ratios r = accuracy::test_ratios(c.a, c.e, s);
    EXPECT_LT(r.residual, 100.0);
    EXPECT_LT(r.normalisation, 100.0);
}

// Entries of a quarter of the largest double, eigenvalues below it.
TestMatrix alternating_max()
{
    const double h = DBL_MAX / 4;
    return {{h, -h, h, 0}, {h, h, 0, -h}, {0, h, h, h}, {-h, 0, h, h}};
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, Extreme,
    ::testing::Values(
        // 1e160 and 1e-200 made the QR stage end with ierr = 6 and 4.
        ExtremeCase{"random 6 x 6 at 2^532, about 1e160",
                    times_power_of_two(random_matrix(6, 6), 532), 532},
        ExtremeCase{"random 6 x 6 at 2^-664, about 1e-200",
                    times_power_of_two(random_matrix(6, 6), -664), -664},
        ExtremeCase{"random 6 x 6 with entries up to 2^1022, about 4e307",
                    times_power_of_two(random_matrix(6, 6), 1022), 1022},
        ExtremeCase{"random 6 x 6 near 1e-300", times_power_of_two(random_matrix(6, 6), -997),
                    -997},
        ExtremeCase{"+-DBL_MAX/4 and zeros: balancing sums overflow", alternating_max(), 1021},
        ExtremeCase{"a random 20 x 20 with entries up to 2^1021",
                    times_power_of_two(random_matrix(20, 21), 1021), 1021}));

// A matrix of subnormal numbers holds fewer bits, and so do its eigenvalues:
// they are those of the normal matrix, rounded once, and the eigenvectors are
// the same.
TEST(Subnormal, MatrixIsSolvedAsItsNormalCopy)
{
    const TestMatrix m = integer_matrix(6, 6);  // entries -5..5: exact at 2^-1060
    const TestMatrix a = times_power_of_two(m, -1060);
    const Solution one = korvane_solve(m);
    const Solution s = korvane_solve(a);
    ASSERT_EQ(one.ierr, -1);
    ASSERT_EQ(s.ierr, -1);
    for (int j = 0; j < 6; ++j) {
        EXPECT_TRUE(same_bits(s.wr[j], std::ldexp(one.wr[j], -1060))) << j;
        EXPECT_TRUE(same_bits(s.wi[j], std::ldexp(one.wi[j], -1060))) << j;
    }
    EXPECT_TRUE(s.v == one.v);
}

// Entries from 1e-320 to 1e300 that balancing brings together: the eigenvalues
// (1 +- sqrt 5)/2 need the product of the two off-diagonal entries, which no
// scaling of the whole matrix could keep. The eigenvectors have components
// near 1e-300, where the plain sum of squares would make them zero.
TEST(WideEntries, BalancingBringsThemTogether)
{
    const TestMatrix a = {{1e-320, 1e300}, {1e-300, 1}};
    const Solution s = korvane_solve(a);
    ASSERT_EQ(s.ierr, -1);
    const double golden = (1 + std::sqrt(5.0)) / 2;
    EXPECT_NEAR(s.wr[0], 1 - golden, 4 * DBL_EPSILON);
    EXPECT_NEAR(s.wr[1], golden, 4 * DBL_EPSILON);
    EXPECT_EQ(s.wi, (std::vector<double>{0, 0}));
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        // Row 1 of (A - lambda) v = 0: v1 / v0 = -1e-300 / (1 - lambda).
        EXPECT_EQ(std::fabs(s.v[0][j]), 1.0);
        const double ratio = -1e-300 / (1 - s.wr[j]);
        EXPECT_NEAR(s.v[1][j] / s.v[0][j] / ratio, 1.0, 4 * DBL_EPSILON);
    }
}

// Entries from 1e-300 to 1e300 in one row and column pattern that balancing
// cannot bring together: the small ones are below the rounding of the large
// ones, and the matrix is solved as if they were not there.
TEST(WideEntries, BeyondBalancingTheSmallOnesAreRounded)
{
    const TestMatrix a = {{1e300, 1e-300, 1e300, 1e-300},
                          {1e-300, 1e300, 1e-300, 1e300},
                          {1e300, 1e-300, -1e300, 1e-300},
                          {1e-300, -1e300, 1e-300, 1e300}};
    const Solution s = korvane_solve(a);
    ASSERT_EQ(s.ierr, -1);
    const accuracy::Ratios r = accuracy::test_ratios(a, 996, s);
    EXPECT_LT(r.residual, 100.0);
    EXPECT_LT(r.normalisation, 100.0);
}

// The stage itself: only a matrix outside [2^-460, 2^460) is touched.
TEST(ScaleIntoRange, LeavesAMatrixInsideTheRangeAlone)
{
    struct {
        const char* why;
        double big, small;
        bool lossless;
        int e;
    } cases[] = {
        {"just inside above", std::nextafter(std::ldexp(1.0, 460), 0.0), 1.0, true, 0},
        {"just inside below", std::ldexp(1.0, -460), 0.0, true, 0},
        {"at 2^460: down to 2^459", std::ldexp(1.0, 460), 1.0, true, -1},
        {"just below 2^-460: up to 1/2", std::nextafter(std::ldexp(1.0, -460), 0.0), 0.0, true,
         460},
        {"the smallest subnormal: up to 1/2", 4.9e-324, 0.0, true, 1073},
        {"lossless stops where 2^-1022 would leave the normal range",
         std::ldexp(1.0, 600), std::ldexp(1.0, -1000), true, -22},
        {"lossless does not scale down with a subnormal entry", std::ldexp(1.0, 600), 4.9e-324,
         true, 0},
        {"otherwise the small entry is rounded", std::ldexp(1.0, 600), 4.9e-324, false, -141},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TestMatrix a = {{c.big, c.small}, {0, -c.big}};
        int e = 99;
        scale_into_range(2, a.ptr(), c.lossless, &e);
        EXPECT_EQ(e, c.e);
        EXPECT_EQ(a[0][0], std::ldexp(c.big, e));
        EXPECT_EQ(a[1][1], -std::ldexp(c.big, e));
        EXPECT_EQ(a[0][1], std::ldexp(c.small, e));
    }
}

} // namespace
