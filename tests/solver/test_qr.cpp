// The QR iteration and the eigenvector back-substitution of hessenberg_qr.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "korvane_solver.h"
#include "elimination/stage_internal.h"
#include "test_matrix.h"
#include "thread/worker_pool.h"

using namespace korvane;

namespace {

const double nan_ = std::numeric_limits<double>::quiet_NaN();

bool same_bits(const std::vector<double>& x, const std::vector<double>& y)
{
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// hessenberg_qr on a Hessenberg matrix with B the identity, as the stage sees
// it after the reduction of a matrix that needed none. Every case runs on two
// and three threads as well, each piece of work shared out however small
// (the vectors then run side by side, each following the one above it), and
// must leave the same bits in A, B, wr, wi and ierr.
struct Qr {
    TestMatrix a, b;
    std::vector<double> wr, wi;
    int ierr = 0;

    Qr(TestMatrix h, int low, int igh, int budget = -1)
        : a(h), b(TestMatrix::identity(h.n())), wr(h.n(), nan_), wi(h.n(), nan_)
    {
        const int n = h.n();
        if (budget < 0) {
            hessenberg_qr(n, a.ptr(), low, igh, b.ptr(), wi.data(), wr.data(), &ierr);
        } else {
            QrRun run;
            run.budget = budget;
            hessenberg_qr_with(n, a.ptr(), low, igh, b.ptr(), wi.data(), wr.data(), &ierr, run);
        }
        for (int threads : {2, 3}) {
            WorkerPool pool(threads, 0.0);
            Qr other(h);
            QrRun run;
            run.budget = budget;
            run.pool = &pool;
            hessenberg_qr_with(n, other.a.ptr(), low, igh, other.b.ptr(), other.wi.data(),
                               other.wr.data(), &other.ierr, run);
            EXPECT_EQ(other.ierr, ierr) << threads << " threads";
            EXPECT_TRUE(same_bits(other.wr, wr) && same_bits(other.wi, wi)) << threads << " threads";
            EXPECT_TRUE(other.a.same_bits(a) && other.b.same_bits(b)) << threads << " threads";
        }
    }

private:
    // The arrays alone, before the stage runs.
    explicit Qr(const TestMatrix& h)
        : a(h), b(TestMatrix::identity(h.n())), wr(h.n(), nan_), wi(h.n(), nan_)
    {
    }
};

const double eps = std::numeric_limits<double>::epsilon();

// Small Hessenberg matrices with real eigenvalues known in closed form: what
// the iteration must find, and whether a negligible subdiagonal element that
// split the matrix stays in A as it was.
struct EigenvalueCase {
    const char* why;
    TestMatrix h;
    std::vector<double> wr;
    double tolerance;  // on each wr; 0: exactly
    std::optional<double> subdiagonal = std::nullopt;  // A[1][0] afterwards
    bool untouched = false;  // A and B come back as they went in
};

void PrintTo(const EigenvalueCase& c, std::ostream* os) { *os << c.why; }

class QrEigenvalues : public ::testing::TestWithParam<EigenvalueCase> {};

// Besides the eigenvalues, column j of B is an eigenvector of H for wr[j].
TEST_P(QrEigenvalues, FindsTheRealEigenvaluesAndTheirVectors)
{
    const EigenvalueCase& c = GetParam();
    const int n = c.h.n();
    Qr r(c.h, 0, n - 1);
    EXPECT_EQ(r.ierr, -1);
    EXPECT_EQ(r.wi, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j) {
        if (c.tolerance == 0.0) {
            EXPECT_EQ(r.wr[j], c.wr[j]) << "wr[" << j << "]";
        } else {
            EXPECT_NEAR(r.wr[j], c.wr[j], c.tolerance) << "wr[" << j << "]";
        }
    }
    if (c.subdiagonal) {
        EXPECT_EQ(r.a[1][0], *c.subdiagonal);
    }
    if (c.untouched) {
        EXPECT_TRUE(r.a == c.h);
        EXPECT_TRUE(r.b == TestMatrix::identity(n));
    }
    if (c.subdiagonal)
        return;  // the vectors are those of the matrix with the element dropped
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double hb = 0.0;
            for (int k = 0; k < n; ++k)
                hb += c.h[i][k] * r.b[k][j];
            EXPECT_NEAR(hb, r.wr[j] * r.b[i][j], 16 * eps) << "column " << j << ", row " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, QrEigenvalues,
    ::testing::Values(
        EigenvalueCase{"zero matrix: every root splits singly; norm 0, so no back-substitution",
                       TestMatrix(4), std::vector<double>(4, 0.0), 0.0, std::nullopt, true},
        EigenvalueCase{"real pair of a 2 x 2: (5 -+ sqrt 33) / 2 by one rotation",
                       {{1, 2}, {3, 4}},
                       {(5 - std::sqrt(33.0)) / 2, (5 + std::sqrt(33.0)) / 2}, 8 * eps},
        EigenvalueCase{"zero diagonal: the test falls back on norm = 1, and 1 + 1e-17 = 1",
                       {{0, 1}, {1e-17, 0}}, {0.0, 0.0}, 0.0, 1e-17},
        EigenvalueCase{"1e-17 against |1| + |3|: wr[1] = 3 first, then wr[0] = 1",
                       {{1, 2}, {1e-17, 3}}, {1.0, 3.0}, 0.0, 1e-17},
        EigenvalueCase{"1e-7 is not negligible: the pair -+ sqrt(1e-7)",
                       {{0, 1}, {1e-7, 0}}, {std::sqrt(1e-7), -std::sqrt(1e-7)},
                       4 * eps * std::sqrt(1e-7)}));

// The cyclic permutation of order 3: the ordinary shift cycles; the
// exceptional shift before the 11th double step breaks the cycle and the
// iteration converges after 15 double steps in all. With 2 on the diagonal the
// shift is recorded in t and added back.

class QrCyclic : public ::testing::TestWithParam<double> {};

TEST_P(QrCyclic, ConvergesAfterFifteenDoubleSteps)
{
    const double d = GetParam();
    TestMatrix h = {{d, 0, 1}, {1, d, 0}, {0, 1, d}};
    Qr r(h, 0, 2);
    ASSERT_EQ(r.ierr, -1);
    EXPECT_NEAR(r.wr[2], 1.0 + d, 8 * eps);
    EXPECT_EQ(r.wi[2], 0.0);
    EXPECT_EQ(r.wr[0], r.wr[1]);
    EXPECT_NEAR(r.wr[0], -0.5 + d, 8 * eps);
    EXPECT_NEAR(r.wi[0], std::sqrt(3.0) / 2, 8 * eps);
    EXPECT_EQ(r.wi[1], -r.wi[0]);

    Qr enough(h, 0, 2, 15);
    EXPECT_EQ(enough.ierr, -1);
    EXPECT_EQ(enough.wr, r.wr);
    Qr short_by_one(h, 0, 2, 14);
    EXPECT_EQ(short_by_one.ierr, 3) << "the budget runs out while en = 2";
}

INSTANTIATE_TEST_SUITE_P(Diagonals, QrCyclic, ::testing::Values(0.0, 2.0));

// A budget that runs out reports en + 1 and leaves the entries low..en as the
// caller had them; the roots split off before stay.
TEST(QrBudget, ExhaustionReportsTheIndexAndLeavesTheRest)
{
    // Rows 0..2: the cyclic block, which needs 15 double steps; rows 3..4 a
    // real pair below it that splits first.
    TestMatrix h = {{0, 0, 1, 1, 1},
                    {1, 0, 0, 1, 1},
                    {0, 1, 0, 1, 1},
                    {0, 0, 0, 5, 1},
                    {0, 0, 0, 1, 7}};
    Qr r(h, 0, 4, 10);
    EXPECT_EQ(r.ierr, 3);
    for (int i = 0; i <= 2; ++i) {
        EXPECT_TRUE(std::isnan(r.wr[i]) && std::isnan(r.wi[i])) << i;
    }
    EXPECT_NEAR(r.wr[3], 6 - std::sqrt(2.0), 16 * eps);
    EXPECT_NEAR(r.wr[4], 6 + std::sqrt(2.0), 16 * eps);
    EXPECT_EQ(r.wi[3], 0.0);
    EXPECT_EQ(r.wi[4], 0.0);
}

// The eigenvalues and the eigenvectors of the balanced matrix in B, for
// small quasi-triangular or Hessenberg matrices whose vectors are known.
struct VectorCase {
    const char* why;
    TestMatrix h;
    int low, igh;
    std::vector<double> wr, wi;
    TestMatrix b;
    double tolerance;  // on each entry of B, in units of eps; 0 for exact
};

void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.why; }

class QrVectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(QrVectors, BackSubstitutionGivesTheVectors)
{
    const VectorCase& c = GetParam();
    Qr r(c.h, c.low, c.igh);
    EXPECT_EQ(r.ierr, -1);
    EXPECT_EQ(r.wr, c.wr);
    EXPECT_EQ(r.wi, c.wi);
    if (c.tolerance == 0.0)
        EXPECT_TRUE(r.b == c.b);
    else
        EXPECT_LE(r.b.max_diff(c.b), c.tolerance * eps);
}

const double control_at = 134217728.0;  // 2^27
const double just_below = std::nextafter(control_at, 0.0);

INSTANTIATE_TEST_SUITE_P(
    Examples, QrVectors,
    ::testing::Values(
        VectorCase{"complex pair with equal off-diagonal magnitudes: component 0 from "
                   "complex_divide(0, 1, 0, -1), the block left alone",
                   {{0, -1}, {1, 0}}, 0, 1, {0, 0}, {1, -1}, {{-1, 0}, {0, 1}}, 0},
        VectorCase{"distinct real eigenvalues, all rows isolated: rows 1, 2 copied, row 0 "
                   "from the product",
                   {{1, 2, 3}, {0, 4, 5}, {0, 0, 6}}, 0, 0, {1, 4, 6}, {0, 0, 0},
                   {{1, 2.0 / 3.0, 1.6}, {0, 1, 2.5}, {0, 0, 1}}, 0},
        VectorCase{"repeated real eigenvalue: w = 0 becomes 5 times 0.01 nine times, and "
                   "-1/t triggers the overflow control",
                   {{2, 1}, {0, 2}}, 0, 1, {2, 2}, {0, 0}, {{1, -1}, {0, 5.000000000000001e-18}}, 0},
        VectorCase{"real eigenvalue below a complex pair: a real 2x2 solve with x = -1, "
                   "y = 1",
                   {{0, -1, 1}, {1, 0, 2}, {0, 0, 3}}, 0, 2, {0, 0, 3}, {1, -1, 0},
                   {{-1, 0, 0.1}, {0, 1, 0.7}, {0, 0, 1}}, 4},
        VectorCase{"real eigenvalue above a complex pair: complex_divide(1, -2, 3, -1)",
                   {{3, 1, 2}, {0, 0, -1}, {0, 1, 0}}, 0, 2, {3, 0, 0}, {0, 1, -1},
                   {{1, 0.5, -0.5}, {0, -1, 0}, {0, 0, 1}}, 4},
        VectorCase{"a component of 2^27: adding its reciprocal no longer changes it, the "
                   "column formed so far is divided by it",
                   {{2, -control_at}, {0, 1}}, 0, 1, {2, 1}, {0, 0}, {{1, 1}, {0, 1.0 / control_at}}, 0},
        VectorCase{"a component just below 2^27 stays", {{2, -just_below}, {0, 1}}, 0, 1,
                   {2, 1}, {0, 0}, {{1, just_below}, {0, 1}}, 0},
        // The component -(2^1000 / 2^-1074) overflows even after the row is
        // solved again for the column scaled down twice. The overflow control
        // then leaves the limit of its division, not inf/inf: the vector
        // (-2^2074, 1) normalised is (-1, 0) in doubles.
        VectorCase{"a component beyond the range leaves its limit",
                   {{std::ldexp(1.0, -1074), std::ldexp(1.0, 1000)}, {0, 0}}, 0, 1,
                   {std::ldexp(1.0, -1074), 0}, {0, 0}, {{1, -1}, {0, 0}}, 0}));

// With u = 2^-500, a pair u +- iu and a real eigenvalue u, coupled by 2^600:
// the divisor of the next component is about u^2 (a 2 x 2 block against the
// real vector) or u (a real row against the complex vector), and the
// component overflows. The row is solved again for the column scaled down by
// 2^-512; the vector keeps its direction, its earlier components are
// negligible beside the new one.
TEST(QrRescue, AnOverflowingRowIsSolvedAgainScaledDown)
{
    const double u = std::ldexp(1.0, -500);
    const double c = std::ldexp(1.0, 600);
    // Real vector of u, the pair above it: (1, -1, 2^-1100 -> 0).
    Qr below({{u, u, c}, {-u, u, c}, {0, 0, u}}, 0, 2);
    EXPECT_EQ(below.ierr, -1);
    EXPECT_EQ(below.wi, (std::vector<double>{u, -u, 0}));
    EXPECT_EQ(below.b[0][2], 1.0);
    EXPECT_EQ(below.b[1][2], -1.0);
    EXPECT_EQ(below.b[2][2], 0.0);
    // Complex vector of u + iu, the real root above it: (1 - i, 0, 0).
    Qr above({{u, c, c}, {0, u, u}, {0, -u, u}}, 0, 2);
    EXPECT_EQ(above.ierr, -1);
    EXPECT_EQ(above.wi, (std::vector<double>{0, u, -u}));
    EXPECT_TRUE(above.b == (TestMatrix{{1, 1, -1}, {0, 0, 0}, {0, 0, 0}}));
}

TEST(ComplexDivide, Examples)
{
    struct {
        double ar, ai, br, bi, re, im;
    } cases[] = {
        {1, 0, 0, 1, 0, -1},
        {1e300, 1e300, 1e300, 1e300, 1, 0},  // scaled: no overflow
        {3, 4, 1, 2, 2.1999999999999997, -0.39999999999999997},
    };
    for (auto& c : cases) {
        TestMatrix m(2);
        complex_divide(c.ar, c.ai, c.br, c.bi, m.ptr(), 1, 0, 1);
        EXPECT_EQ(m[1][0], c.re);
        EXPECT_EQ(m[1][1], c.im);
    }
}

} // namespace
