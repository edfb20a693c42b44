// The accuracy table: families of test matrices for the non-symmetric
// eigenproblem, in the manner of the serious test suites (zero, identity,
// Jordan, diagonal and Schur-form matrices with prescribed spectra conjugated
// by orthogonal and by ill-conditioned matrices, random and integer matrices,
// isolated rows and columns, badly scaled, repeated complex pairs, companion
// matrices), each at several orders and, for some, scaled near the overflow and
// the underflow thresholds.
//
// Every matrix comes from TestRandom, so it is the same on every platform
// (up to the last bit of pow, cos and sin for a few spectra). The test program
// (tests/solver/test_accuracy.cpp), the LAPACK comparison (tools/accuracy) and the
// reproducibility corpus all build their matrices from here.
#ifndef KORVANE_ACCURACY_CASES_H
#define KORVANE_ACCURACY_CASES_H

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "test_matrix.h"

namespace accuracy {

using cplx = std::complex<double>;

constexpr double ulp = DBL_EPSILON;  // 2^-52, LAPACK's "precision"

enum class Scaling { none, big, small };

inline const char* scaling_name(Scaling s)
{
    return s == Scaling::none ? "" : s == Scaling::big ? "big" : "small";
}

// A matrix of the table with what is known about it.
struct Built {
    TestMatrix a;          // as handed to the solver
    int scale_exp = 0;     // a = 2^scale_exp * m for the unscaled matrix m
                           // (exact up to the underflow of small entries)
    bool known = false;    // spectrum holds the eigenvalues of m
    std::vector<cplx> spectrum;
    // The matrix is diagonalisable with well-conditioned eigenvectors (diagonal,
    // normal): first-order perturbation bounds hold even for repeated or
    // clustered eigenvalues, and the Hoelder term of the eigenvalue tolerance
    // is not needed.
    bool semisimple = false;
    // m = D M D^-1 for this diagonal D with a moderately scaled M; empty
    // means D = I. The eigenvalue tolerance is measured on M.
    std::vector<double> d;
    // A bound on the 1-norm of the rounding in forming m from its factors:
    // the spectrum is that of the exact product, not of the stored m.
    double form_error = 0.0;
};

// ---------------------------------------------------------------- helpers

inline uint64_t seed_of(const std::string& name, int n)
{
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h ^ (static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ULL);
}

inline TestMatrix transpose(const TestMatrix& a)
{
    TestMatrix t(a.n());
    for (int i = 0; i < a.n(); ++i)
        for (int j = 0; j < a.n(); ++j)
            t[j][i] = a[i][j];
    return t;
}

inline double max_abs(const TestMatrix& a)
{
    double m = 0.0;
    for (int i = 0; i < a.n(); ++i)
        for (int j = 0; j < a.n(); ++j)
            m = std::fmax(m, std::fabs(a[i][j]));
    return m;
}

// A random orthogonal matrix: the product of n Householder reflections
// I - 2 v v^T / (v^T v) with random v.
inline TestMatrix random_orthogonal(int n, TestRandom& rnd)
{
    TestMatrix q = TestMatrix::identity(n);
    std::vector<double> v(n), qv(n);
    for (int k = 0; k < n; ++k) {
        double vv = 0.0;
        for (int i = 0; i < n; ++i) {
            v[i] = rnd.uniform();
            vv += v[i] * v[i];
        }
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int j = 0; j < n; ++j)
                s += q[i][j] * v[j];
            qv[i] = 2.0 * s / vv;
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                q[i][j] -= qv[i] * v[j];
    }
    return q;
}

// The spectra of LAPACK's test generators, between ulp and 1.
inline std::vector<double> spectrum_values(const std::string& kind, int n, TestRandom& rnd)
{
    std::vector<double> d(n);
    for (int i = 0; i < n; ++i) {
        const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        if (kind == "arith")
            d[i] = 1.0 - (1.0 - ulp) * t;
        else if (kind == "geom")
            d[i] = std::pow(ulp, t);
        else if (kind == "clustered")  // one at 1, the rest clustered at ulp
            d[i] = i == 0 ? 1.0 : ulp;
        else  // "random": uniform in [ulp, 1]
            d[i] = ulp + (1.0 - ulp) * 0.5 * (rnd.uniform() + 1.0);
    }
    return d;
}

// Upper quasi-triangular T with the values d: a 2 x 2 block
// [[d_i, 2 d_{i+1}], [-d_{i+1}/2, d_i]] (eigenvalues d_i +- i d_{i+1}) at rows
// i, i+1 for i = 1, 5, 9, ..., real d_i elsewhere; above the diagonal random
// entries in [-1, 1] when upper is true.
inline TestMatrix schur_form(const std::vector<double>& d, TestRandom& rnd, bool upper,
                             std::vector<cplx>* spectrum)
{
    const int n = static_cast<int>(d.size());
    TestMatrix t(n);
    spectrum->clear();
    for (int i = 0; i < n; ++i) {
        if (upper)
            for (int j = i + 1; j < n; ++j)
                t[i][j] = rnd.uniform();
        t[i][i] = d[i];
    }
    for (int i = 0; i < n;) {
        if (i % 4 == 1 && i + 1 < n) {
            const double re = d[i], im = d[i + 1];
            t[i][i] = re;
            t[i + 1][i + 1] = re;
            t[i][i + 1] = 2.0 * im;
            t[i + 1][i] = -0.5 * im;
            spectrum->push_back({re, im});
            spectrum->push_back({re, -im});
            i += 2;
        } else {
            spectrum->push_back({d[i], 0.0});
            i += 1;
        }
    }
    return t;
}

// X T X^-1 for X orthogonal (ill = false) or X = U S V^T with singular values
// from 1 down to sqrt(ulp), condition number about 1/sqrt(ulp) (ill = true).
inline void conjugate(Built& b, const TestMatrix& t, TestRandom& rnd, bool ill)
{
    const int n = t.n();
    TestMatrix x, xinv;
    if (!ill) {
        x = random_orthogonal(n, rnd);
        xinv = transpose(x);
    } else {
        TestMatrix u = random_orthogonal(n, rnd), v = random_orthogonal(n, rnd);
        TestMatrix us(n), vsi(n);
        for (int j = 0; j < n; ++j) {
            const double s = n > 1 ? std::pow(ulp, 0.5 * j / (n - 1)) : 1.0;
            for (int i = 0; i < n; ++i) {
                us[i][j] = u[i][j] * s;
                vsi[i][j] = v[i][j] / s;
            }
        }
        x = us * transpose(v);
        xinv = vsi * transpose(u);
    }
    b.a = x * t * xinv;
    b.form_error = ulp * x.norm1() * t.norm1() * xinv.norm1();
}

// The eigenvalues of the symmetric tridiagonal matrix with diagonal d and
// off-diagonal e (e[i] joins i and i+1), by bisection on Sturm counts, each
// to the last bit that bisection resolves.
inline std::vector<double> symmetric_tridiagonal_eigenvalues(const std::vector<double>& d,
                                                             const std::vector<double>& e)
{
    const int n = static_cast<int>(d.size());
    double lo = d[0], hi = d[0];
    for (int i = 0; i < n; ++i) {
        const double r = (i > 0 ? std::fabs(e[i - 1]) : 0.0) + (i + 1 < n ? std::fabs(e[i]) : 0.0);
        lo = std::fmin(lo, d[i] - r);
        hi = std::fmax(hi, d[i] + r);
    }
    // The number of eigenvalues below x.
    auto below = [&](double x) {
        int count = 0;
        double q = 1.0;
        for (int i = 0; i < n; ++i) {
            q = d[i] - x - (i > 0 ? e[i - 1] * e[i - 1] / q : 0.0);
            if (q == 0.0)
                q = -DBL_EPSILON * (std::fabs(x) + 1.0);
            count += q < 0.0;
        }
        return count;
    };
    std::vector<double> w(n);
    for (int k = 0; k < n; ++k) {
        double a = lo, b = hi;
        for (;;) {
            const double m = 0.5 * (a + b);
            if (!(m > a && m < b))
                break;
            (below(m) > k ? b : a) = m;
        }
        w[k] = 0.5 * (a + b);
    }
    return w;
}

// ---------------------------------------------------------------- families

inline Built make_family(const std::string& f, int n)
{
    TestRandom rnd(seed_of(f, n));
    Built b;
    auto known_real_diagonal = [&](const TestMatrix& a) {
        b.known = true;
        b.semisimple = true;
        for (int i = 0; i < n; ++i)
            b.spectrum.push_back({a[i][i], 0.0});
    };
    const std::string spectra[] = {"arith", "geom", "clustered", "random"};
    if (f == "zero") {
        b.a = TestMatrix(n);
        known_real_diagonal(b.a);
    } else if (f == "identity") {
        b.a = TestMatrix::identity(n);
        known_real_diagonal(b.a);
    } else if (f == "jordan") {
        b.a = TestMatrix::identity(n);
        for (int i = 0; i + 1 < n; ++i)
            b.a[i][i + 1] = 1.0;
        known_real_diagonal(b.a);
        b.semisimple = false;
    } else if (f.rfind("diag_", 0) == 0) {
        std::vector<double> d = spectrum_values(f.substr(5), n, rnd);
        b.a = TestMatrix(n);
        for (int i = 0; i < n; ++i)
            b.a[i][i] = d[i];
        known_real_diagonal(b.a);
    } else if (f.rfind("schur_orth_", 0) == 0 || f.rfind("schur_ill_", 0) == 0) {
        const bool ill = f.rfind("schur_ill_", 0) == 0;
        const std::string kind = f.substr(ill ? 10 : 11);
        std::vector<double> d = spectrum_values(kind, n, rnd);
        TestMatrix t = schur_form(d, rnd, true, &b.spectrum);
        conjugate(b, t, rnd, ill);
        b.known = true;
    } else if (f == "random") {
        b.a = random_matrix(n, rnd.below(1 << 30));
    } else if (f == "integer") {  // entries -5..5
        b.a = TestMatrix(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                b.a[i][j] = rnd.below(11) - 5;
    } else if (f == "integer_sparse") {  // entries -1, 0, 1: many ties and zeros
        b.a = TestMatrix(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                b.a[i][j] = rnd.below(3) - 1;
    } else if (f == "isolated_random") {  // random, some rows and columns zeroed
        b.a = random_matrix(n, rnd.below(1 << 30));
        isolate_some(b.a, rnd.below(1 << 30), n / 5 + 1, n / 6 + 1);
    } else if (f == "isolated_known") {
        // P [[U1 * *], [0 M *], [0 0 U2]] P^T: U1, U2 upper triangular with
        // known diagonals (the isolated eigenvalues), M = Q T Q^T, P a random
        // permutation.
        const int k1 = n / 5 + 1, k2 = n / 6 + 1, m = n - k1 - k2;
        std::vector<double> d = spectrum_values("random", m, rnd);
        std::vector<cplx> inner;
        TestMatrix t = schur_form(d, rnd, true, &inner);
        Built mid;
        conjugate(mid, t, rnd, false);
        TestMatrix blk(n);
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j)
                blk[i][j] = rnd.uniform();
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                blk[k1 + i][k1 + j] = mid.a[i][j];
        for (int i = 0; i < k1; ++i)
            b.spectrum.push_back({blk[i][i], 0.0});
        for (int i = n - k2; i < n; ++i)
            b.spectrum.push_back({blk[i][i], 0.0});
        b.spectrum.insert(b.spectrum.end(), inner.begin(), inner.end());
        std::vector<int> p(n);
        for (int i = 0; i < n; ++i)
            p[i] = i;
        for (int i = n - 1; i > 0; --i)
            std::swap(p[i], p[rnd.below(i + 1)]);
        b.a = TestMatrix(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                b.a[p[i]][p[j]] = blk[i][j];
        b.known = true;
        b.form_error = mid.form_error;
    } else if (f == "badly_scaled" || f == "badly_scaled_random") {
        // D M D^-1 with D = 2^k from about 1e-50 to 1e50 (exact scalings):
        // entries from about 1e-100 to 1e100.
        Built mid;
        if (f == "badly_scaled") {
            std::vector<double> d = spectrum_values("random", n, rnd);
            TestMatrix t = schur_form(d, rnd, true, &b.spectrum);
            conjugate(mid, t, rnd, false);
            b.known = true;
            b.form_error = mid.form_error;
        } else {
            mid.a = random_matrix(n, rnd.below(1 << 30));
        }
        b.d.resize(n);
        for (int i = 0; i < n; ++i)
            b.d[i] = std::ldexp(1.0, static_cast<int>(std::lround(332.0 * i / (n - 1))) - 166);
        b.a = TestMatrix(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                b.a[i][j] = b.d[i] * mid.a[i][j] / b.d[j];
    } else if (f == "jordan_blocks") {
        // Jordan blocks of order 4 with eigenvalues 1, 2, ..., conjugated by
        // a random orthogonal matrix.
        TestMatrix t(n);
        for (int i = 0; i < n; ++i) {
            t[i][i] = 1.0 + i / 4;
            if (i % 4 != 3 && i + 1 < n)
                t[i][i + 1] = 1.0;
            b.spectrum.push_back({t[i][i], 0.0});
        }
        conjugate(b, t, rnd, false);
        b.known = true;
    } else if (f == "repeated_pairs" || f == "repeated_pairs_coupled") {
        // The pair 1 +- 2i repeated n/2 times (and 1 when n is odd), in
        // uncoupled blocks (a normal matrix after the orthogonal
        // conjugation) or coupled by a random upper part (defective).
        const bool coupled = f == "repeated_pairs_coupled";
        TestMatrix t(n);
        for (int i = 0; i < n; ++i) {
            if (coupled)
                for (int j = i + 1; j < n; ++j)
                    t[i][j] = rnd.uniform();
            t[i][i] = 1.0;
        }
        for (int i = 0; i + 1 < n; i += 2) {
            t[i][i + 1] = coupled ? 4.0 : 2.0;
            t[i + 1][i] = coupled ? -1.0 : -2.0;
            b.spectrum.push_back({1.0, 2.0});
            b.spectrum.push_back({1.0, -2.0});
        }
        if (n % 2)
            b.spectrum.push_back({1.0, 0.0});
        conjugate(b, t, rnd, false);
        b.known = true;
        b.semisimple = !coupled;
    } else if (f == "companion_unity") {  // x^n - 1: the n-th roots of unity
        b.a = TestMatrix(n);
        b.a[0][n - 1] = 1.0;
        for (int i = 1; i < n; ++i)
            b.a[i][i - 1] = 1.0;
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < n; ++k)
            b.spectrum.push_back(std::polar(1.0, 2.0 * pi * k / n));
        b.known = true;
        b.semisimple = true;  // distinct eigenvalues, a normal matrix
    } else if (f == "companion_wilkinson") {  // prod (x - k), k = 1..n
        std::vector<double> c(n + 1, 0.0);
        c[0] = 1.0;
        for (int k = 1; k <= n; ++k)
            for (int i = k; i >= 1; --i)
                c[i] -= k * c[i - 1];
        b.a = TestMatrix(n);
        for (int j = 0; j < n; ++j)
            b.a[0][j] = -c[j + 1];
        for (int i = 1; i < n; ++i)
            b.a[i][i - 1] = 1.0;
        for (int k = 1; k <= n; ++k)
            b.spectrum.push_back({static_cast<double>(k), 0.0});
        b.known = true;
        // The coefficients beyond 2^53 are rounded: the rounding of each is
        // a perturbation of the first row.
        double e = 0.0;
        for (int j = 1; j <= n; ++j)
            e += std::fabs(c[j]) * ulp;
        b.form_error = e;
    } else if (f == "frank") {
        // Upper Hessenberg, a_ij = n - max(i, j) (0-based) for j >= i - 1;
        // determinant 1, its small eigenvalues very ill-conditioned.
        b.a = TestMatrix(n);
        for (int i = 0; i < n; ++i)
            for (int j = std::max(i - 1, 0); j < n; ++j)
                b.a[i][j] = n - std::max(i, j);
    } else if (f == "chow") {
        // Lower Hessenberg matrix of ones (Chow's matrix with alpha = 1,
        // delta = 0): the eigenvalue 0 with multiplicity n/2 (rounded
        // down), defective, and 4 cos^2(k pi / (n + 2)), k = 1..n - n/2.
        b.a = TestMatrix(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= std::min(i + 1, n - 1); ++j)
                b.a[i][j] = 1.0;
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < n / 2; ++k)
            b.spectrum.push_back({0.0, 0.0});
        for (int k = 1; k <= n - n / 2; ++k) {
            const double c = std::cos(k * pi / (n + 2));
            b.spectrum.push_back({4.0 * c * c, 0.0});
        }
        b.known = true;
    } else if (f == "lesp") {
        // Tridiagonal, diagonal -(5, 7, ..., 2n+3), superdiagonal 1/2, 1/3,
        // ..., 1/n, subdiagonal 2, 3, ..., n: D T D^-1 for the symmetric T
        // with that diagonal and off-diagonal 1, D = diag(1!, 2!, ..., n!).
        // Real eigenvalues, more sensitive the more negative they are.
        b.a = TestMatrix(n);
        std::vector<double> d(n), e(n > 1 ? n - 1 : 0, 1.0);
        for (int i = 0; i < n; ++i) {
            d[i] = -(5.0 + 2.0 * i);
            b.a[i][i] = d[i];
            if (i + 1 < n) {
                b.a[i][i + 1] = 1.0 / (i + 2);
                b.a[i + 1][i] = i + 2;
            }
        }
        for (double x : symmetric_tridiagonal_eigenvalues(d, e))
            b.spectrum.push_back({x, 0.0});
        b.known = true;
        b.semisimple = true;
        // The rounding of 1/k, and the bisection's own error, perturb T.
        b.form_error = 0.25 * ulp + 4.0 * ulp * (2 * n + 5);
    } else if (f == "kahan") {
        // Kahan's upper triangular matrix diag(1, s, ..., s^(n-1)) (I - c N),
        // N the ones above the diagonal, s = sin 1.2, c = cos 1.2, with
        // 25 ulp (n - i) added to diagonal entry i to keep the entries
        // apart: its eigenvalues are the stored diagonal, most of them very
        // ill-conditioned, the largest (near 1) moderately.
        b.a = TestMatrix(n);
        const double s = std::sin(1.2), c = std::cos(1.2);
        double si = 1.0;
        for (int i = 0; i < n; ++i) {
            b.a[i][i] = si + 25.0 * ulp * (n - i);
            for (int j = i + 1; j < n; ++j)
                b.a[i][j] = -c * si;
            si = si * s;
        }
        known_real_diagonal(b.a);
        b.semisimple = false;
    } else if (f == "redheffer") {
        // Redheffer's matrix of zeros and ones: a_ij = 1 when i + 1 divides
        // j + 1 or j = 0. The eigenvalue 1 of multiplicity
        // n - floor(log2 n) - 1, defective, two real eigenvalues near
        // +-sqrt(n) and the rest small.
        b.a = TestMatrix(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                b.a[i][j] = j == 0 || (j + 1) % (i + 1) == 0 ? 1.0 : 0.0;
    } else if (f == "forsythe") {
        // A Jordan block of 0 with sqrt(ulp) = 2^-26 in its bottom left
        // corner: the eigenvalues are the n-th roots of 2^-26, all of them
        // ill-conditioned.
        b.a = TestMatrix(n);
        for (int i = 0; i + 1 < n; ++i)
            b.a[i][i + 1] = 1.0;
        const double alpha = std::ldexp(1.0, -26);
        b.a[n - 1][0] = alpha;
        const double pi = 3.14159265358979323846;
        const double r = std::pow(alpha, 1.0 / n);
        for (int k = 0; k < n; ++k)
            b.spectrum.push_back(std::polar(r, 2.0 * pi * k / n));
        b.known = true;
    }
    return b;
}

// Scale by a power of two that takes the largest entry to between
// overflow/(4n) and overflow/n (big) or between n and 4n times the underflow
// threshold DBL_MIN (small).
inline void apply_scaling(Built& b, Scaling s)
{
    if (s == Scaling::none)
        return;
    const int n = b.a.n();
    double m = max_abs(b.a);
    if (m == 0.0)
        m = 1.0;
    int em;
    std::frexp(m, &em);  // m in [2^(em-1), 2^em)
    int en;
    std::frexp(static_cast<double>(n), &en);  // n in [2^(en-1), 2^en)
    // big: m 2^e < 2^(1024 - en) <= overflow/n; small: m 2^e >= 2^(en - 1022) >= n DBL_MIN
    const int e = s == Scaling::big ? 1024 - en - em : (en - 1022) - (em - 1);
    b.scale_exp = e;
    b.a = times_power_of_two(b.a, e);
}

inline Built make_case(const std::string& family, int n, Scaling s)
{
    Built b = make_family(family, n);
    apply_scaling(b, s);
    return b;
}

// ---------------------------------------------------------------- the table

// A case of the table. Every case must end normally with both test ratios
// below 20 and, where the spectrum is known, the eigenvalues within
// tolerance; scaled near the overflow and the underflow thresholds, every
// family does as well as its unscaled self, because the solve brings the
// matrix into the range where the QR stage's products of two entries stay
// finite and normal.
struct Case {
    std::string family;
    int n;
    Scaling scaling;

    std::string name() const
    {
        std::string s = family + "_n" + std::to_string(n);
        if (scaling != Scaling::none)
            s += std::string("_") + scaling_name(scaling);
        return s;
    }
};

// How GoogleTest prints a case, in its messages and the test's parameter:
// by its name.
inline void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name();
}

inline const std::vector<std::string>& scalable_families()
{
    static const std::vector<std::string> f = {
        "zero", "identity", "jordan",
        "diag_arith", "diag_geom", "diag_clustered", "diag_random",
        "schur_orth_arith", "schur_orth_geom", "schur_orth_clustered", "schur_orth_random",
        "schur_ill_arith", "schur_ill_geom", "schur_ill_clustered", "schur_ill_random",
        "random",
    };
    return f;
}

// The families that are not scaled, with their orders.
struct FamilyOrders {
    std::string family;
    std::vector<int> orders;
};

inline const std::vector<FamilyOrders>& other_families()
{
    static const std::vector<FamilyOrders> f = {
        {"random", {2, 3, 200}},
        {"integer", {5, 20, 60, 120}},
        {"integer_sparse", {5, 20, 60, 120}},
        {"isolated_random", {5, 20, 60, 120}},
        {"isolated_known", {5, 20, 60, 120}},
        {"badly_scaled", {5, 20, 60, 120}},
        {"badly_scaled_random", {5, 20, 60, 120}},
        {"jordan_blocks", {8, 20, 60, 120}},
        {"repeated_pairs", {5, 20, 60, 120}},
        {"repeated_pairs_coupled", {5, 20, 60, 120}},
        {"companion_unity", {5, 20, 60, 120}},
        {"companion_wilkinson", {5, 10, 20}},
    };
    return f;
}

// Matrices of a published test collection, built from their definitions,
// whose eigenvector matrices are very ill-conditioned (1e14 to 1e30) while
// many of their eigenvalues are not: the cases where the condition numbers
// must come from left eigenvectors computed one by one. Not in the table.
inline std::vector<Case> nonnormal_cases()
{
    return {{"lesp", 20, Scaling::none},      {"lesp", 100, Scaling::none},
            {"kahan", 20, Scaling::none},     {"kahan", 100, Scaling::none},
            {"redheffer", 50, Scaling::none}, {"redheffer", 200, Scaling::none},
            {"chow", 20, Scaling::none},      {"chow", 50, Scaling::none}};
}

inline std::vector<Case> table()
{
    std::vector<Case> cases;
    for (const std::string& f : scalable_families())
        for (int n : {5, 20, 60, 120})
            for (Scaling s : {Scaling::none, Scaling::big, Scaling::small})
                cases.push_back({f, n, s});
    for (const FamilyOrders& fo : other_families())
        for (int n : fo.orders)
            cases.push_back({fo.family, n, Scaling::none});
    return cases;
}

}  // namespace accuracy

#endif
