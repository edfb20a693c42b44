// The orthogonal engine's real Schur form (solver/orthogonal): a table of
// Hessenberg matrices, each of which must become T = Z^T H Z with Z
// orthogonal and T quasi-triangular in standard form, to the rounding of the
// order; the same bits of T, Z, wr and wi on 1 to 8 threads; and the
// eigenvalues alone with the bits of the full run.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "accuracy_cases.h"
#include "korvane.hpp"
#include "orthogonal/real_schur.h"
#include "test_matrix.h"
#include "thread/worker_pool.h"

using namespace korvane;

namespace {

const double eps = DBL_EPSILON;

// H with Z = I through the stage; T in place of H.
struct Schur {
    TestMatrix t, z;
    std::vector<double> wr, wi;
    int ierr = 0;

    Schur(const TestMatrix& h, int threads, bool want_t = true, int budget = -1)
        : t(h), z(TestMatrix::identity(h.n())), wr(h.n(), NAN), wi(h.n(), NAN)
    {
        WorkerPool pool(threads, 0.0);
        const int n = h.n();
        real_schur_form(n, t[0], n, want_t ? z[0] : nullptr, n, want_t, wr.data(), wi.data(), &ierr, pool,
                        budget);
    }
};

bool same_bits(const std::vector<double>& x, const std::vector<double>& y)
{
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// The upper Hessenberg form of a by Householder reflections (plain, for the
// tests only).
TestMatrix hessenberg_of(TestMatrix a)
{
    const int n = a.n();
    for (int c = 0; c + 2 < n; ++c) {
        double norm = 0.0;
        for (int i = c + 1; i < n; ++i)
            norm += a[i][c] * a[i][c];
        norm = std::sqrt(norm);
        if (norm == 0.0)
            continue;
        std::vector<double> v(n, 0.0);
        const double alpha = a[c + 1][c] >= 0 ? -norm : norm;
        v[c + 1] = a[c + 1][c] - alpha;
        for (int i = c + 2; i < n; ++i)
            v[i] = a[i][c];
        double vv = 0.0;
        for (int i = c + 1; i < n; ++i)
            vv += v[i] * v[i];
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int i = c + 1; i < n; ++i)
                s += v[i] * a[i][j];
            for (int i = c + 1; i < n; ++i)
                a[i][j] -= 2.0 * s / vv * v[i];
        }
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int j = c + 1; j < n; ++j)
                s += a[i][j] * v[j];
            for (int j = c + 1; j < n; ++j)
                a[i][j] -= 2.0 * s / vv * v[j];
        }
        for (int i = c + 2; i < n; ++i)
            a[i][c] = 0.0;
    }
    return a;
}

TestMatrix random_hessenberg(int n, uint64_t seed)
{
    TestRandom rnd(seed);
    TestMatrix h(n);
    for (int i = 0; i < n; ++i)
        for (int j = std::max(0, i - 1); j < n; ++j)
            h[i][j] = rnd.uniform();
    return h;
}

// ||H - Z T Z^T||_F / (||H||_F n eps) and ||Z^T Z - I||_F / (n eps).
double residual(const TestMatrix& h, const Schur& s)
{
    const int n = h.n();
    TestMatrix zt(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            zt[i][j] = s.z[j][i];
    TestMatrix r = s.z * s.t * zt;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            sum += (h[i][j] - r[i][j]) * (h[i][j] - r[i][j]);
    const double norm = h.norm_frobenius();
    return norm == 0.0 ? std::sqrt(sum) : std::sqrt(sum) / (norm * n * eps);
}

double orthogonality(const Schur& s)
{
    const int n = s.z.n();
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double d = i == j ? -1.0 : 0.0;
            for (int k = 0; k < n; ++k)
                d += s.z[k][i] * s.z[k][j];
            sum += d * d;
        }
    return std::sqrt(sum) / (n * eps);
}

// Quasi-triangular in standard form, and wr, wi read from its blocks.
std::string form_fault(const Schur& s)
{
    const TestMatrix& t = s.t;
    const int n = t.n();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j + 1 < i; ++j)
            if (t[i][j] != 0.0)
                return "nonzero below the subdiagonal at " + std::to_string(i) + "," + std::to_string(j);
    for (int j = 0; j < n;) {
        if (j + 1 < n && t[j + 1][j] != 0.0) {
            if (j + 2 < n && t[j + 2][j + 1] != 0.0)
                return "two subdiagonal elements in a row at " + std::to_string(j);
            if (t[j][j] != t[j + 1][j + 1] || !(t[j][j + 1] * t[j + 1][j] < 0.0))
                return "2x2 block not in standard form at " + std::to_string(j);
            if (s.wr[j] != t[j][j] || s.wr[j + 1] != t[j][j] || !(s.wi[j] > 0.0) || s.wi[j + 1] != -s.wi[j])
                return "wr, wi not those of the block at " + std::to_string(j);
            j += 2;
        } else {
            if (s.wr[j] != t[j][j] || s.wi[j] != 0.0)
                return "wr, wi not the diagonal entry at " + std::to_string(j);
            j += 1;
        }
    }
    return "";
}

struct Case {
    const char* why;
    std::function<TestMatrix()> make;
};

TestMatrix family(const std::string& name, int n)
{
    return hessenberg_of(accuracy::make_family(name, n).a);
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"random Hessenberg, order 1", [] { return random_hessenberg(1, 1); }},
        {"random Hessenberg, order 2", [] { return random_hessenberg(2, 2); }},
        {"random Hessenberg, order 12: the double-shift iteration alone", [] { return random_hessenberg(12, 3); }},
        {"random Hessenberg, order 90: one level of windows", [] { return random_hessenberg(90, 4); }},
        {"random Hessenberg, order 260: windows within windows", [] { return random_hessenberg(260, 5); }},
        {"zero matrix: every eigenvalue at once",
         [] { return TestMatrix(100); }},
        {"zero subdiagonals every 7 rows: many blocks split from the start",
         [] {
             TestMatrix h = random_hessenberg(120, 6);
             for (int i = 7; i < 120; i += 7)
                 h[i][i - 1] = 0.0;
             return h;
         }},
        {"Jordan block of order 100 (ones above the diagonal): one defective eigenvalue",
         [] {
             TestMatrix h(100);
             for (int i = 0; i < 100; ++i) {
                 h[i][i] = 2.0;
                 if (i + 1 < 100)
                     h[i][i + 1] = 1.0;
             }
             return h;
         }},
        {"nearly defective: a Jordan block on the subdiagonal with a tiny corner, eigenvalues on a circle",
         [] {
             TestMatrix h(96);
             for (int i = 1; i < 96; ++i)
                 h[i][i - 1] = 1.0;
             h[0][95] = 1e-12;
             return h;
         }},
        {"graded: entries falling by 10^-(i+j)/10 across the matrix", [] {
             TestMatrix h = random_hessenberg(150, 7);
             for (int i = 0; i < 150; ++i)
                 for (int j = 0; j < 150; ++j)
                     h[i][j] *= std::pow(10.0, -(i + j) / 10.0);
             return h;
         }},
        {"clustered: eigenvalues 1 + 1e-8 k conjugated by an orthogonal matrix",
         [] { return family("schur_orth_clustered", 120); }},
        {"companion matrix: the shifts meet a cyclic structure", [] { return family("companion_unity", 120); }},
        {"random dense matrix reduced, order 200", [] { return family("random", 200); }},
        {"repeated complex pairs, coupled", [] { return family("repeated_pairs_coupled", 120); }},
        {"ill-conditioned Schur form, geometric spectrum", [] { return family("schur_ill_geom", 120); }},
        {"Jordan blocks of several sizes", [] { return family("jordan_blocks", 120); }},
        {"badly scaled rows and columns", [] { return family("badly_scaled_random", 120); }},
    };
    return table;
}

TEST(RealSchur, EveryCaseBecomesAnOrthogonalSchurFormInStandardForm)
{
    for (const Case& c : cases()) {
        const TestMatrix h = c.make();
        const Schur s(h, 1);
        SCOPED_TRACE(c.why);
        ASSERT_EQ(s.ierr, -1);
        EXPECT_EQ(form_fault(s), "");
        EXPECT_LE(residual(h, s), 4.0);
        EXPECT_LE(orthogonality(s), 6.0);
    }
}

TEST(RealSchur, SameBitsOnOneToEightThreads)
{
    for (const Case& c : cases()) {
        const TestMatrix h = c.make();
        if (h.n() < 90)
            continue;
        const Schur one(h, 1);
        SCOPED_TRACE(c.why);
        for (int threads = 2; threads <= 8; ++threads) {
            const Schur many(h, threads);
            EXPECT_TRUE(many.t.same_bits(one.t) && many.z.same_bits(one.z)) << threads << " threads";
            EXPECT_TRUE(same_bits(many.wr, one.wr) && same_bits(many.wi, one.wi)) << threads << " threads";
        }
    }
}

TEST(RealSchur, EigenvaluesAloneHaveTheBitsOfTheFullRun)
{
    for (const Case& c : cases()) {
        const TestMatrix h = c.make();
        const Schur full(h, 1);
        const Schur values(h, 3, false);
        SCOPED_TRACE(c.why);
        EXPECT_EQ(values.ierr, full.ierr);
        EXPECT_TRUE(same_bits(values.wr, full.wr) && same_bits(values.wi, full.wi));
    }
}

// The accuracy tool's table (tests/accuracy_cases.h), every family at every
// order and scaling there, brought into the stage's range as the library
// brings it and reduced to Hessenberg form: no failure to converge, and the
// residual and orthogonality to the rounding of the order.
TEST(RealSchur, TheAccuracyTableConverges)
{
    for (const accuracy::Case& c : accuracy::table()) {
        TestMatrix a = accuracy::make_case(c.family, c.n, c.scaling).a;
        int exponent = 0;
        scale_into_range(a.n(), a.ptr(), true, &exponent);
        const TestMatrix h = hessenberg_of(a);
        const Schur s(h, 1);
        SCOPED_TRACE(c.name());
        ASSERT_EQ(s.ierr, -1);
        EXPECT_EQ(form_fault(s), "");
        EXPECT_LE(residual(h, s), 4.0);
        EXPECT_LE(orthogonality(s), 6.0);
    }
}

// A budget that runs out: ierr names the eigenvalue sought, those below it
// are unwritten and those above have the bits of the full run.
TEST(RealSchur, ABudgetThatRunsOutIsReportedAsTheEigenvalueSought)
{
    const TestMatrix h = random_hessenberg(200, 11);
    const Schur full(h, 1);
    for (int budget : {0, 3, 12}) {
        const Schur cut(h, 1, true, budget);
        SCOPED_TRACE(budget);
        ASSERT_GE(cut.ierr, 1);
        ASSERT_LE(cut.ierr, 200);
        if (budget == 0) {
            EXPECT_EQ(cut.ierr, 200);
        }
        for (int j = 0; j < cut.ierr; ++j)
            EXPECT_TRUE(std::isnan(cut.wr[j]) && std::isnan(cut.wi[j])) << j;
        for (int j = cut.ierr; j < 200; ++j)
            EXPECT_TRUE(cut.wr[j] == full.wr[j] && cut.wi[j] == full.wi[j]) << j;
    }
}

// The whole engine from a dense matrix, through the library: A = Z T Z^T,
// the bits on any thread count (the pool takes threads above order 500),
// and the eigenvalues alone with the bits of the full run.
TEST(SchurDecompose, ADenseMatrixThroughTheLibrary)
{
    const int n = 600;
    TestRandom rnd(21);
    TestMatrix a(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = rnd.uniform();
    const SchurForm one = schur(n, a[0], n, 1, true, 1);
    ASSERT_TRUE(one.converged());
    Schur s(TestMatrix(n), 1);
    std::copy(one.t().begin(), one.t().end(), s.t[0]);
    std::copy(one.z().begin(), one.z().end(), s.z[0]);
    s.wr = one.wr();
    s.wi = one.wi();
    EXPECT_EQ(form_fault(s), "");
    EXPECT_LE(residual(a, s), 4.0);
    EXPECT_LE(orthogonality(s), 6.0);
    for (int threads : {3, 8}) {
        const SchurForm many = schur(n, a[0], n, 1, true, threads);
        EXPECT_TRUE(many.t() == one.t() && many.z() == one.z() && many.wr() == one.wr() &&
                    many.wi() == one.wi())
            << threads << " threads";
    }
    const SchurForm values = schur(n, a[0], n, 1, false, 2);
    EXPECT_TRUE(values.t().empty() && values.z().empty());
    EXPECT_TRUE(same_bits(values.wr(), one.wr()) && same_bits(values.wi(), one.wi()));
}

// The same matrix held by columns gives the same form, 2^k A the same Z and
// 2^k T, order 1 its entry, and bad input a message.
TEST(SchurDecompose, LayoutScalingAndBadInput)
{
    const TestMatrix a = accuracy::make_family("random", 40).a;
    const SchurForm rows = schur(40, a[0], 40, 1);
    const TestMatrix at = accuracy::transpose(a);
    const SchurForm columns = schur(40, at[0], 1, 40);
    EXPECT_TRUE(rows.t() == columns.t() && rows.z() == columns.z());
    const TestMatrix big = times_power_of_two(a, 600);
    const SchurForm scaled = schur(40, big[0], 40, 1);
    ASSERT_TRUE(scaled.converged());
    EXPECT_TRUE(scaled.z() == rows.z());
    for (size_t k = 0; k < rows.t().size(); ++k)
        EXPECT_EQ(scaled.t()[k], std::ldexp(rows.t()[k], 600)) << k;

    const double one[1] = {-3.5};
    const SchurForm single = schur(1, one, 1, 1);
    EXPECT_TRUE(single.t() == std::vector<double>{-3.5} && single.z() == std::vector<double>{1.0});
    EXPECT_TRUE(single.wr() == std::vector<double>{-3.5} && single.wi() == std::vector<double>{0.0});

    TestMatrix bad = a;
    bad[3][5] = NAN;
    EXPECT_THROW(schur(40, bad[0], 40, 1), std::invalid_argument);
    EXPECT_THROW(schur(-1, a[0], 40, 1), std::invalid_argument);
    EXPECT_THROW(schur(40, nullptr, 40, 1), std::invalid_argument);
    EXPECT_THROW(schur(40, a[0], 40, 1, true, -2), std::invalid_argument);
    EXPECT_EQ(schur(0, a[0], 0, 1).n(), 0);
}

} // namespace
