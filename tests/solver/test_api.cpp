// korvane::solve, the interface over standard containers: the same bits as
// the stages run on raw row-pointer arrays, its errors, and the meaning of the
// vectors it hands back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <thread>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "golden_corpus.h"
#include "korvane.hpp"
#include "korvane_progress.h"
#include "solve_bits.h"

namespace {

std::vector<double> row_major(const TestMatrix& a)
{
    std::vector<double> v;
    for (int i = 0; i < a.n(); ++i)
        v.insert(v.end(), a[i], a[i] + a.n());
    return v;
}

std::vector<std::vector<double>> rows_of(const TestMatrix& a)
{
    std::vector<std::vector<double>> r;
    for (int i = 0; i < a.n(); ++i)
        r.emplace_back(a[i], a[i] + a.n());
    return r;
}

// A result in the text of solve_bits; the eigenvalues alone when it has no
// vectors to show.
std::string bits_of(const korvane::Eigensystem& e)
{
    std::string out = "ierr " + std::to_string(e.ierr()) + "\n";
    append_bits(out, e.wr().data(), e.n());
    append_bits(out, e.wi().data(), e.n());
    for (int i = 0; e.has_vectors() && i < e.n(); ++i)
        append_bits(out, &e.vectors()[static_cast<size_t>(i) * e.n()], e.n());
    return out;
}

// Every overload, with and without vectors, gives what solve_eigen gives on
// row pointers with NaN-filled wr and wi, as the program calls it; the corpus
// includes a convergence failure, where those NaN remain.
TEST(Api, BitIdenticalToTheStagesOnTheCorpus)
{
    for (const GoldenCase& c : golden_corpus()) {
        if (!c.full)
            continue;
        SCOPED_TRACE(c.name);
        const int n = c.a.n();
        const std::vector<double> a = row_major(c.a);
        std::vector<double> scratch = a;
        const std::string raw = solve_bits(n, scratch);

        EXPECT_EQ(bits_of(korvane::solve(n, a, true)), raw);
        EXPECT_EQ(bits_of(korvane::solve(n, a.data(), true)), raw);
        EXPECT_EQ(bits_of(korvane::solve(rows_of(c.a), true)), raw);
        EXPECT_EQ(bits_of(korvane::solve(n, a.data(), n, 1, korvane::Options{true})), raw);

        const korvane::Eigensystem values_only = korvane::solve(n, a, false);
        EXPECT_FALSE(values_only.has_vectors());
        EXPECT_EQ(bits_of(values_only), eigenvalue_lines(raw));
    }
}

// Threads: 0 (one per core), 1 and more than the machine has (which are as
// many as it has) give the same bits, with vectors and without; the order is
// large enough for the solve to start its threads.
TEST(Api, EveryThreadCountGivesTheSameBits)
{
    const int n = 520;
    const std::vector<double> a = row_major(random_matrix(n, 520));
    std::vector<double> scratch = a;
    const std::string one = solve_bits(n, scratch);
    for (int threads : {0, 1, 2, 5, 2000}) {
        korvane::Options o;
        o.want_vectors = true;
        o.threads = threads;
        EXPECT_EQ(bits_of(korvane::solve(n, a, o)), one) << threads << " threads";
        o.want_vectors = false;
        EXPECT_EQ(bits_of(korvane::solve(n, a, o)), eigenvalue_lines(one)) << threads << " threads";
    }
}

// The threads of this process, from the folder the system keeps of them.
int threads_now()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        static_cast<void>(entry);
        ++count;
    }
    return count;
}

// A count beyond the cores is the cores: more threads than cores would only
// wait for each other (2000 of them on two cores took four times as long at
// n = 501).
// Seen from a thread that counts the process's threads while the solve runs.
TEST(Api, ThreadsBeyondTheCoresAreTheCores)
{
    const int n = 520;
    const std::vector<double> a = row_major(random_matrix(n, 521));
    std::atomic<bool> solving{true};
    std::atomic<int> most{0};
    std::thread counter([&] {
        while (solving.load()) {
            most.store(std::max(most.load(), threads_now()));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const int before = threads_now();
    korvane::Options o;
    o.threads = 2000;
    EXPECT_EQ(korvane::solve(n, a, o).ierr(), -1);
    solving.store(false);
    counter.join();
    EXPECT_LE(most.load() - before, korvane::available_cores() - 1) << "threads the solve started";
}

// The left vectors' substitution shares its work out among the threads as
// the right vectors' does: condition numbers, bounds and left vectors have
// the same bits on any number of threads.
TEST(Api, EveryThreadCountGivesTheSameConditionNumbers)
{
    const int n = 520;
    const std::vector<double> a = row_major(random_matrix(n, 521));
    korvane::Options o;
    o.want_condition = true;
    o.threads = 1;
    const korvane::Eigensystem one = korvane::solve(n, a, o);
    ASSERT_TRUE(one.has_condition());
    const auto bits = [n](const korvane::Eigensystem& e) {
        std::string out;
        append_bits(out, e.condition().data(), n);
        append_bits(out, e.error_bound().data(), n);
        for (int i = 0; i < n; ++i)
            append_bits(out, &e.left_vectors()[static_cast<size_t>(i) * n], n);
        return out;
    };
    for (int threads : {2, 5}) {
        o.threads = threads;
        EXPECT_EQ(bits(korvane::solve(n, a, o)), bits(one)) << threads << " threads";
    }
}

TEST(Api, ConvergenceFailureLeavesNoVectors)
{
    // Too wide for the range of a double: the QR stage gives up.
    const TestMatrix a = {{0, 6.81e114, 5.35e-94}, {1.72e288, 2.24e213, 2.78e248},
                          {5.43e144, 1.05e242, 2.46e-234}};
    const korvane::Eigensystem e = korvane::solve(rows_of(a), true);
    EXPECT_EQ(e.ierr(), 3);
    EXPECT_FALSE(e.converged());
    EXPECT_FALSE(e.has_vectors());
    EXPECT_TRUE(std::isnan(e.wr()[2]) && std::isnan(e.wi()[2]));
    EXPECT_THROW(e.v(0, 0), std::out_of_range);
}

// A x = lambda x and |x| = 1 for every eigenvalue, reading x through v(i, j)
// as the storage convention says: a real column, or for a pair the real and
// imaginary parts in columns j and j+1, the conjugate belonging to j+1.
void expect_eigenpairs(const std::vector<std::vector<double>>& a, const korvane::Eigensystem& e)
{
    ASSERT_TRUE(e.has_vectors());
    const int n = e.n();
    for (int j = 0; j < n; ++j) {
        SCOPED_TRACE("eigenvalue " + std::to_string(j));
        const int re = e.wi()[j] < 0 ? j - 1 : j;
        const double conj = e.wi()[j] < 0 ? -1.0 : 1.0;
        std::vector<std::complex<double>> x(n);
        double length = 0.0;
        for (int i = 0; i < n; ++i) {
            x[i] = {e.v(i, re), e.wi()[j] == 0.0 ? 0.0 : conj * e.v(i, re + 1)};
            length += std::norm(x[i]);
        }
        EXPECT_NEAR(length, 1.0, 1e-14);
        const std::complex<double> lambda(e.wr()[j], e.wi()[j]);
        for (int i = 0; i < n; ++i) {
            std::complex<double> ax = 0.0;
            for (int k = 0; k < n; ++k)
                ax += a[i][k] * x[k];
            EXPECT_LT(std::abs(ax - lambda * x[i]), 1e-13) << "row " << i;
        }
    }
}

TEST(Api, RotationHasThePairPlusIFirst)
{
    const std::vector<std::vector<double>> a = {{0, -1}, {1, 0}};
    const korvane::Eigensystem e = korvane::solve(a, true);
    ASSERT_TRUE(e.converged());
    EXPECT_EQ(e.wr(), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(e.wi(), (std::vector<double>{1.0, -1.0}));
    expect_eigenpairs(a, e);
}

TEST(Api, VectorsFollowTheStorageConvention)
{
    // A complex pair and a real eigenvalue; then a matrix with more of each.
    const std::vector<std::vector<double>> small = {{1, 2, 3}, {-2, 1, 4}, {0.5, -1, 2}};
    const korvane::Eigensystem e = korvane::solve(small, true);
    ASSERT_TRUE(e.converged());
    EXPECT_GT(e.wi()[0], 0.0);
    EXPECT_EQ(e.wi()[2], 0.0);
    expect_eigenpairs(small, e);

    const std::vector<std::vector<double>> larger = rows_of(random_matrix(8, 3));
    expect_eigenpairs(larger, korvane::solve(larger, true));
}

TEST(Api, AccessorChecksItsIndices)
{
    const korvane::Eigensystem e = korvane::solve({{1, 2}, {3, 4}}, true);
    EXPECT_NO_THROW(e.v(1, 1));
    for (auto [i, j] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}})
        EXPECT_THROW(e.v(i, j), std::out_of_range) << i << ", " << j;
    EXPECT_THROW(korvane::solve({{1, 2}, {3, 4}}, false).v(0, 0), std::out_of_range);
}

struct BadCall {
    const char* why;
    std::function<void()> call;
};

TEST(Api, RejectsWhatIsNoMatrix)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> four = {1, 2, 3, 4};
    const BadCall cases[] = {
        {"negative order", [&] { korvane::solve(-2, four.data(), true); }},
        {"negative order, strided", [&] { korvane::solve(-1, four.data(), 1, 1, {}); }},
        {"null matrix", [] { korvane::solve(2, nullptr, true); }},
        {"one entry short", [] { korvane::solve(2, std::vector<double>{1, 2, 3}, true); }},
        {"one entry over", [] { korvane::solve(2, std::vector<double>{1, 2, 3, 4, 5}, true); }},
        {"order 1, one entry over", [] { korvane::solve(1, std::vector<double>{1, 2}, true); }},
        {"a short row", [] { korvane::solve({{1, 2}, {3}}, true); }},
        {"rows longer than their number", [] { korvane::solve({{1, 2, 3}, {4, 5, 6}}, true); }},
        {"NaN", [&] { korvane::solve(2, std::vector<double>{1, 2, nan, 4}, true); }},
        {"infinity", [&] { korvane::solve(2, std::vector<double>{1, 2, 3, inf}, false); }},
        {"NaN of order 1", [&] { korvane::solve(1, &nan, true); }},
        {"minus infinity in a row", [&] { korvane::solve({{-inf, 2}, {3, 4}}, true); }},
        {"a negative thread count", [&] {
             korvane::Options o;
             o.threads = -1;
             korvane::solve(2, four, o);
         }},
    };
    for (const BadCall& c : cases)
        EXPECT_THROW(c.call(), std::invalid_argument) << c.why;
}

// solve_eigen itself does not test its entries: on infinities and NaN it
// must still come back, with an ierr it can have, and (in the sanitizer
// build) without a step outside its arrays. What it computes is no answer.
TEST(Api, SolveEigenComesBackOnNonFiniteEntries)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const TestMatrix matrices[] = {
        {{nan, 1}, {2, 3}},
        {{1, inf}, {2, 3}},
        {{1, 2, 3}, {-inf, 5, 6}, {7, 8, inf}},
        // Isolated by balancing, then the middle block.
        {{1, 0, 0}, {4, nan, 6}, {7, 8, 9}},
        {{nan, nan}, {nan, nan}},
        {{inf, -inf, 1, 2}, {3, 4, nan, 6}, {7, 8, 9, 1}, {2, 3, 4, inf}},
    };
    for (const TestMatrix& m : matrices) {
        std::vector<double> a = row_major(m);
        SCOPED_TRACE(testing::PrintToString(a));
        const std::string bits = solve_bits(m.n(), a);
        const int ierr = std::stoi(bits.substr(5));
        EXPECT_TRUE(ierr == -1 || (ierr >= 1 && ierr <= m.n())) << ierr;
    }
}

// Orders 0 and 1 run no stage: no eigenvalue at all, or the entry itself
// with the unit vector 1 on either side, kappa = 1 and the bound eps |a|.
TEST(Api, OrdersZeroAndOne)
{
    korvane::Options all;
    all.want_vectors = true;
    all.want_condition = true;
    const korvane::Eigensystem none = korvane::solve(0, std::vector<double>(), all);
    EXPECT_EQ(none.n(), 0);
    EXPECT_EQ(none.ierr(), -1);
    EXPECT_TRUE(none.wr().empty() && none.wi().empty() && none.vectors().empty());
    EXPECT_TRUE(korvane::solve(std::vector<std::vector<double>>(), true).wr().empty());

    const struct {
        double entry;
        const char* why;
    } ones[] = {{-7.5, "a negative entry"}, {0.0, "zero"}, {-0.0, "a negative zero keeps its sign"},
                {1e-310, "below the normal numbers"}, {1.7e308, "near the largest double"}};
    for (const auto& c : ones) {
        SCOPED_TRACE(c.why);
        const korvane::Eigensystem e = korvane::solve({{c.entry}}, all);
        EXPECT_EQ(e.ierr(), -1);
        EXPECT_EQ(std::signbit(e.wr()[0]), std::signbit(c.entry));
        EXPECT_EQ(e.wr(), std::vector<double>{c.entry});
        EXPECT_EQ(e.wi(), std::vector<double>{0.0});
        EXPECT_EQ(e.vectors(), std::vector<double>{1.0});
        EXPECT_EQ(e.left_vectors(), std::vector<double>{1.0});
        EXPECT_EQ(e.condition(), std::vector<double>{1.0});
        EXPECT_EQ(e.error_bound(), std::vector<double>{std::ldexp(std::fabs(c.entry), -52)});
        EXPECT_FALSE(korvane::solve(1, &c.entry, false).has_vectors());
    }
}

// Any layout of the entries gives the bits of the row-by-row one: the
// strides of a column-major matrix, of one read backwards, and of a matrix
// whose every entry is one double.
TEST(Api, StridedLayoutsGiveTheBitsOfRowByRow)
{
    const int n = 9;
    const std::vector<double> a = row_major(random_matrix(n, 9));
    const std::string want = bits_of(korvane::solve(n, a, true));
    std::vector<double> by_columns(a.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            by_columns[static_cast<size_t>(j) * n + i] = a[static_cast<size_t>(i) * n + j];
    const korvane::Options vectors{true};
    EXPECT_EQ(bits_of(korvane::solve(n, by_columns.data(), 1, n, vectors)), want);
    // Row n-1 first, each read from its end.
    std::vector<double> reversed(a.rbegin(), a.rend());
    EXPECT_EQ(bits_of(korvane::solve(n, &reversed.back(), -n, -1, vectors)), want);

    const double one = 3.0;
    const korvane::Eigensystem e = korvane::solve(3, &one, 0, 0, vectors);
    std::vector<double> threes(9, 3.0);
    EXPECT_EQ(bits_of(e), bits_of(korvane::solve(3, threes, true)));
}

// A solve whose progress is told to stop throws Cancelled, whether it was
// told before it began or while it runs, at any stage.
TEST(Api, CancelledSolveThrows)
{
    const int n = 800;
    const std::vector<double> a = row_major(random_matrix(n, 800));
    korvane::Progress before;
    before.cancel = true;
    korvane::Options o;
    o.want_vectors = true;
    o.want_condition = true;
    o.progress = &before;
    EXPECT_THROW(korvane::solve(n, a, o), korvane::Cancelled);

    // Told at each stage in turn, as soon as the solve reaches it (each takes
    // a tenth of a second or more at this order).
    for (korvane::Stage stage : {korvane::Stage::reduction, korvane::Stage::qr_iteration,
                                 korvane::Stage::back_substitution}) {
        korvane::Progress progress;
        o.progress = &progress;
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done && progress.stage.load() < stage)
                std::this_thread::yield();
            progress.cancel = true;
        });
        EXPECT_THROW(korvane::solve(n, a, o), korvane::Cancelled) << static_cast<int>(stage);
        done = true;
        watcher.join();
    }
    // A progress left alone changes nothing.
    korvane::Progress untouched;
    o.progress = &untouched;
    o.want_condition = false;
    EXPECT_EQ(bits_of(korvane::solve(n, a, o)), bits_of(korvane::solve(n, a, true)));
}

// solve_eigen told to stop before it starts ends at once, with an ierr that
// says it did not finish; on a large matrix that shows it skipped the work.
TEST(Api, CancelledSolveEigenEndsAtOnce)
{
    const int n = 600;
    std::vector<double> a = row_major(random_matrix(n, 600));
    std::vector<double> b(a.size()), scale(n), wr(n), wi(n);
    std::vector<int> pivots(n);
    std::vector<double*> ar(n), br(n);
    for (int i = 0; i < n; ++i) {
        ar[i] = &a[static_cast<size_t>(i) * n];
        br[i] = &b[static_cast<size_t>(i) * n];
    }
    korvane::Progress progress;
    progress.cancel = true;
    korvane::SolveSettings settings;
    settings.progress = &progress;
    settings.threads = 2;
    int ierr = 0;
    korvane::solve_eigen(n, ar.data(), br.data(), scale.data(), pivots.data(), wr.data(), wi.data(),
                         true, &ierr, settings);
    EXPECT_GT(ierr, 0);
}

TEST(Api, OrderTooLargeToHoldFailsAsAnAllocation)
{
    const double x = 0.0;
    EXPECT_THROW(korvane::solve(INT_MAX, &x, true), std::bad_alloc);
}

} // namespace
