// Hessenberg reduction and the accumulation of its transformations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvane_solver.h"
#include "elimination/stage_internal.h"
#include "test_matrix.h"
#include "thread/worker_pool.h"

using namespace korvane;

namespace {

struct HessenbergCase {
    const char* why;
    TestMatrix a;
    int low, igh;
    TestMatrix reduced;  // multipliers below the subdiagonal included
    int pivots1;          // pivots[1], or -1 when no step runs
    TestMatrix z;        // what accumulate_transforms makes of it
};

void PrintTo(const HessenbergCase& c, std::ostream* os) { *os << c.why; }

class Hessenberg : public ::testing::TestWithParam<HessenbergCase> {};

TEST_P(Hessenberg, ReducesAndAccumulates)
{
    const HessenbergCase& c = GetParam();
    const int n = c.a.n();
    TestMatrix a = c.a;
    std::vector<int> pivots(n, -5);
    reduce_to_hessenberg(n, a.ptr(), c.low, c.igh, pivots.data());
    EXPECT_TRUE(a == c.reduced);
    if (c.pivots1 >= 0)
        EXPECT_EQ(pivots[1], c.pivots1);
    else
        EXPECT_EQ(pivots, std::vector<int>(n, -5)) << "no step may write trace";

    TestMatrix b(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            b[i][j] = 99.0;  // contents on entry must not matter
    accumulate_transforms(n, a.ptr(), c.low, c.igh, pivots.data(), b.ptr());
    EXPECT_TRUE(b == c.z);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Hessenberg,
    ::testing::Values(
        HessenbergCase{"pivot 2 in row 2: rows and columns 1 and 2 exchanged, multiplier 0.5",
                       {{1, 2, 3}, {1, 4, 5}, {2, 6, 7}}, 0, 2,
                       {{1, 4, 2}, {2, 10, 6}, {0.5, 2, 1}}, 2,
                       {{1, 0, 0}, {0, 0.5, 1}, {0, 1, 0}}},
        HessenbergCase{"2 and -2 tie: the lower row index stays the pivot, multiplier -1",
                       {{1, 2, 3}, {2, 4, 5}, {-2, 6, 7}}, 0, 2,
                       {{1, -1, 3}, {2, -1, 5}, {-1, -2, 12}}, 1,
                       {{1, 0, 0}, {0, 1, 0}, {0, -1, 1}}},
        HessenbergCase{"zero column below the subdiagonal: no interchange, no elimination",
                       {{1, 2, 3}, {0, 4, 5}, {0, 6, 7}}, 0, 2,
                       {{1, 2, 3}, {0, 4, 5}, {0, 6, 7}}, 1,
                       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        HessenbergCase{"igh - low < 2: nothing to reduce, B the identity",
                       {{1, 2, 3}, {4, 5, 6}, {0, 0, 9}}, 0, 1,
                       {{1, 2, 3}, {4, 5, 6}, {0, 0, 9}}, -1,
                       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));

// M Z = Z H for the balanced matrix M, the Hessenberg matrix H (multipliers
// read as zero) and the accumulated Z, on random matrices with isolated rows.
TEST(HessenbergProperty, AccumulatedTransformRelatesTheTwoMatrices)
{
    for (int seed = 1; seed <= 30; ++seed) {
        const int n = 3 + seed % 12;
        TestMatrix m = random_matrix(n, seed);
        isolate_some(m, seed, seed % 3, seed % 2);
        int low, igh;
        std::vector<double> scale(n);
        std::vector<int> pivots(n);
        balance(n, m.ptr(), &low, &igh, scale.data());
        TestMatrix h = m;
        reduce_to_hessenberg(n, h.ptr(), low, igh, pivots.data());
        TestMatrix z(n);
        accumulate_transforms(n, h.ptr(), low, igh, pivots.data(), z.ptr());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j + 1 < i; ++j)
                h[i][j] = 0.0;
        double tol = 32 * n * 2.2e-16 * m.norm1() * z.norm1();
        EXPECT_LE((m * z).max_diff(z * h), tol) << "seed " << seed;
    }
}

} // namespace

namespace {

// A multiplier may underflow to zero (5e-324 / 4): that row is still
// eliminated, with y = 0, unlike a row whose entry was zero already. The
// difference shows in the sign of a zero: -0 + 0 * 3 is +0.
TEST(HessenbergEdge, UnderflowingMultiplierStillEliminates)
{
    TestMatrix a = {{1, -0.0, 3}, {4, 5, 6}, {5e-324, 7, 8}};
    std::vector<int> pivots(3);
    reduce_to_hessenberg(3, a.ptr(), 0, 2, pivots.data());
    EXPECT_EQ(pivots[1], 1);
    EXPECT_EQ(a[2][0], 0.0);
    EXPECT_EQ(a[0][1], 0.0);
    EXPECT_FALSE(std::signbit(a[0][1])) << "the column operation of row 2 must run";
}

} // namespace

namespace {

// The reduction takes the multipliers of a step a chunk at a time; each row's
// chain of column operations is cut at the chunk ends and its row operation
// falls in one of them. The rows of a chunk are shared out among the
// threads, cut wherever their number falls. Every chunk size and every
// number of threads must give the bits of one chunk on one thread; a
// matrix with zero entries has rows that skip their elimination.
TEST(HessenbergEdge, ChunkSizeAndThreadsDoNotChangeABit)
{
    const int n = 70;
    for (bool sparse : {false, true}) {
        TestMatrix m = random_matrix(n, 77);
        if (sparse)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if ((i * 7 + j * 3) % 5 == 0)
                        m[i][j] = 0.0;
        isolate_some(m, 78, 2, 1);
        int low, igh;
        std::vector<double> scale(n);
        balance(n, m.ptr(), &low, &igh, scale.data());
        TestMatrix whole = m;
        std::vector<int> pivots_whole(n, -1);
        reduce_to_hessenberg(n, whole.ptr(), low, igh, pivots_whole.data());
        for (int threads : {1, 2, 3}) {
            // Every job shared out, however small.
            WorkerPool pool(threads, 0.0);
            for (int chunk : {1, 3, 4, 5, 16, 64, 2048}) {
                TestMatrix h = m;
                std::vector<int> pivots(n, -1);
                Tuning tuning;
                tuning.reduction_chunk = chunk;
                reduce_to_hessenberg_tuned(n, h.ptr(), low, igh, pivots.data(), tuning, pool);
                EXPECT_TRUE(h.same_bits(whole)) << "chunk " << chunk << ", threads " << threads
                                                 << (sparse ? ", sparse" : "");
                EXPECT_EQ(pivots, pivots_whole) << "chunk " << chunk << ", threads " << threads;
            }
        }
    }
}

} // namespace
