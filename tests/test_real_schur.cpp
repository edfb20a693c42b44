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
#include "orthogonal/real_schur.h"
#include "test_matrix.h"
#include "worker_pool.h"

using namespace korvane;

namespace {

const double eps = DBL_EPSILON;

// H with Z = I through the stage; T in place of H.
struct Schur {
    // t starts as a copy of H and z as the identity; the stage overwrites both in place through
    // the pointers passed in the constructor.
    TestMatrix t, z;
    // Filled with NaN so that any entry the stage leaves unwritten fails form_fault's exact
    // comparisons and differs in same_bits.
    std::vector<double> wr, wi;
    // The tests require -1 after a successful run before they read t, z, wr or wi.
    int ierr = 0;

    // With want_t false, a null pointer goes in place of Z, so z stays the identity and only wr
    // and wi are compared.
    Schur(const TestMatrix& h, int threads, bool want_t = true)
        : t(h), z(TestMatrix::identity(h.n())), wr(h.n(), NAN), wi(h.n(), NAN)
    {
        WorkerPool pool(threads, 0.0);
        const int n = h.n();
        // Every leading dimension is n because TestMatrix rows are stored contiguously from t[0]
        // and z[0].
        real_schur_form(n, t[0], n, want_t ? z[0] : nullptr, n, want_t, wr.data(), wi.data(), &ierr, pool);
    }
};

bool same_bits(const std::vector<double>& x, const std::vector<double>& y)
{
    // memcmp compares bits, so it tells 0.0 from -0.0 and counts two equal NaNs as the same, where
    // == would do neither.
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// The upper Hessenberg form of a by Householder reflections (plain, for the
// tests only).
TestMatrix hessenberg_of(TestMatrix a)
{
    const int n = a.n();
    // Column c needs a reflector only while rows c+2 and below exist; for n of 2 or less the loop
    // does nothing.
    for (int c = 0; c + 2 < n; ++c) {
        double norm = 0.0;
        for (int i = c + 1; i < n; ++i)
            norm += a[i][c] * a[i][c];
        norm = std::sqrt(norm);
        // A column already zero below the diagonal is skipped; otherwise v would be zero and vv =
        // 0 would divide below.
        if (norm == 0.0)
            continue;
        std::vector<double> v(n, 0.0);
        // The sign of alpha is opposite to a[c+1][c], so v[c+1] adds two magnitudes instead of
        // cancelling. For the column (3, 4), norm is 5 and alpha is -5, so v = (8, 4) and vv = 80;
        // then s = 40, and the column becomes (3 - 8, 4 - 4) = (-5, 0).
        const double alpha = a[c + 1][c] >= 0 ? -norm : norm;
        v[c + 1] = a[c + 1][c] - alpha;
        for (int i = c + 2; i < n; ++i)
            v[i] = a[i][c];
        double vv = 0.0;
        for (int i = c + 1; i < n; ++i)
            vv += v[i] * v[i];
        // P = I - 2 v v^T / vv is applied from the left to the rows and then from the right to the
        // columns, so the result is similar to a.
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
        // Rounding leaves tiny values where the reflector made zeros; setting them to exactly zero
        // hands the stage a true Hessenberg matrix.
        for (int i = c + 2; i < n; ++i)
            a[i][c] = 0.0;
    }
    return a;
}

// A fixed seed makes each case the same matrix on every run, which the bit comparisons between
// runs need.
TestMatrix random_hessenberg(int n, uint64_t seed)
{
    TestRandom rnd(seed);
    TestMatrix h(n);
    // Row i is filled from the subdiagonal on; entries further left keep the values TestMatrix(n)
    // gave them.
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
    // Z T Z^T is formed, not Z^T H Z, so the residual is measured against the given H. With n =
    // 100 and ||H||_F = 10, the limit of 4 allows a Frobenius residual of about 8.9e-13.
    TestMatrix r = s.z * s.t * zt;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            sum += (h[i][j] - r[i][j]) * (h[i][j] - r[i][j]);
    const double norm = h.norm_frobenius();
    // For the zero matrix, the absolute residual is returned instead of a division by zero.
    return norm == 0.0 ? std::sqrt(sum) : std::sqrt(sum) / (norm * n * eps);
}

double orthogonality(const Schur& s)
{
    const int n = s.z.n();
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // d becomes (Z^T Z)_ij minus the identity entry, with each product summed over the
            // column index k.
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
            // Standard form needs equal diagonal entries and off-diagonal entries of opposite
            // sign. For [[1, 2], [-3, 1]] the product is -6, and the pair is 1 ± i sqrt(6). The !
            // form also rejects NaN.
            if (t[j][j] != t[j + 1][j + 1] || !(t[j][j + 1] * t[j + 1][j] < 0.0))
                return "2x2 block not in standard form at " + std::to_string(j);
            // Only the sign and the symmetry of wi are checked here, not its magnitude.
            if (s.wr[j] != t[j][j] || s.wr[j + 1] != t[j][j] || !(s.wi[j] > 0.0) || s.wi[j + 1] != -s.wi[j])
                return "wr, wi not those of the block at " + std::to_string(j);
            j += 2;
        } else {
            if (s.wr[j] != t[j][j] || s.wi[j] != 0.0)
                return "wr, wi not the diagonal entry at " + std::to_string(j);
            j += 1;
        }
    }
    // An empty string means no fault; the tests compare against it.
    return "";
}

struct Case {
    const char* why;
    // Called afresh by each test, so every test builds its own copy of the matrix.
    std::function<TestMatrix()> make;
};

TestMatrix family(const std::string& name, int n)
{
    return hessenberg_of(accuracy::make_family(name, n).a);
}

const std::vector<Case>& cases()
{
    // Built once, on the first call.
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
             // Zeros at rows 7, 14, ..., 119 leave 17 splits and 18 diagonal blocks, the last of
             // them of order 1.
             for (int i = 7; i < 120; i += 7)
                 h[i][i - 1] = 0.0;
             return h;
         }},
        {"Jordan block of order 100 (ones above the diagonal): one defective eigenvalue",
         [] {
             TestMatrix h(100);
             // 2 on the diagonal and 1 above it make the matrix upper triangular, so it is already
             // Hessenberg.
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
             // The characteristic polynomial is then λ^96 = 1e-12, which puts the eigenvalues on a
             // circle of radius 10^-0.125, about 0.75.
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
        // ASSERT stops this case's checks so that a failed run's outputs are not examined.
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
        // Only the cases of order 90 or more are run on several threads.
        if (h.n() < 90)
            continue;
        const Schur one(h, 1);
        SCOPED_TRACE(c.why);
        for (int threads = 2; threads <= 8; ++threads) {
            const Schur many(h, threads);
            // Each count from 2 to 8 must match the one-thread run exactly, in T and Z as well as
            // in the eigenvalues.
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
        // The run without T and Z also uses 3 threads, so a difference from the full one-thread
        // run could come from either the mode or the thread count.
        const Schur values(h, 3, false);
        SCOPED_TRACE(c.why);
        EXPECT_EQ(values.ierr, full.ierr);
        EXPECT_TRUE(same_bits(values.wr, full.wr) && same_bits(values.wi, full.wi));
    }
}

} // namespace

// The accuracy tool's table (tests/accuracy_cases.h), every family at every
// order and scaling there, brought into the stage's range as the library
// brings it and reduced to Hessenberg form: no failure to converge, and the
// residual and orthogonality to the rounding of the order.
TEST(RealSchur, TheAccuracyTableConverges)
{
    for (const accuracy::Case& c : accuracy::table()) {
        TestMatrix a = accuracy::make_case(c.family, c.n, c.scaling).a;
        int exponent = 0;
        // The ratios below are taken against h, the scaled and reduced matrix itself, so the
        // exponent is not needed to undo the scaling.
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
