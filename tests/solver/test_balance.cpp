// Balancing: exchanges that isolate eigenvalues, and scaling by powers of two.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "korvane_solver.h"
#include "test_matrix.h"

using namespace korvane;

namespace {

// low and igh bound the indices left unisolated. For each index inside them, scale holds its
// factor; for each index outside, it holds the index it was exchanged with.
struct BalanceCase {
    const char* why;
    TestMatrix a;
    TestMatrix balanced;
    int low, igh;
    std::vector<double> scale;
};

void PrintTo(const BalanceCase& c, std::ostream* os) { *os << c.why; }

class Balance : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(Balance, IsolatesAndScalesAsExpected)
{
    const BalanceCase& c = GetParam();
    TestMatrix a = c.a;
    // These values lie outside what balance writes, so any output it leaves unwritten shows up as
    // a mismatch.
    int low = -7, igh = -7;
    std::vector<double> scale(a.n(), -99.0);
    balance(a.n(), a.ptr(), &low, &igh, scale.data());
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(igh, c.igh);
    EXPECT_EQ(scale, c.scale);
    EXPECT_TRUE(a == c.balanced) << "balanced matrix differs";
}

// In the lower triangular case, scale[2] = 0 records that index 2 was exchanged with index 0, and
// scale[1] = 1 records that index 1 isolated in place. Here, as in the upper triangular case, low
// = igh = 0 leaves no block to scale.
INSTANTIATE_TEST_SUITE_P(
    Examples, Balance,
    ::testing::Values(
        BalanceCase{"upper triangular: every row isolates in place",
                    {{1, 2, 3}, {0, 4, 5}, {0, 0, 6}},
                    {{1, 2, 3}, {0, 4, 5}, {0, 0, 6}}, 0, 0, {0, 1, 2}},
        BalanceCase{"lower triangular: row 0 moves to the bottom, then rows isolate in place",
                    {{1, 0, 0}, {2, 3, 0}, {4, 5, 6}},
                    {{6, 5, 4}, {0, 3, 2}, {0, 0, 1}}, 0, 0, {0, 1, 0}},
        BalanceCase{"one row isolates at the bottom, nothing is scaled",
                    {{1, 0, 0}, {2, 3, 4}, {5, 6, 7}},
                    {{7, 6, 5}, {4, 3, 2}, {0, 0, 1}}, 0, 1, {1, 1, 0}},
        BalanceCase{"the column search moves column 2 to the top",
                    {{1, 2, 0}, {3, 4, 0}, {5, 6, 7}},
                    {{7, 6, 5}, {0, 4, 3}, {0, 2, 1}}, 1, 2, {2, 1, 1}},
        BalanceCase{"factor 8 for index 0: c runs 1, 4, 16, 64 and 20.5 < 0.95 * 101",
                    {{1, 100}, {1, 1}},
                    {{1, 12.5}, {8, 1}}, 0, 1, {8, 1}},
        BalanceCase{"all ones: one sweep, nothing scaled",
                    {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                    {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0, 2, {1, 1, 1}},
        BalanceCase{"factor 2^-498: the row part alone overflows 1e300 on the diagonal, "
                    "which still comes back to itself",
                    {{1e300, 1e-300}, {1, 1}},
                    {{1e300, std::ldexp(1e-300, 498)}, {std::ldexp(1.0, -498), 1}}, 0, 1,
                    {std::ldexp(1.0, -498), 1}},
        BalanceCase{"index 0 would scale 2^800 in its row by 2^300: it stays, index 1 "
                    "balances instead",
                    {{1, std::ldexp(1.0, -600), std::ldexp(1.0, 800)}, {1, 1, 0}, {0, 0, 1}},
                    {{1, std::ldexp(1.0, -300), std::ldexp(1.0, 800)},
                     {std::ldexp(1.0, -300), 1, 0},
                     {0, 0, 1}},
                    0, 1, {1, std::ldexp(1.0, 300), 2}},
        BalanceCase{"entries near the largest double: the sums overflow, and balancing still "
                    "ends with nothing scaled",
                    {{1e308, 1e308, 1e308}, {1e308, 1e308, 1e308}, {1e308, 1e308, 1e308}},
                    {{1e308, 1e308, 1e308}, {1e308, 1e308, 1e308}, {1e308, 1e308, 1e308}}, 0, 2, {1, 1, 1}},
        BalanceCase{"column sum subnormal, row sum huge: the factor would overflow and stays 1",
                    {{1, 1e300}, {5e-324, 1}},
                    {{1, 1e300}, {5e-324, 1}}, 0, 1, {1, 1}},
        BalanceCase{"row and column sums near the largest double: their sum overflows, nothing is scaled",
                    {{1, 1.7e308}, {1.7e308, 1}},
                    {{1, 1.7e308}, {1.7e308, 1}}, 0, 1, {1, 1}}));

// Entries from 1e-274 to 1e293: the sweeps' factors for index 0 multiply up
// below the smallest double, where the recorded factor would become 0 and
// the back-transformation would wipe out every vector's component 0.
TEST(BalanceHostile, RecordedFactorsStayNormal)
{
    // The entries span nearly the whole exponent range, yet no row or column isolates, so all four
    // indices stay in the block, as the assertions below check.
    TestMatrix a = {{-8.57e-274, 0, 0, 2.62e-262},
                    {3.67e+256, 2.6e+269, -2.13e+288, 5.4e+233},
                    {0, 5.95e+21, 7.8e+292, 2.87e+03},
                    {1.13e+211, 0, 0, -1.29e+200}};
    int low, igh;
    std::vector<double> scale(4);
    balance(4, a.ptr(), &low, &igh, scale.data());
    ASSERT_EQ(low, 0);
    ASSERT_EQ(igh, 3);
    for (double f : scale) {
        // With low = 0 and igh = 3, every entry of scale is a factor, and each must be a finite
        // normal double: neither flushed to 0 nor infinite.
        EXPECT_TRUE(f >= DBL_MIN && f <= DBL_MAX) << f;
    }
}

// For random matrices with isolated rows and columns mixed in, the record in
// scale carries the matrix as given into the balanced one:
// (matrix as given) T = T (balanced), with T the back-transformation of I.
TEST(BalanceProperty, BalancedMatrixIsSimilarToTheInput)
{
    for (int seed = 1; seed <= 40; ++seed) {
        // Orders 2 to 10 across the seeds.
        const int n = 2 + seed % 9;
        TestMatrix a = random_matrix(n, seed);
        // Spread the magnitudes so that scaling has work to do.
        TestRandom rnd(seed + 1000);
        // Multiplying row i and dividing column i by the same power of two is a similarity. It
        // keeps the eigenvalues and the diagonal (each diagonal entry is multiplied, then divided)
        // while spreading the magnitudes.
        for (int i = 0; i < n; ++i) {
            double f = std::ldexp(1.0, rnd.below(40) - 20);
            for (int j = 0; j < n; ++j) {
                a[i][j] *= f;
                a[j][i] /= f;
            }
        }
        isolate_some(a, seed, seed % 3, seed % 4 == 0 ? 1 : 0);
        TestMatrix m = a;
        int low, igh;
        std::vector<double> scale(n);
        balance(n, m.ptr(), &low, &igh, scale.data());
        // The block is never empty, and a block of one index is only ever reported as low = igh =
        // 0.
        ASSERT_LE(0, low);
        ASSERT_LE(low, igh);
        ASSERT_LT(igh, n);
        ASSERT_TRUE(low < igh || (low == 0 && igh == 0));

        // Balancing is a similarity, so the trace is kept up to rounding. Below the diagonal,
        // every entry in a column before low or a row after igh must be exactly 0, which makes
        // those diagonal entries isolated eigenvalues.
        double ta = 0, tm = 0;
        for (int i = 0; i < n; ++i) {
            ta += a[i][i];
            tm += m[i][i];
            for (int j = 0; j < n; ++j) {
                if (i > j && (j < low || i > igh)) {
                    EXPECT_EQ(m[i][j], 0.0) << "seed " << seed << " at " << i << "," << j;
                }
            }
        }
        EXPECT_NEAR(ta, tm, 1e-12 * (1 + std::fabs(ta)));

        // T is built from powers of two and exchanges, so a T and T m differ only by the rounding
        // of their sums. The tolerance is 64 n times the double epsilon times (a * t).norm1().
        TestMatrix t = TestMatrix::identity(n);
        balance_back_transform(n, t.ptr(), low, igh, scale.data());
        // Powers of two and permutations: both products are exact up to the
        // rounding of the sums.
        double tol = 64 * n * 2.2e-16 * (a * t).norm1();
        EXPECT_LE((a * t).max_diff(t * m), tol) << "seed " << seed;
    }
}

} // namespace
