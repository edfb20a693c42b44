// The order of the eigenvalues and the phase of the eigenvectors: the stages
// on eigenvalues chosen for their ties, pairs and extreme magnitudes, and the
// library's options on whole solves.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "korvane.hpp"
#include "korvane_solver.h"

using korvane::Phase;
using korvane::SortOrder;
using cplx = std::complex<double>;

namespace {

// Row pointers over a row-major vector.
struct Rows {
    explicit Rows(int n, std::vector<double>& data)
    {
        for (int i = 0; i < n; ++i)
            rows.push_back(data.data() + static_cast<std::size_t>(i) * n);
    }
    double** get() { return rows.data(); }
    std::vector<double*> rows;
};

std::vector<std::uint64_t> bits(const std::vector<double>& a)
{
    std::vector<std::uint64_t> b(a.size());
    std::memcpy(b.data(), a.data(), a.size() * sizeof(double));
    return b;
}

// Eigenvalues as the QR stage leaves them, and the order each sort must give.
struct SortCase {
    const char* why;
    std::vector<double> wr, wi;
    std::vector<int> by_real, by_magnitude; // the former place of each new place
};

TEST(SortEigenvalues, OrdersPairsTiesAndExtremesAsDocumented)
{
    const double big = 1e300, tiny = 1e-300;
    const SortCase cases[] = {
        {"a pair moves as one, plus first; a real eigenvalue before a pair of its real part",
         {3, 1, 1, -2, 1}, {0, 2, -2, 0, 0}, {3, 4, 1, 2, 0}, {4, 3, 1, 2, 0}},
        {"equal moduli fall back on the real part; equal eigenvalues keep their order",
         {2, -2, 2, 0, 0}, {0, 0, 0, 2, -2}, {1, 3, 4, 0, 2}, {1, 3, 4, 0, 2}},
        {"moduli whose squares overflow: |1e300 + 1.5e300 i| < 2e300",
         {-2 * big, big, big}, {0, 1.5 * big, -1.5 * big}, {0, 1, 2}, {1, 2, 0}},
        {"moduli whose squares underflow: |1e-300 + 2e-300 i| < 3e-300",
         {-3 * tiny, tiny, tiny}, {0, 2 * tiny, -2 * tiny}, {0, 1, 2}, {1, 2, 0}},
        {"pairs of one real part by the size of the imaginary part", {0, 0, 0, 0}, {5, -5, 1, -1},
         {2, 3, 0, 1}, {2, 3, 0, 1}},
        {"-0 and 0 are one number, and keep their order", {0.0, -0.0, -1}, {0, 0, 0}, {2, 0, 1}, {0, 1, 2}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.why);
        const int n = static_cast<int>(c.wr.size());
        for (const auto& [order, expected] : {std::pair{SortOrder::real, c.by_real},
                                               std::pair{SortOrder::magnitude, c.by_magnitude}}) {
            std::vector<double> wr = c.wr, wi = c.wi, work(n);
            std::vector<int> perm(n);
            korvane::sort_eigenvalues(n, order, wr.data(), wi.data(), nullptr, nullptr, nullptr, nullptr,
                                      perm.data(), work.data());
            EXPECT_EQ(perm, expected);
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(bits({wr[k], wi[k]}), bits({c.wr[perm[k]], c.wi[perm[k]]})) << "place " << k;
            }
        }
    }
}

// Columns of B and Y, condition numbers and bounds, each marked with the
// place it started at, must end at the place their eigenvalue went to.
TEST(SortEigenvalues, EverythingOfAnEigenvalueMovesWithIt)
{
    const int n = 5;
    std::vector<double> wr{3, 1, 1, -2, 1}, wi{0, 2, -2, 0, 0};
    std::vector<double> b(n * n), y(n * n), cond(n), bound(n), work(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            b[i * n + j] = 10 * i + j;
            y[i * n + j] = -(10 * i + j);
        }
    }
    for (int j = 0; j < n; ++j) {
        cond[j] = j + 0.5;
        bound[j] = j + 0.25;
    }
    Rows B(n, b), Y(n, y);
    std::vector<int> perm(n);
    korvane::sort_eigenvalues(n, SortOrder::real, wr.data(), wi.data(), B.get(), Y.get(), cond.data(), bound.data(),
                              perm.data(), work.data());
    ASSERT_EQ(perm, (std::vector<int>{3, 4, 1, 2, 0}));
    EXPECT_EQ(wi, (std::vector<double>{0, 0, 2, -2, 0})) << "the pair's real-part column still first";
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(cond[k], perm[k] + 0.5);
        EXPECT_EQ(bound[k], perm[k] + 0.25);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(b[i * n + k], 10 * i + perm[k]);
            EXPECT_EQ(y[i * n + k], -(10 * i + perm[k]));
        }
    }
}

// One eigenvector (a real column, or a pair's real and imaginary columns),
// and the bits canonical_phase must leave.
struct PhaseCase {
    const char* why;
    std::vector<double> re, im; // im empty: a real vector
    std::vector<double> want_re, want_im;
};

TEST(CanonicalPhase, MakesTheLargestComponentRealAndPositive)
{
    const double h = std::sqrt(0.5);
    const PhaseCase cases[] = {
        {"the largest component negative: the vector turns", {0.6, -0.8}, {}, {-0.6, 0.8}, {}},
        {"already positive: unchanged", {-0.6, 0.8}, {}, {-0.6, 0.8}, {}},
        {"a tie goes to the first", {-h, h}, {}, {h, -h}, {}},
        {"zero components come out +0 either way", {-0.0, -1, 0.0}, {}, {0, 1, 0}, {}},
        {"zeros of a vector that stays come out +0", {-0.0, 1}, {}, {0, 1}, {}},
        {"v = (0.6i, -0.8) is multiplied by -1", {0, -0.8}, {0.6, 0}, {0, 0.8}, {-0.6, 0}},
        {"i v = (-0.6, -0.8i) gives the same bits", {-0.6, 0}, {0, -0.8}, {0, 0.8}, {-0.6, 0}},
        {"-i v = (0.6, 0.8i) gives the same bits", {0.6, 0}, {0, 0.8}, {0, 0.8}, {-0.6, 0}},
        {"equal moduli: the first is made real (no length needed: the factor is a unit number)", {0, 0.6}, {0.6, 0},
         {0.6, 0}, {0, -0.6}},
        {"a zero vector stays as it is", {0, -0.0}, {}, {0, -0.0}, {}},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.why);
        const int n = static_cast<int>(c.re.size());
        const bool pair = !c.im.empty();
        // The vector in the first column or two of an n x n matrix; a real
        // vector is followed by further real columns, which stay.
        std::vector<double> b(n * n, 0.25), wi(n, 0.0);
        for (int i = 0; i < n; ++i) {
            b[i * n] = c.re[i];
            if (pair)
                b[i * n + 1] = c.im[i];
        }
        if (pair) {
            wi[0] = 1;
            wi[1] = -1;
        }
        Rows B(n, b);
        korvane::canonical_phase(n, B.get(), wi.data());
        std::vector<double> re(n), im(n);
        for (int i = 0; i < n; ++i) {
            re[i] = b[i * n];
            im[i] = pair ? b[i * n + 1] : 0.0;
        }
        EXPECT_EQ(bits(re), bits(c.want_re));
        if (pair) {
            EXPECT_EQ(bits(im), bits(c.want_im));
        }
    }
}

// A random matrix with real eigenvalues and pairs; solved as asked.
std::vector<double> random_matrix(int n, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> entry(-1, 1);
    std::vector<double> a(static_cast<std::size_t>(n) * n);
    for (double& x : a)
        x = entry(random);
    return a;
}

korvane::Eigensystem solve(const std::vector<double>& a, int n, SortOrder sort, Phase phase, bool condition)
{
    korvane::Options o;
    o.want_vectors = true;
    o.want_condition = condition;
    o.sort = sort;
    o.phase = phase;
    return korvane::solve(n, a, o);
}

// Eigenvector j of e as n complex numbers, in the layout of vectors().
std::vector<cplx> vector_of(const korvane::Eigensystem& e, const std::vector<double>& v, int j)
{
    const int n = e.n();
    std::vector<cplx> x(n);
    for (int i = 0; i < n; ++i) {
        const double* row = &v[static_cast<std::size_t>(i) * n];
        x[i] = e.wi()[j] == 0 ? cplx(row[j]) : e.wi()[j] > 0 ? cplx(row[j], row[j + 1]) : cplx(row[j - 1], -row[j]);
    }
    return x;
}

// The library's options on a whole solve: the order is the one asked for,
// each eigenvalue keeps its own vector, condition number, bound and left
// vector, and canonical vectors are still eigenvectors, their largest
// component real and positive.
TEST(SortAndPhaseOptions, KeepEveryEigenvalueWithWhatBelongsToIt)
{
    const int n = 40;
    const std::vector<double> a = random_matrix(n, 25);
    const korvane::Eigensystem program = solve(a, n, SortOrder::none, Phase::program, true);
    ASSERT_TRUE(program.converged());
    for (const SortOrder order : {SortOrder::real, SortOrder::magnitude}) {
        for (const Phase phase : {Phase::program, Phase::canonical}) {
            SCOPED_TRACE(static_cast<int>(order) * 10 + static_cast<int>(phase));
            const korvane::Eigensystem e = solve(a, n, order, phase, true);
            ASSERT_TRUE(e.converged());
            for (int k = 0; k + 1 < n; ++k) {
                const cplx now(e.wr()[k], std::fabs(e.wi()[k]));
                const cplx next(e.wr()[k + 1], std::fabs(e.wi()[k + 1]));
                const double key_now = order == SortOrder::real ? now.real() : std::abs(now);
                const double key_next = order == SortOrder::real ? next.real() : std::abs(next);
                // The modulus by std::abs may differ from the sort's in the last bit.
                EXPECT_LE(key_now, key_next + 1e-15 * std::fabs(key_next)) << "place " << k;
                if (e.wi()[k] > 0) {
                    EXPECT_EQ(e.wi()[k + 1], -e.wi()[k]) << "a pair together, plus first";
                }
            }
            for (int k = 0; k < n; ++k) {
                // Where this eigenvalue stood in the program's order.
                int j = 0;
                while (j < n && !(program.wr()[j] == e.wr()[k] && program.wi()[j] == e.wi()[k]))
                    ++j;
                ASSERT_LT(j, n) << "eigenvalue " << k << " is one of the program's";
                EXPECT_EQ(e.condition()[k], program.condition()[j]);
                EXPECT_EQ(e.error_bound()[k], program.error_bound()[j]);
                const std::vector<cplx> x = vector_of(e, e.vectors(), k);
                const std::vector<cplx> x0 = vector_of(program, program.vectors(), j);
                const std::vector<cplx> y = vector_of(e, e.left_vectors(), k);
                const std::vector<cplx> y0 = vector_of(program, program.left_vectors(), j);
                // The same vectors up to a unit factor: |x0^H x| = 1.
                cplx xx = 0, yy = 0;
                for (int i = 0; i < n; ++i) {
                    xx += std::conj(x0[i]) * x[i];
                    yy += std::conj(y0[i]) * y[i];
                }
                EXPECT_NEAR(std::abs(xx), 1.0, 1e-13);
                EXPECT_NEAR(std::abs(yy), 1.0, 1e-13);
                if (phase == Phase::program) {
                    EXPECT_EQ(x, x0) << "the very vector";
                    EXPECT_EQ(y, y0) << "the very left vector";
                    continue;
                }
                for (const std::vector<cplx>* v : {&x, &y}) {
                    std::size_t largest = 0;
                    for (std::size_t i = 1; i < v->size(); ++i)
                        if (std::norm((*v)[i]) > std::norm((*v)[largest]))
                            largest = i;
                    EXPECT_GT((*v)[largest].real(), 0);
                    EXPECT_EQ((*v)[largest].imag(), 0.0);
                }
            }
        }
    }
}

// After a convergence failure ierr tells a place in the iteration's order,
// so the eigenvalues stay there.
TEST(SortAndPhaseOptions, AConvergenceFailureKeepsTheProgramsOrder)
{
    // Entries too wide for any scaling: the iteration stops at once.
    const std::vector<double> a{0, 6.81e114, 5.35e-94, 1.72e288, 2.24e213, 2.78e248, 5.43e144, 1.05e242, 2.46e-234};
    const korvane::Eigensystem program = solve(a, 3, SortOrder::none, Phase::program, false);
    const korvane::Eigensystem sorted = solve(a, 3, SortOrder::magnitude, Phase::canonical, false);
    ASSERT_GT(program.ierr(), 0);
    EXPECT_EQ(sorted.ierr(), program.ierr());
    EXPECT_EQ(bits(sorted.wr()), bits(program.wr()));
    EXPECT_EQ(bits(sorted.wi()), bits(program.wi()));
}

} // namespace
