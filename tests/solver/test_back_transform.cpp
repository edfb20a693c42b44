// Undoing the balancing, and the normalisation of the eigenvectors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvane_solver.h"
#include "test_matrix.h"

using namespace korvane;

namespace {

// Applied to the identity, the back-transformation yields T with
// (matrix as given) T = T (balanced matrix).
struct BackCase {
    const char* why;
    TestMatrix a;
    TestMatrix t;
};

// The test framework finds this overload when it prints a parameter, so a failing case is named by
// its description.
void PrintTo(const BackCase& c, std::ostream* os) { *os << c.why; }

class BackTransform : public ::testing::TestWithParam<BackCase> {};

// Balances a copy in place, then back-transforms the identity with the same low, igh and scale, so
// t holds the exchanges and factors as a matrix. Both the expected t and the similarity are
// compared exactly, which the small integer entries and power-of-two factors allow.
TEST_P(BackTransform, OfTheIdentityIsTheSimilarity)
{
    const BackCase& c = GetParam();
    const int n = c.a.n();
    TestMatrix m = c.a;
    int low, igh;
    std::vector<double> scale(n);
    balance(n, m.ptr(), &low, &igh, scale.data());
    TestMatrix t = TestMatrix::identity(n);
    balance_back_transform(n, t.ptr(), low, igh, scale.data());
    EXPECT_TRUE(t == c.t);
    EXPECT_TRUE(c.a * t == t * m);
}

// In the column-search case, balance gives low 1, igh 2 and scale {2, 1, 1}: the factors 1 change
// nothing, and scale[0] = 2 exchanges rows 0 and 2. With low = igh = 0 the scaling is skipped, and
// scale[2] = 0 exchanges rows 2 and 0 in the loop above igh.
INSTANTIATE_TEST_SUITE_P(
    Examples, BackTransform,
    ::testing::Values(
        BackCase{"scaling only", {{1, 100}, {1, 1}}, {{8, 0}, {0, 1}}},
        BackCase{"a column-search exchange", {{1, 2, 0}, {3, 4, 0}, {5, 6, 7}},
                 {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}},
        BackCase{"low = igh = 0: no scaling, a row-search exchange",
                 {{1, 0, 0}, {2, 3, 0}, {4, 5, 6}}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}},
        BackCase{"nothing to undo", {{1, 2, 3}, {0, 4, 5}, {0, 0, 6}},
                 {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));

// A column j with wi[j] != 0 starts a pair that shares one length, unless j is the last column;
// the second column's wi is then not read.
struct NormCase {
    const char* why;
    TestMatrix b;
    std::vector<double> wi;
    TestMatrix unit;
};

void PrintTo(const NormCase& c, std::ostream* os) { *os << c.why; }

class Normalize : public ::testing::TestWithParam<NormCase> {};

TEST_P(Normalize, ScalesEachVectorToUnitLength)
{
    const NormCase& c = GetParam();
    TestMatrix b = c.b;
    normalize_vectors(b.n(), b.ptr(), c.wi.data());
    EXPECT_TRUE(b == c.unit);
}

// In the overflow case s is infinite and big is 2^1002. The entries divided by big are 0.75 and 1,
// giving s = 1.5625, and dividing by its root 1.25 gives 0.6 and 0.8; column 1 needs no rescaling.
INSTANTIATE_TEST_SUITE_P(
    Examples, Normalize,
    ::testing::Values(
        NormCase{"real columns keep their signs", {{3, -3}, {4, 4}}, {0, 0},
                 {{0.6, -0.6}, {0.8, 0.8}}},
        NormCase{"one complex pair: both columns by the complex length 2", {{1, 1}, {1, 1}},
                 {0.5, -0.5}, {{0.5, 0.5}, {0.5, 0.5}}},
        NormCase{"real, then a pair", {{2, 1, 1}, {0, 1, 0}, {0, 1, 0}}, {0, 3, -3},
                 {{1, 0.5, 0.5}, {0, 0.5, 0}, {0, 0.5, 0}}},
        NormCase{"a pair, then real", {{1, 1, 0}, {1, 1, 0}, {0, 0, -5}}, {3, -3, 0},
                 {{0.5, 0.5, 0}, {0.5, 0.5, 0}, {0, 0, -1}}},
        NormCase{"a pair may not start at the last column: read as real",
                 {{1, 0}, {0, -2}}, {0, 1}, {{1, 0}, {0, -1}}},
        // Beyond the plain sum of squares, the length comes from the entries
        // divided by the largest: the same unit vectors as [3, 4].
        NormCase{"[3, 4] 2^1000: the sum of squares overflows",
                 {{std::ldexp(3.0, 1000), 0}, {std::ldexp(4.0, 1000), 1}}, {0, 0},
                 {{0.6, 0}, {0.8, 1}}},
        NormCase{"[3, 4] 2^-520: the sum of squares is subnormal",
                 {{std::ldexp(3.0, -520), 0}, {std::ldexp(-4.0, -520), 1}}, {0, 0},
                 {{0.6, 0}, {-0.8, 1}}},
        NormCase{"[3, 4] 2^-1060: every square underflows to zero",
                 {{std::ldexp(3.0, -1060), 0}, {std::ldexp(4.0, -1060), 1}}, {0, 0},
                 {{0.6, 0}, {0.8, 1}}},
        NormCase{"a pair 3 2^1000 + 4i 2^1000",
                 {{std::ldexp(3.0, 1000), 0}, {0, std::ldexp(4.0, 1000)}}, {1, -1},
                 {{0.6, 0}, {0, 0.8}}}));

// Column 0 has s = 0, below DBL_MIN, but its largest magnitude is also 0, so nothing is rescaled
// and 0 / 0 gives NaN; column 1 already has unit length.
TEST(NormalizeZero, ZeroVectorBecomesNotANumber)
{
    TestMatrix b = {{0, 1}, {0, 0}};
    std::vector<double> wi = {0, 0};
    normalize_vectors(2, b.ptr(), wi.data());
    EXPECT_TRUE(std::isnan(b[0][0]) && std::isnan(b[1][0]));
    EXPECT_EQ(b[0][1], 1.0);
}

// Balancing factors near the ends of the range would carry a vector beyond
// it: to infinity, or wholly to zero. fit_vectors_to_range scales such a
// vector first (a pair as one), and the unit vector comes out as if nothing
// had been in the way.
struct FarCase {
    const char* why;
    TestMatrix b;
    std::vector<double> scale, wi;
    TestMatrix unit;
};

void PrintTo(const FarCase& c, std::ostream* os) { *os << c.why; }

class CarryBack : public ::testing::TestWithParam<FarCase> {};

TEST_P(CarryBack, KeepsTheVectorInRange)
{
    const FarCase& c = GetParam();
    TestMatrix b = c.b;
    const int n = b.n();
    // fit_vectors_to_range must come before balance_back_transform: it predicts each entry's
    // exponent after scaling from the exponents of the entry and of scale[i], which holds only
    // while the vectors are not yet back-transformed.
    fit_vectors_to_range(n, b.ptr(), 0, n - 1, c.scale.data(), c.wi.data());
    balance_back_transform(n, b.ptr(), 0, n - 1, c.scale.data());
    normalize_vectors(n, b.ptr(), c.wi.data());
    EXPECT_TRUE(b == c.unit);
}

const double p = std::ldexp(1.0, 30);  // 2^30
const double r = 1.0 / std::sqrt(2.0);

// First case: column 0, row 0 has exponent 31 + 1001 = 1032 > 1000, so k = -1032; after the
// factors, column 0 is (2^-2, 2^-1032), normalised to (1, 2^-1030). Second case: both exponents
// are -59 - 1019 = -1078, so k = min(1078, 1020 + 59) = 1078, and both entries come back as 2^-2;
// column 1 is lifted by 2^1018 as well.
INSTANTIATE_TEST_SUITE_P(
    Factors, CarryBack,
    ::testing::Values(
        FarCase{"2^30 times 2^1000 would overflow: (2^1030, 1) is (1, 2^-1030) at unit "
                "length; column 1 is left alone",
                {{p, 0}, {1, 1}}, {std::ldexp(1.0, 1000), 1}, {0, 0},
                {{1, 0}, {std::ldexp(1.0, -1030), 1}}},
        FarCase{"2^-60 times 2^-1020 would underflow to zero",
                {{1 / (p * p), 0}, {1 / (p * p), 1}},
                {std::ldexp(1.0, -1020), std::ldexp(1.0, -1020)}, {0, 0}, {{r, 0}, {r, 1}}},
        FarCase{"a complex pair is scaled as one vector",
                {{p, 0}, {0, p}}, {std::ldexp(1.0, 1000), std::ldexp(1.0, 1000)}, {1, -1},
                {{r, 0}, {0, r}}}));

} // namespace
