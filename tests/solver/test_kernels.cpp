// The orthogonal engine's kernels against their contracts written out as
// plain loops: the same bits for every shape, transpose, sign, stride,
// vector unit and thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/block_reflector.h"
#include "kernels/gemm.h"
#include "kernels/vector_unit.h"
#include "test_matrix.h"
#include "thread/worker_pool.h"

using namespace korvane;
using kernels::Op;

namespace {

// Entries of every magnitude from 2^-30 to 2^30 and both signs, so that a sum
// taken in any other order than ascending p rounds differently.
std::vector<double> spread_entries(std::size_t count, uint64_t seed)
{
    TestRandom rnd(seed);
    std::vector<double> v(count);
    for (double& x : v)
        x = std::ldexp(rnd.uniform(), rnd.below(61) - 30);
    return v;
}

// The contract of gemm.h as written.
void contract_gemm(Op opa, Op opb, int m, int n, int k, bool subtract, const double* A, int lda,
                   const double* B, int ldb, double* C, int ldc)
{
    // Each entry of C starts from its earlier value and takes the products one at a time in
    // ascending p, rounding after every step; the kernel must match this order exactly, bit for
    // bit.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double c = C[i * ldc + j];
            for (int p = 0; p < k; ++p) {
                // With Op::transpose, A is stored as k rows of m, so entry (i, p) of op(A) sits at
                // row p, column i. B is read the same way with j in place of i.
                const double a = opa == Op::none ? A[i * lda + p] : A[p * lda + i];
                const double b = opb == Op::none ? B[p * ldb + j] : B[j * ldb + p];
                c = subtract ? c - a * b : c + a * b;
            }
            C[i * ldc + j] = c;
        }
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    // memcmp compares stored bits, so +0 and -0 count as different and a NaN equals its own copy,
    // which == would not report.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The vector units this processor runs, narrowest first.
std::vector<kernels::UnitName> units_here()
{
    // baseline is always run; wider units are added only when the processor's own unit ranks at or
    // above them in the enum's order.
    std::vector<kernels::UnitName> out{kernels::UnitName::baseline};
    if (kernels::unit_for_this_processor() >= kernels::UnitName::avx2)
        out.push_back(kernels::UnitName::avx2);
    if (kernels::unit_for_this_processor() >= kernels::UnitName::avx512)
        out.push_back(kernels::UnitName::avx512);
    return out;
}

// Sets kernels::unit_limit for one scope and puts it back to -1 in the destructor, so a failing
// ASSERT that returns early still leaves the limit as it was.
struct UnitLimit {
    explicit UnitLimit(kernels::UnitName u) { kernels::unit_limit = static_cast<int>(u); }
    ~UnitLimit() { kernels::unit_limit = -1; }
};

// C is m x n, op(A) is m x k and op(B) is k x n.
struct Shape {
    const char* why;
    int m, n, k;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.why; }

class GemmBits : public ::testing::TestWithParam<Shape> {};

// Every combination of transposes and sign, with row strides wider than the
// rows, on each unit and on 1 to 8 threads (a pool that cuts every job).
TEST_P(GemmBits, EqualsTheContractToTheBit)
{
    const Shape s = GetParam();
    for (Op opa : {Op::none, Op::transpose})
        for (Op opb : {Op::none, Op::transpose})
            for (bool subtract : {false, true}) {
                // Storage follows the transpose. For the shape 7, 5, 3 with opa transposed, A is
                // stored as 3 rows of 7, and lda is 10.
                const int arows = opa == Op::none ? s.m : s.k, acols = opa == Op::none ? s.k : s.m;
                const int brows = opb == Op::none ? s.k : s.n, bcols = opb == Op::none ? s.n : s.k;
                // Strides of 3, 1 and 5 past the row length leave padding filled with spread
                // values. A kernel that read padding would change bits, and one that wrote C's
                // padding would fail the comparison of the whole C.
                const int lda = acols + 3, ldb = bcols + 1, ldc = s.n + 5;
                const std::vector<double> A = spread_entries(std::size_t(arows) * lda + 1, 1);
                const std::vector<double> B = spread_entries(std::size_t(brows) * ldb + 1, 2);
                const std::vector<double> C0 = spread_entries(std::size_t(s.m) * ldc, 3);
                std::vector<double> expected = C0;
                contract_gemm(opa, opb, s.m, s.n, s.k, subtract, A.data(), lda, B.data(), ldb,
                              expected.data(), ldc);
                for (kernels::UnitName unit : units_here()) {
                    UnitLimit limit(unit);
                    // A single thread passes no pool at all, so the kernel's path without a pool
                    // is checked against the same expected bits.
                    for (int threads : {1, 2, 3, 8}) {
                        WorkerPool pool(threads, 0.0);
                        std::vector<double> C = C0;
                        kernels::gemm(opa, opb, s.m, s.n, s.k, subtract, A.data(), lda, B.data(),
                                      ldb, C.data(), ldc, threads == 1 ? nullptr : &pool);
                        ASSERT_TRUE(same_bits(C, expected))
                            << "opa " << int(opa) << " opb " << int(opb) << " subtract "
                            << subtract << " unit " << int(unit) << " threads " << threads;
                    }
                }
            }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GemmBits,
    ::testing::Values(Shape{"one element, one product", 1, 1, 1},
                      Shape{"below the packed form's size", 7, 5, 3},
                      Shape{"a column of C: a matrix-vector product, odd rows past 8", 29, 1, 131},
                      Shape{"a row of C: a vector-matrix product", 1, 37, 77},
                      Shape{"a column of C past a strip of 2048 sums, k past a multiple of 4", 2061, 1, 7},
                      Shape{"a row of C past a strip of 2048 sums, k of 6", 1, 2050, 6},
                      Shape{"two blocks of p, edge tiles on both sides", 101, 53, 259},
                      Shape{"wider than a block of columns", 19, 1030, 9},
                      Shape{"taller than a block of rows, k of 1", 203, 26, 1},
                      Shape{"a tall thin panel times a small square", 150, 32, 32}));

TEST(Gemm, EmptyDimensionsLeaveCAlone)
{
    std::vector<double> C = {1.5, -2.5};
    const std::vector<double> A = {3.0}, B = {4.0};
    // which selects the zero dimension: 0 makes m zero, 1 makes n zero, 2 makes k zero. With which
    // = 2, m = n = 1 and k = 0, so C[0] receives an empty sum and must stay 1.5 rather than be
    // overwritten.
    for (int which = 0; which < 3; ++which) {
        const int m = which == 0 ? 0 : 1, n = which == 1 ? 0 : 1, k = which == 2 ? 0 : 1;
        kernels::gemm(Op::none, Op::none, m, n, k, false, A.data(), 1, B.data(), 1, C.data(), 1);
    }
    // Both entries are checked, so a kernel may not touch C[1] even though ldc is 1.
    EXPECT_EQ(C, (std::vector<double>{1.5, -2.5}));
}

} // namespace
