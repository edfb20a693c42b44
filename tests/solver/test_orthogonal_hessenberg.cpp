// The orthogonal reduction to Hessenberg form and its Q: A = Q H Q^T with Q
// orthogonal to rounding, the same bits on every vector unit and thread
// count, and the edges (tiny orders, columns with nothing to reduce,
// entries far from 1).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "kernels/vector_unit.h"
#include "korvane.hpp"
#include "korvane_progress.h"
#include "korvane_solver.h"
#include "orthogonal/orthogonal_stages.h"
#include "orthogonal_measures.h"
#include "test_matrix.h"
#include "thread/worker_pool.h"

using namespace korvane;

namespace {

// The reduction of an n x n row-major matrix and its Q.
struct Reduced {
    std::vector<double> H, Q, tau;
};

Reduced reduce(int n, const std::vector<double>& a, int low, int igh, WorkerPool* pool = nullptr)
{
    Reduced r{a, std::vector<double>(static_cast<std::size_t>(n) * n), std::vector<double>(n, -7.0)};
    std::vector<double> work(orthogonal_work_doubles(n));
    reduce_orthogonal(n, r.H.data(), n, low, igh, r.tau.data(), work.data(), pool);
    form_hessenberg_q(n, r.H.data(), n, low, igh, r.tau.data(), r.Q.data(), n, work.data(), pool);
    return r;
}

Reduced reduce(int n, const std::vector<double>& a) { return reduce(n, a, 0, n - 1); }

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// What lies below the subdiagonal of H (the reflections' vectors) as zeros.
std::vector<double> hessenberg_part(int n, std::vector<double> H)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j + 1 < i; ++j)
            H[static_cast<std::size_t>(i) * n + j] = 0.0;
    return H;
}

std::vector<double> entries_of(const TestMatrix& m) { return m.entries(); }

// Orders across the block of 64 reflections: within one block, one block
// exactly (n - 2 = 64), a block and a bit, several with a short last one.
TEST(OrthogonalHessenberg, HoldsAEqualsQHQtWithQOrthogonal)
{
    static_assert(orthogonal::block == 64, "the orders below straddle the block");
    for (int n : {3, 4, 10, 65, 66, 67, 131, 200}) {
        const std::vector<double> a = entries_of(random_matrix(n, 100 + n));
        const Reduced r = reduce(n, a);
        const HessenbergRatios ratio = hessenberg_ratios(n, a.data(), r.H.data(), r.Q.data());
        EXPECT_LT(ratio.residual, 1.0) << "n = " << n;
        EXPECT_LT(ratio.orthogonality, 1.0) << "n = " << n;
    }
}

// The whole work of the stages: every unit and 1 to 8 threads (a pool that
// cuts every job into as many parts as it has members) give the bits of the
// calling thread alone, on an order of several blocks.
TEST(OrthogonalHessenberg, SameBitsOnEveryUnitAndThreadCount)
{
    const int n = 150;
    const std::vector<double> a = entries_of(random_matrix(n, 7));
    const Reduced one = reduce(n, a);
    for (int unit = 0; unit <= static_cast<int>(kernels::unit_for_this_processor()); ++unit) {
        kernels::unit_limit = unit;
        for (int threads = 1; threads <= 8; ++threads) {
            WorkerPool pool(threads, 0.0);
            const Reduced r = reduce(n, a, 0, n - 1, &pool);
            EXPECT_TRUE(same_bits(r.H, one.H) && same_bits(r.Q, one.Q))
                << "unit " << unit << ", threads " << threads;
        }
    }
    kernels::unit_limit = -1;
}

struct EdgeCase {
    const char* why;
    TestMatrix a;
    TestMatrix h;  // the Hessenberg form, zeros below the subdiagonal
    TestMatrix q;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.why; }

class OrthogonalEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(OrthogonalEdges, GivesTheFormExpected)
{
    const EdgeCase& c = GetParam();
    const int n = c.a.n();
    const Reduced r = reduce(n, c.a.entries());
    EXPECT_EQ(hessenberg_part(n, r.H), c.h.entries());
    EXPECT_EQ(r.Q, c.q.entries());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OrthogonalEdges,
    ::testing::Values(
        EdgeCase{"order 1: nothing to reduce", {{-3}}, {{-3}}, {{1}}},
        EdgeCase{"order 2: already Hessenberg, Q = I", {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}, {{1, 0}, {0, 1}}},
        EdgeCase{"column 0 already reduced: tau 0, the identity", {{1, 2, 3}, {4, 5, 6}, {0, 8, 9}},
                 {{1, 2, 3}, {4, 5, 6}, {0, 8, 9}}, TestMatrix::identity(3)},
        EdgeCase{"zero column: nothing to annihilate", {{0, 2, 3}, {0, 5, 6}, {0, 8, 9}},
                 {{0, 2, 3}, {0, 5, 6}, {0, 8, 9}}, TestMatrix::identity(3)},
        // (0, 1) reflected to (-1, 0): tau = 1, v = (1, 1), H = [[0, -1], [-1, 0]]
        // exchanges rows and columns 1 and 2 and negates them, in integers.
        EdgeCase{"an exact reflection: (0, 1) to (-1, 0)", {{1, 2, 3}, {0, 5, 6}, {1, 8, 9}},
                 {{1, -3, -2}, {-1, 9, 8}, {0, 6, 5}}, {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}}));

// 2^1000 A: every operation of the reduction is homogeneous and stays in
// the normal range, so H is 2^1000 times that of A to the bit, and Q and the
// reflections' vectors the same.
TEST(OrthogonalHessenberg, HugeEntriesScaleExactly)
{
    const int n = 40;
    const TestMatrix a = random_matrix(n, 11);
    const Reduced r = reduce(n, a.entries());
    const Reduced big = reduce(n, times_power_of_two(a, 1000).entries());
    EXPECT_TRUE(same_bits(big.Q, r.Q));
    EXPECT_TRUE(same_bits(big.tau, r.tau));
    std::vector<double> scaled = r.H;
    for (int i = 0; i < n; ++i)
        for (int j = i - 1; j < n; ++j)
            if (j >= 0)
                scaled[i * n + j] = std::ldexp(scaled[i * n + j], 1000);
    EXPECT_TRUE(same_bits(big.H, scaled));
}

// 2^-1000 A, where products of entries would underflow, and a matrix of
// subnormal numbers alone: the reflections are made from entries brought up
// to the normal range first, so Q stays orthogonal and A = Q H Q^T holds
// as well as the subnormal spacing allows.
TEST(OrthogonalHessenberg, TinyAndSubnormalEntriesKeepQOrthogonal)
{
    const int n = 40;
    const TestMatrix a = random_matrix(n, 12);
    for (int k : {-1000, -1060}) {
        const TestMatrix tiny = times_power_of_two(a, k);
        const Reduced r = reduce(n, tiny.entries());
        const HessenbergRatios ratio = hessenberg_ratios(n, tiny.entries().data(), r.H.data(), r.Q.data());
        EXPECT_LT(ratio.orthogonality, 1.0) << "2^" << k;
        for (double x : r.H)
            EXPECT_TRUE(std::isfinite(x));
        // Subnormal entries hold fewer digits: there the residual is
        // bounded by a few spacings 2^-1074 per entry instead.
        const double norm = frobenius(tiny.entries());
        if (k == -1000) {
            EXPECT_LT(ratio.residual, 1.0);
        } else {
            EXPECT_LT(ratio.residual * norm * n * 0x1p-52, 8.0 * n * n * 0x1p-1074);
        }
    }
}

// After balance_careful, the reduction works on low..igh alone: Q is the
// identity outside, and the balanced matrix is Q H Q^T.
TEST(OrthogonalHessenberg, WorksOnTheBalancedMiddleBlock)
{
    const int n = 45;
    TestMatrix m = random_matrix(n, 21);
    isolate_some(m, 21, 3, 2);
    int low = 0, igh = 0;
    std::vector<double> scale(n);
    balance_careful(n, m.ptr(), &low, &igh, scale.data());
    ASSERT_TRUE(low > 0 || igh < n - 1);
    const Reduced r = reduce(n, m.entries(), low, igh);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i <= low || i > igh || j <= low || j > igh) {
                EXPECT_EQ(r.Q[i * n + j], i == j ? 1.0 : 0.0) << i << ", " << j;
            }
        }
    }
    const HessenbergRatios ratio = hessenberg_ratios(n, m.entries().data(), r.H.data(), r.Q.data());
    EXPECT_LT(ratio.residual, 1.0);
    EXPECT_LT(ratio.orthogonality, 1.0);
}

} // namespace

namespace {

// The library's form: zeros below the subdiagonal, Q on request, order 0,
// and NaN and infinities refused as solve refuses them.
TEST(HessenbergInterface, GivesTheFormAndRefusesWhatSolveRefuses)
{
    const int n = 37;
    const std::vector<double> a = random_matrix(n, 5).entries();
    const HessenbergForm form = hessenberg(n, a.data(), n, 1, true, 1);
    const Reduced r = reduce(n, a);
    EXPECT_EQ(form.h, hessenberg_part(n, r.H));
    EXPECT_TRUE(same_bits(form.q, r.Q));
    EXPECT_TRUE(hessenberg(n, a.data(), n, 1, false).q.empty());
    EXPECT_TRUE(hessenberg(0, nullptr, 0, 1, true).h.empty());
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        std::vector<double> b = a;
        b[40] = bad;
        EXPECT_THROW(hessenberg(n, b.data(), n, 1, true), std::invalid_argument);
    }
}

} // namespace

namespace {

// A progress record left alone changes no bit; its cancel, set before the
// call or by another thread while the reduction runs, ends it with
// Cancelled.
TEST(HessenbergInterface, StopsWhenCancelled)
{
    const int n = 70;
    const std::vector<double> a = random_matrix(n, 6).entries();
    Progress untouched;
    const HessenbergForm form = hessenberg(n, a.data(), n, 1, true, 1, &untouched);
    const HessenbergForm plain = hessenberg(n, a.data(), n, 1, true, 1);
    EXPECT_TRUE(same_bits(form.h, plain.h) && same_bits(form.q, plain.q));

    Progress set_before;
    set_before.cancel = true;
    EXPECT_THROW(hessenberg(n, a.data(), n, 1, true, 1, &set_before), Cancelled);

    // At order 1500 one thread takes more than a tenth of a second on any
    // machine; the cancel comes after 20 ms.
    const int large = 1500;
    const std::vector<double> b = random_matrix(large, 8).entries();
    Progress progress;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        progress.cancel = true;
    });
    EXPECT_THROW(hessenberg(large, b.data(), large, 1, true, 1, &progress), Cancelled);
    canceller.join();
}

} // namespace
