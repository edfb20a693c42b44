// The fast stages against the reference (tests/reference), bit for bit.
//
// Every stage of solver/ groups the operations on each element differently
// from the plain loops (blocks of reflections, panels, tiles, B's
// transformations gathered over many double steps, chunks of multipliers) and
// must give exactly the bits of the plain loops. Each matrix of the table runs
// through both, stage by stage, and every output of every stage is compared
// to the bit. The tunings set the block, panel and chunk sizes and the order
// above which B waits so small that every grouping, the deferred B included,
// runs at these small orders; some of them also share every piece of work
// out among two or three threads.
//
// The three balancings (classic, careful, none) are held to their plain forms
// the same way, and so is the whole solve with each.
//
// The QR stage for the eigenvalues alone transforms only what a later step of
// the iteration reads, and must give the eigenvalues and ierr of the full
// stage to the bit; it is held to that on the same matrices and tunings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "golden_corpus.h"
#include "korvane_solver.h"
#include "reference/reference.h"
#include "elimination/stage_internal.h"
#include "test_matrix.h"
#include "thread/worker_pool.h"

using korvane::Balancing;
using korvane::QrRun;
using korvane::Tuning;

namespace {

// ---- The matrices -------------------------------------------------------

struct Case {
    std::string why;
    TestMatrix a;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.why; }

// Entries 2^-(i+j) times a random one: every row and column a power of two
// apart from the next, which balancing cannot undo.
TestMatrix graded(int n, uint64_t seed)
{
    TestMatrix a = random_matrix(n, seed);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = std::ldexp(a[i][j], -2 * (i + j));
    return a;
}

// About one entry in five non-zero: zero columns below the pivots, skipped
// eliminations, negligible subdiagonal elements.
TestMatrix sparse(int n, uint64_t seed)
{
    TestRandom rnd(seed);
    TestMatrix a(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = rnd.below(5) == 0 ? rnd.uniform() : 0.0;
    return a;
}

// Two random blocks coupled by c below the diagonal: with c = 1e-17 the
// iteration splits the matrix early, and later blocks reach back across the
// split point.
TestMatrix nearly_split(int n, uint64_t seed, double c)
{
    TestMatrix a = random_matrix(n, seed);
    const int h = n / 2;
    for (int i = h; i < n; ++i)
        for (int j = 0; j < h; ++j)
            a[i][j] = c * a[i][j];
    return a;
}

std::vector<Case> matrices()
{
    std::vector<Case> cases;
    for (int n : {2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 16, 17, 20, 25, 31, 32, 33, 40, 47, 64, 65, 90})
        cases.push_back({"random " + std::to_string(n), random_matrix(n, 1000 + n)});
    cases.push_back({"random 130: full tiles of 32 rows at the default sizes",
                     random_matrix(130, 130)});
    for (int n : {6, 15, 41})
        cases.push_back({"isolated rows and columns " + std::to_string(n),
                         with_isolated(random_matrix(n, n), n, n / 5, n / 6)});
    for (int n : {9, 30, 70, 100})
        cases.push_back({"graded " + std::to_string(n), graded(n, 3 * n)});
    for (int n : {10, 35, 60, 100})
        cases.push_back({"sparse " + std::to_string(n), sparse(n, 5 * n)});
    for (int n : {12, 44, 80})
        cases.push_back({"nearly split " + std::to_string(n), nearly_split(n, 7 * n, 1e-17)});
    cases.push_back({"weakly coupled 30", nearly_split(30, 31, 1e-9)});
    // Found by search: matrices on which the eigenvalues alone would differ
    // if the column operations started at row l instead of low, since a later
    // block reaches back across an earlier split point.
    cases.push_back({"reaching back: sparse 76", sparse(76, 138)});
    cases.push_back({"reaching back: nearly split 52", nearly_split(52, 78, 1e-17)});
    cases.push_back({"reaching back: weakly coupled 79", nearly_split(79, 130, 1e-9)});
    cases.push_back({"reaching back: random 79", random_matrix(79, 1079)});
    for (int n : {12, 40})
        cases.push_back({"badly scaled " + std::to_string(n), badly_scaled(n, n)});
    cases.push_back({"integer 25: ties in the pivot search", integer_matrix(25, 25)});
    cases.push_back({"companion of (x-1)...(x-10)", companion(10)});
    cases.push_back({"Jordan block 12: zero divisors in the back-substitution", jordan(12)});
    cases.push_back({"cyclic 3: exceptional shifts", cyclic(3, 0.0)});
    cases.push_back({"cyclic 20: exceptional shifts in a larger block", cyclic(20, 0.5)});
    cases.push_back({"repeated complex pair", repeated_pair()});
    cases.push_back({"zero 5", TestMatrix(5)});
    cases.push_back({"upper triangular 6: every row isolates",
                     {{1, 2, 3, 4, 5, 6}, {0, 2, 3, 4, 5, 6}, {0, 0, 3, 4, 5, 6},
                      {0, 0, 0, 4, 5, 6}, {0, 0, 0, 0, 5, 6}, {0, 0, 0, 0, 0, 6}}});
    cases.push_back({"random 8 at 2^900: scaled down before balancing",
                     times_power_of_two(random_matrix(8, 8), 900)});
    cases.push_back({"random 8 at 2^-1000: scaled up", times_power_of_two(random_matrix(8, 9), -1000)});
    cases.push_back({"integer 6 at 2^-1060: subnormal entries",
                     times_power_of_two(integer_matrix(6, 6), -1060)});
    cases.push_back({"entries 1e-320 to 1e300 that balancing brings together",
                     {{1e-320, 1e300}, {1e-300, 1}}});
    cases.push_back({"a multiplier that underflows to zero", {{1, -0.0, 3}, {4, 5, 6}, {5e-324, 7, 8}}});
    cases.push_back({"too wide for any scaling: the iteration gives up",
                     {{0, 6.81e114, 5.35e-94}, {1.72e288, 2.24e213, 2.78e248},
                      {5.43e144, 1.05e242, 2.46e-234}}});
    return cases;
}

// Hessenberg matrices that go straight to the QR stage, without balancing,
// for the back-substitution's rescue of an overflowing row.
std::vector<Case> hessenberg_matrices()
{
    const double u = std::ldexp(1.0, -500);
    const double c = std::ldexp(1.0, 600);
    return {
        {"a component beyond the range leaves its limit",
         {{std::ldexp(1.0, -1074), std::ldexp(1.0, 1000)}, {0, 0}}},
        {"a real row solved again scaled down, below a pair", {{u, u, c}, {-u, u, c}, {0, 0, u}}},
        {"a complex row solved again scaled down, above a real root",
         {{u, c, c}, {0, u, u}, {0, -u, u}}},
        {"the overflow control at 2^27", {{2, -134217728.0}, {0, 1}}},
        {"repeated real eigenvalue", {{2, 1}, {0, 2}}},
    };
}

// ---- The tunings ----------------------------------------------------------

struct TuningCase {
    const char* name;
    Tuning tuning;
    // With more than one, every piece of work is shared out among them,
    // however small.
    int threads = 1;
};

Tuning tuned(int block, int step, int row_panel, int b_panel, int defer_b_above,
             int deferred_b_panel, int chunk)
{
    Tuning t;
    t.reflector_block = block;
    t.step_reflectors = step;
    t.row_panel = row_panel;
    t.b_panel = b_panel;
    t.defer_b_above = defer_b_above;
    t.deferred_b_panel = deferred_b_panel;
    t.reduction_chunk = chunk;
    return t;
}

const TuningCase tunings[] = {
    {"default", Tuning{}},
    {"small blocks and panels, B deferred", tuned(3, 7, 5, 4, 0, 3, 3)},
    {"one at a time, B deferred", tuned(1, 1, 1, 1, 0, 1, 1)},
    {"odd sizes, B deferred above 20", tuned(7, 30, 13, 9, 20, 16, 5)},
    {"blocks of 4 for the runs of four, B at once", tuned(4, 8, 2, 3, 1 << 30, 1, 2)},
    {"whole steps wait, B at once", tuned(5, 1 << 20, 3, 2, 1 << 30, 1, 4)},
    {"default, on 2 threads", Tuning{}, 2},
    {"small blocks and panels, B deferred, on 2 threads", tuned(3, 7, 5, 4, 0, 3, 3), 2},
    {"odd sizes, B deferred above 20, on 3 threads", tuned(7, 30, 13, 9, 20, 16, 5), 3},
    {"whole steps wait, B at once, on 3 threads", tuned(5, 1 << 20, 3, 2, 1 << 30, 1, 4), 3},
};

// ---- Comparing ------------------------------------------------------------

// The same bits, or two NaNs: IEEE 754 leaves the sign of a NaN result
// unspecified, and a compiler may swap the operands of a product.
bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Empty when a and b hold the same bits in entries 0..count-1; otherwise
// where they first differ.
std::string difference(const char* what, const double* a, const double* b, int count)
{
    for (int k = 0; k < count; ++k) {
        if (!same_bits(a[k], b[k])) {
            std::ostringstream s;
            s.precision(17);
            s << what << "[" << k << "]: " << a[k] << " against " << b[k];
            return s.str();
        }
    }
    return "";
}

// The same for matrices, in the entries with j >= i - below (all with a
// large below).
std::string difference(const char* what, const TestMatrix& a, const TestMatrix& b,
                       int below = 1 << 30)
{
    for (int i = 0; i < a.n(); ++i) {
        for (int j = std::max(0, i - below); j < a.n(); ++j) {
            if (!same_bits(a[i][j], b[i][j])) {
                std::ostringstream s;
                s.precision(17);
                s << what << "[" << i << "][" << j << "]: " << a[i][j] << " against " << b[i][j];
                return s.str();
            }
        }
    }
    return "";
}

// The arrays of one solve.
struct Arrays {
    explicit Arrays(const TestMatrix& given)
        : n(given.n()), A(given), B(n), scale(n, 0.0), pivots(n, -1),
          wr(n, std::numeric_limits<double>::quiet_NaN()), wi(wr)
    {
    }
    int n;
    TestMatrix A, B;
    std::vector<double> scale;
    std::vector<int> pivots;
    std::vector<double> wr, wi;
    int low = 0, igh = 0, ierr = 0, e = 0;
};

// Stops the comparison at the first difference, naming the stage.
#define SAME(expr)                                \
    do {                                          \
        const std::string d_ = (expr);            \
        if (!d_.empty()) {                        \
            ADD_FAILURE() << stage << ": " << d_; \
            return false;                         \
        }                                         \
    } while (0)

// From the reduction on: reduce_to_hessenberg, accumulate_transforms and
// hessenberg_qr with the tuning, against the reference. A's records of the
// deferred B lie below its third subdiagonal, which is not compared.
bool compare_from_reduction(Arrays& f, Arrays& r, const TuningCase& t, int budget)
{
    const int n = f.n;
    const Tuning& tuning = t.tuning;
    korvane::WorkerPool pool(t.threads, 0.0);
    const char* stage = "reduce_to_hessenberg";
    korvane::reduce_to_hessenberg_tuned(n, f.A.ptr(), f.low, f.igh, f.pivots.data(), tuning,
                                        pool);
    reference::reduce_to_hessenberg(n, r.A.ptr(), r.low, r.igh, r.pivots.data());
    SAME(difference("A", f.A, r.A));
    SAME(f.pivots == r.pivots ? "" : "pivots differ");

    stage = "accumulate_transforms";
    korvane::accumulate_transforms(n, f.A.ptr(), f.low, f.igh, f.pivots.data(), f.B.ptr());
    reference::accumulate_transforms(n, r.A.ptr(), r.low, r.igh, r.pivots.data(), r.B.ptr());
    SAME(difference("B", f.B, r.B));

    stage = "hessenberg_qr";
    QrRun run;
    run.budget = budget;
    run.tuning = tuning;
    run.pool = &pool;
    korvane::hessenberg_qr_with(n, f.A.ptr(), f.low, f.igh, f.B.ptr(), f.wi.data(), f.wr.data(),
                                &f.ierr, run);
    reference::hessenberg_qr(n, r.A.ptr(), r.low, r.igh, r.B.ptr(), r.wi.data(), r.wr.data(),
                             &r.ierr, budget);
    SAME(f.ierr == r.ierr ? "" : "ierr " + std::to_string(f.ierr) + " against " + std::to_string(r.ierr));
    SAME(difference("wr", f.wr.data(), r.wr.data(), n));
    SAME(difference("wi", f.wi.data(), r.wi.data(), n));
    SAME(difference("B", f.B, r.B));
    SAME(difference("A", f.A, r.A, 3));
    return true;
}

const struct {
    const char* name;
    Balancing balancing;
} balancings[] = {
    {"classic", Balancing::classic},
    {"careful", Balancing::careful},
    {"none", Balancing::none},
};

// The whole solve, stage by stage, with the balancing given.
bool compare_stages(const TestMatrix& given, const TuningCase& tuning,
                    Balancing balancing = Balancing::classic)
{
    const int n = given.n();
    Arrays f(given), r(given);
    const char* stage = "scale_into_range, lossless";
    int ef = 0, er = 0;
    korvane::scale_into_range(n, f.A.ptr(), true, &ef);
    reference::scale_into_range(n, r.A.ptr(), true, &er);
    SAME(ef == er ? "" : "e differs");
    SAME(difference("A", f.A, r.A));

    if (balancing == Balancing::classic) {
        stage = "balance";
        korvane::balance(n, f.A.ptr(), &f.low, &f.igh, f.scale.data());
        reference::balance(n, r.A.ptr(), &r.low, &r.igh, r.scale.data());
    } else if (balancing == Balancing::careful) {
        stage = "balance_careful";
        korvane::balance_careful(n, f.A.ptr(), &f.low, &f.igh, f.scale.data());
        reference::balance_careful(n, r.A.ptr(), &r.low, &r.igh, r.scale.data());
    } else {
        // No stage runs: the plain form is the whole matrix as the middle
        // block with factors 1, which the later stages must take as given.
        stage = "no balancing";
        reference::balance_none(n, &f.low, &f.igh, f.scale.data());
        reference::balance_none(n, &r.low, &r.igh, r.scale.data());
    }
    SAME(f.low == r.low && f.igh == r.igh ? "" : "low or igh differs");
    SAME(difference("scale", f.scale.data(), r.scale.data(), n));
    SAME(difference("A", f.A, r.A));

    stage = "scale_into_range";
    int bf = 0, br = 0;
    korvane::scale_into_range(n, f.A.ptr(), false, &bf);
    reference::scale_into_range(n, r.A.ptr(), false, &br);
    SAME(bf == br ? "" : "e differs");
    SAME(difference("A", f.A, r.A));

    if (!compare_from_reduction(f, r, tuning, -1))
        return false;

    stage = "unscale_eigenvalues";
    korvane::unscale_eigenvalues(n, f.wr.data(), f.wi.data(), ef + bf);
    reference::unscale_eigenvalues(n, r.wr.data(), r.wi.data(), er + br);
    SAME(difference("wr", f.wr.data(), r.wr.data(), n));
    SAME(difference("wi", f.wi.data(), r.wi.data(), n));
    if (f.ierr != -1)
        return true;

    stage = "fit_vectors_to_range";
    korvane::fit_vectors_to_range(n, f.B.ptr(), f.low, f.igh, f.scale.data(), f.wi.data());
    reference::fit_vectors_to_range(n, r.B.ptr(), r.low, r.igh, r.scale.data(), r.wi.data());
    SAME(difference("B", f.B, r.B));

    stage = "balance_back_transform";
    korvane::balance_back_transform(n, f.B.ptr(), f.low, f.igh, f.scale.data());
    reference::balance_back_transform(n, r.B.ptr(), r.low, r.igh, r.scale.data());
    SAME(difference("B", f.B, r.B));

    stage = "normalize_vectors";
    korvane::normalize_vectors(n, f.B.ptr(), f.wi.data());
    reference::normalize_vectors(n, r.B.ptr(), r.wi.data());
    SAME(difference("B", f.B, r.B));
    return true;
}

// The left vectors and the condition numbers, stage by stage in the order of
// solve_eigen_left: the fast stages from the quasi-triangular form and the
// transformations that the QR stage keeps, against the reference on the same
// input, every output to the bit; then solve_eigen_left against those
// stages. balanced false: given is Hessenberg already and goes to the QR
// stage as it is, with the whole matrix as the middle block.
bool compare_left(const TestMatrix& given, const TuningCase& t, bool balanced)
{
    const int n = given.n();
    korvane::WorkerPool pool(t.threads, 0.0);
    Arrays f(given);
    const char* stage = "frobenius_norm";
    double anorm = 0.0, anorm_r = 0.0;
    korvane::frobenius_norm(n, f.A.ptr(), &anorm);
    reference::frobenius_norm(n, f.A.ptr(), &anorm_r);
    SAME(difference("norm", &anorm, &anorm_r, 1));
    int e = 0;
    if (balanced) {
        int e_balanced = 0;
        korvane::scale_into_range(n, f.A.ptr(), true, &e);
        korvane::balance(n, f.A.ptr(), &f.low, &f.igh, f.scale.data());
        korvane::scale_into_range(n, f.A.ptr(), false, &e_balanced);
        e = e + e_balanced;
    } else {
        f.igh = n - 1;
        f.scale.assign(n, 1.0);
    }
    korvane::reduce_to_hessenberg_tuned(n, f.A.ptr(), f.low, f.igh, f.pivots.data(), t.tuning,
                                        pool);
    korvane::accumulate_transforms(n, f.A.ptr(), f.low, f.igh, f.pivots.data(), f.B.ptr());
    TestMatrix Y(n), Zt(n), W(n);
    QrRun run;
    run.tuning = t.tuning;
    run.pool = &pool;
    run.keep_schur = Y.ptr();
    run.keep_transform = Zt.ptr();
    korvane::hessenberg_qr_with(n, f.A.ptr(), f.low, f.igh, f.B.ptr(), f.wi.data(), f.wr.data(),
                                &f.ierr, run);
    if (f.ierr != -1)
        return true;

    stage = "schur_left_vectors";
    TestMatrix Yr = Y, Zr = Zt, Wr(n);
    std::vector<double> work(2 * n), work_r(2 * n);
    korvane::schur_left_vectors(n, Y.ptr(), W.ptr(), f.wi.data(), f.wr.data(), work.data(), pool);
    reference::schur_left_vectors(n, Yr.ptr(), Wr.ptr(), f.wi.data(), f.wr.data(),
                                  work_r.data());
    SAME(difference("Y", Y, Yr));

    korvane::unscale_eigenvalues(n, f.wr.data(), f.wi.data(), e);
    korvane::fit_vectors_to_range(n, f.B.ptr(), f.low, f.igh, f.scale.data(), f.wi.data());
    korvane::balance_back_transform(n, f.B.ptr(), f.low, f.igh, f.scale.data());
    korvane::normalize_vectors(n, f.B.ptr(), f.wi.data());

    stage = "transform_left_vectors";
    std::vector<int> pivots_r = f.pivots;
    korvane::transform_left_vectors(n, Zt.ptr(), f.low, f.igh, f.pivots.data(), Y.ptr());
    reference::transform_left_vectors(n, Zr.ptr(), f.low, f.igh, pivots_r.data(), Yr.ptr());
    SAME(difference("Y", Y, Yr));
    SAME(difference("Zt", Zt, Zr));
    SAME(f.pivots == pivots_r ? "" : "pivots differ");

    stage = "left_balance_back_transform";
    korvane::left_balance_back_transform(n, Y.ptr(), f.low, f.igh, f.scale.data(), f.wi.data(),
                                         work.data());
    reference::left_balance_back_transform(n, Yr.ptr(), f.low, f.igh, f.scale.data(),
                                           f.wi.data(), work_r.data());
    SAME(difference("Y", Y, Yr));

    stage = "normalize_vectors of the left vectors";
    korvane::normalize_vectors(n, Y.ptr(), f.wi.data());
    reference::normalize_vectors(n, Yr.ptr(), f.wi.data());
    SAME(difference("Y", Y, Yr));

    stage = "condition_numbers";
    std::vector<double> cond(n), bound(n), cond_r(n), bound_r(n);
    korvane::condition_numbers(n, f.B.ptr(), Y.ptr(), f.wi.data(), anorm, cond.data(),
                               bound.data());
    reference::condition_numbers(n, f.B.ptr(), Y.ptr(), f.wi.data(), anorm, cond_r.data(),
                                 bound_r.data());
    SAME(difference("cond", cond.data(), cond_r.data(), n));
    SAME(difference("bound", bound.data(), bound_r.data(), n));

    // solve_eigen_left runs with the default tuning, on one thread below
    // n = 501.
    if (!balanced || &t != &tunings[0])
        return true;
    stage = "solve_eigen_left";
    Arrays s(given), v(given);
    TestMatrix Ys(n), Ws(n);
    korvane::solve_eigen_left(n, s.A.ptr(), s.B.ptr(), Ys.ptr(), Ws.ptr(), work.data(),
                              s.scale.data(), s.pivots.data(), s.wr.data(), s.wi.data(), &s.ierr);
    korvane::solve_eigen(n, v.A.ptr(), v.B.ptr(), v.scale.data(), v.pivots.data(), v.wr.data(),
                         v.wi.data(), true, &v.ierr);
    SAME(s.ierr == v.ierr ? "" : "ierr differs");
    SAME(difference("wr", s.wr.data(), v.wr.data(), n));
    SAME(difference("wi", s.wi.data(), v.wi.data(), n));
    SAME(difference("B", s.B, v.B));
    SAME(difference("Y", Ys, Y));
    return true;
}

// ---- The tests --------------------------------------------------------------

class Reference : public ::testing::TestWithParam<Case> {};

// Every tuning with the classic balancing; the other two balancings leave
// the later stages other matrices, which run with the default sizes and with
// the small ones that take every grouping.
TEST_P(Reference, EveryStageGivesTheBitsOfThePlainLoops)
{
    for (const TuningCase& t : tunings) {
        SCOPED_TRACE(t.name);
        compare_stages(GetParam().a, t);
    }
    for (const auto& b : balancings) {
        if (b.balancing == Balancing::classic)
            continue;
        for (const TuningCase& t : {tunings[0], tunings[1]}) {
            SCOPED_TRACE(std::string(b.name) + " balancing, " + t.name);
            compare_stages(GetParam().a, t, b.balancing);
        }
    }
}

// solve_eigen runs the stages in the order of the reference's, with each
// balancing.
TEST_P(Reference, SolveGivesTheBitsOfThePlainLoops)
{
    const int n = GetParam().a.n();
    for (const auto& b : balancings) {
        SCOPED_TRACE(std::string(b.name) + " balancing");
        Arrays f(GetParam().a), r(GetParam().a);
        korvane::solve_eigen(n, f.A.ptr(), f.B.ptr(), f.scale.data(), f.pivots.data(),
                             f.wr.data(), f.wi.data(), true, &f.ierr,
                             korvane::SolveSettings{b.balancing, 1});
        reference::solve_eigen(n, r.A.ptr(), r.B.ptr(), r.scale.data(), r.pivots.data(),
                               r.wr.data(), r.wi.data(), true, &r.ierr, b.balancing);
        ASSERT_EQ(f.ierr, r.ierr);
        EXPECT_EQ(difference("wr", f.wr.data(), r.wr.data(), n), "");
        EXPECT_EQ(difference("wi", f.wi.data(), r.wi.data(), n), "");
        if (f.ierr == -1) {
            EXPECT_EQ(difference("B", f.B, r.B), "");
        }
    }
}

// The eigenvalues alone: from the same Hessenberg matrix, the QR stage
// without B gives the wr, wi and ierr of the stage with B, with every tuning
// and with budgets that run out; and so does the whole solve.
bool values_match_full(const TestMatrix& given, const TuningCase& t, int budget)
{
    const int n = given.n();
    korvane::WorkerPool pool(t.threads, 0.0);
    Arrays full(given);
    korvane::balance(n, full.A.ptr(), &full.low, &full.igh, full.scale.data());
    korvane::reduce_to_hessenberg(n, full.A.ptr(), full.low, full.igh, full.pivots.data());
    Arrays values = full;
    korvane::accumulate_transforms(n, full.A.ptr(), full.low, full.igh, full.pivots.data(),
                                   full.B.ptr());
    QrRun run;
    run.budget = budget;
    run.tuning = t.tuning;
    run.pool = &pool;
    korvane::hessenberg_qr_with(n, full.A.ptr(), full.low, full.igh, full.B.ptr(),
                                full.wi.data(), full.wr.data(), &full.ierr, run);
    run.vectors = false;
    korvane::hessenberg_qr_with(n, values.A.ptr(), values.low, values.igh, nullptr,
                                values.wi.data(), values.wr.data(), &values.ierr, run);
    const char* stage = "hessenberg_qr without vectors";
    SAME(values.ierr == full.ierr ? "" : "ierr " + std::to_string(values.ierr) + " against " +
                                             std::to_string(full.ierr));
    SAME(difference("wr", values.wr.data(), full.wr.data(), n));
    SAME(difference("wi", values.wi.data(), full.wi.data(), n));
    return true;
}

TEST_P(Reference, EigenvaluesAloneGiveTheBitsOfTheFullRun)
{
    for (const TuningCase& t : tunings) {
        SCOPED_TRACE(t.name);
        values_match_full(GetParam().a, t, -1);
    }
    for (int budget : {0, 3, 25}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        values_match_full(GetParam().a, tunings[1], budget);
    }

    const int n = GetParam().a.n();
    Arrays full(GetParam().a), values(GetParam().a);
    korvane::solve_eigen(n, full.A.ptr(), full.B.ptr(), full.scale.data(), full.pivots.data(),
                         full.wr.data(), full.wi.data(), true, &full.ierr);
    korvane::solve_eigen(n, values.A.ptr(), nullptr, values.scale.data(), values.pivots.data(),
                         values.wr.data(), values.wi.data(), false, &values.ierr);
    EXPECT_EQ(values.ierr, full.ierr);
    EXPECT_EQ(difference("wr", values.wr.data(), full.wr.data(), n), "");
    EXPECT_EQ(difference("wi", values.wi.data(), full.wi.data(), n), "");
}

TEST_P(Reference, LeftVectorsAndConditionGiveTheBitsOfThePlainLoops)
{
    for (const TuningCase& t : tunings) {
        SCOPED_TRACE(t.name);
        compare_left(GetParam().a, t, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrices, Reference, ::testing::ValuesIn(matrices()));

class ReferenceHessenberg : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceHessenberg, QrStageGivesTheBitsOfThePlainLoops)
{
    for (const TuningCase& t : tunings) {
        SCOPED_TRACE(t.name);
        Arrays f(GetParam().a), r(GetParam().a);
        f.igh = r.igh = f.n - 1;
        compare_from_reduction(f, r, t, -1);
    }
}

// The same fixtures reach the left vectors' rescue of an overflowing row and
// their overflow control: the substitution with T^T meets their large entries
// from the other side.
TEST_P(ReferenceHessenberg, LeftVectorsGiveTheBitsOfThePlainLoops)
{
    for (const TuningCase& t : tunings) {
        SCOPED_TRACE(t.name);
        compare_left(GetParam().a, t, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrices, ReferenceHessenberg, ::testing::ValuesIn(hessenberg_matrices()));

// ---- The reduction on its own ------------------------------------------------

// Matrices given straight to the reduction, with the low and igh they are
// reduced between: each is built to reach a corner where a faster order of
// the same operations could part from the plain loop's bits.
struct ReductionCase {
    std::string why;
    TestMatrix a;
    int low, igh;
};

void PrintTo(const ReductionCase& c, std::ostream* os) { *os << c.why; }

// Zero below the diagonal outside rows and columns low..igh, as balancing
// leaves a matrix.
TestMatrix triangular_outside(TestMatrix a, int low, int igh)
{
    for (int i = 0; i < a.n(); ++i)
        for (int j = 0; j < i; ++j)
            if (i > igh || j < low)
                a[i][j] = 0.0;
    return a;
}

// Entries of three kinds, mixed at random: up to 8 in magnitude, one to three
// units of the smallest subnormal, and -0. Divided by a pivot above 6, as
// most are, the tiny entries give multipliers that underflow to zero, and
// the rows they would eliminate hold -0 where y = 0 still turns it into +0;
// the others are subnormal, and their products underflow.
TestMatrix underflowing(int n, uint64_t seed)
{
    TestRandom rnd(seed);
    TestMatrix a(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int kind = rnd.below(10);
            const double sign = rnd.below(2) ? 1.0 : -1.0;
            a[i][j] = kind < 4   ? sign * (1 + rnd.below(3)) * 0x1p-1074
                      : kind < 5 ? -0.0
                                 : 8 * rnd.uniform();
        }
    return a;
}

// Nearly Hessenberg: below the subdiagonal, one to three units of the
// smallest subnormal or -0; on it, pivots of 6 to 8 in magnitude; above it,
// up to 8, or -0. Every multiplier of every step underflows to zero, and
// since nothing else changes the rows, each +0 that y = 0 makes of a -0
// stays to the end.
TestMatrix underflowing_below(int n, uint64_t seed)
{
    TestRandom rnd(seed);
    TestMatrix a(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double sign = rnd.below(2) ? 1.0 : -1.0;
            const bool minus_zero = rnd.below(4) == 0;
            if (j < i - 1)
                a[i][j] = minus_zero ? -0.0 : sign * (1 + rnd.below(3)) * 0x1p-1074;
            else if (j == i - 1)
                a[i][j] = sign * (7 + rnd.uniform());
            else
                a[i][j] = minus_zero ? -0.0 : 8 * rnd.uniform();
        }
    return a;
}

// Small integers, zero half the time: pivots tied in magnitude with either
// sign, zero numerators (rows skipped), zero pivots (steps skipped) and
// exact cancellations giving +0 and -0.
TestMatrix small_integers(int n, uint64_t seed)
{
    TestRandom rnd(seed);
    TestMatrix a(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = rnd.below(2) ? 0.0 : rnd.below(5) - 2.0;
    return a;
}

// Random, with columns zero below the subdiagonal: the steps at those
// columns have no pivot and change nothing.
TestMatrix zero_columns(int n, uint64_t seed)
{
    TestMatrix a = random_matrix(n, seed);
    for (int j = 0; j < n; j += 3)
        for (int i = j + 1; i < n; ++i)
            a[i][j] = 0.0;
    return a;
}

std::vector<ReductionCase> reduction_matrices()
{
    std::vector<ReductionCase> cases;
    for (int n : {3, 7, 13, 30, 45, 70}) {
        const std::string size = " " + std::to_string(n);
        cases.push_back({"underflowing multipliers and -0" + size, underflowing(n, 11 * n), 0, n - 1});
        cases.push_back({"every multiplier underflows" + size, underflowing_below(n, 37 * n), 0,
                         n - 1});
        cases.push_back({"pivot ties, zero numerators and pivots" + size, small_integers(n, 13 * n), 0,
                         n - 1});
        cases.push_back({"zero pivot steps" + size, zero_columns(n, 17 * n), 0, n - 1});
        cases.push_back({"subnormal entries" + size,
                         times_power_of_two(random_matrix(n, 19 * n), -1060), 0, n - 1});
    }
    for (int n : {9, 24, 61}) {
        const int low = n / 5, igh = n - 1 - n / 4;
        const std::string where = " " + std::to_string(n) + ", rows " + std::to_string(low) +
                                  " to " + std::to_string(igh);
        cases.push_back({"random" + where,
                         triangular_outside(random_matrix(n, 23 * n), low, igh), low, igh});
        cases.push_back({"underflowing multipliers" + where,
                         triangular_outside(underflowing(n, 29 * n), low, igh), low, igh});
        cases.push_back({"pivot ties" + where,
                         triangular_outside(small_integers(n, 31 * n), low, igh), low, igh});
    }
    cases.push_back({"one row in the middle block", triangular_outside(random_matrix(6, 6), 2, 2), 2, 2});
    cases.push_back({"two rows in the middle block: no step", triangular_outside(random_matrix(6, 7), 2, 3),
                     2, 3});
    cases.push_back({"the first steps' pivot is an exact tie of opposite signs",
                     {{1, 2, 3, 4}, {-2, 1, 0, 1}, {2, -0.0, 1, 2}, {-2, 3, -1, 1}}, 0, 3});
    return cases;
}

class ReferenceReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(ReferenceReduction, ReductionGivesTheBitsOfThePlainLoop)
{
    const ReductionCase& c = GetParam();
    const int n = c.a.n();
    TestMatrix expected = c.a;
    std::vector<int> expected_pivots(n, -1);
    reference::reduce_to_hessenberg(n, expected.ptr(), c.low, c.igh, expected_pivots.data());
    for (const TuningCase& t : tunings) {
        SCOPED_TRACE(t.name);
        korvane::WorkerPool pool(t.threads, 0.0);
        TestMatrix A = c.a;
        std::vector<int> pivots(n, -1);
        korvane::reduce_to_hessenberg_tuned(n, A.ptr(), c.low, c.igh, pivots.data(), t.tuning, pool);
        EXPECT_EQ(difference("A", A, expected), "");
        EXPECT_EQ(pivots, expected_pivots);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrices, ReferenceReduction, ::testing::ValuesIn(reduction_matrices()));

// A budget that runs out: the same ierr, the same eigenvalues written and
// left alone, and B with every transformation made so far, the waiting ones
// included.
TEST(ReferenceBudget, ExhaustedBudgetLeavesTheSameState)
{
    struct {
        const char* why;
        TestMatrix a;
        int budget;
    } cases[] = {
        {"no double step at all", random_matrix(12, 1), 0},
        {"a few double steps into a random 30", random_matrix(30, 2), 7},
        {"half way through a random 40", random_matrix(40, 3), 40},
        {"the cyclic block one step short", cyclic(3, 0.0), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        for (const TuningCase& t : tunings) {
            SCOPED_TRACE(t.name);
            Arrays f(c.a), r(c.a);
            korvane::balance(f.n, f.A.ptr(), &f.low, &f.igh, f.scale.data());
            reference::balance(r.n, r.A.ptr(), &r.low, &r.igh, r.scale.data());
            compare_from_reduction(f, r, t, c.budget);
            EXPECT_GT(f.ierr, 0) << "the budget was meant to run out";
        }
    }
}

} // namespace
