// korvane::solve: the caller's matrix copied into the solve plan's own
// array, and what the plan leaves handed back in standard containers.
#include "korvane.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "solve_plan.h"
#include "workspace.h"

namespace korvane {

// The one place that fills an Eigensystem.
struct EigensystemAccess {
    static int& n(Eigensystem& e) { return e.n_; }
    static int& ierr(Eigensystem& e) { return e.ierr_; }
    static std::vector<double>& wr(Eigensystem& e) { return e.wr_; }
    static std::vector<double>& wi(Eigensystem& e) { return e.wi_; }
    static std::vector<double>& vectors(Eigensystem& e) { return e.vectors_; }
    static std::vector<double>& condition(Eigensystem& e) { return e.condition_; }
    static std::vector<double>& error_bound(Eigensystem& e) { return e.error_bound_; }
    static std::vector<double>& left_vectors(Eigensystem& e) { return e.left_vectors_; }
};

struct SchurFormAccess {
    static int& n(SchurForm& s) { return s.n_; }
    static int& ierr(SchurForm& s) { return s.ierr_; }
    static std::vector<double>& t(SchurForm& s) { return s.t_; }
    static std::vector<double>& z(SchurForm& s) { return s.z_; }
    static std::vector<double>& wr(SchurForm& s) { return s.wr_; }
    static std::vector<double>& wi(SchurForm& s) { return s.wi_; }
};

namespace {

using Access = EigensystemAccess;

void check_order(int n)
{
    if (n < 0)
        throw std::invalid_argument("korvane::solve: the order must be 0 or more, not " +
                                    std::to_string(n));
}

// n * n; an order with more entries than a vector can hold fails as an
// allocation, before anything is read.
std::size_t entries(int n)
{
    const std::size_t m = static_cast<std::size_t>(n);
    if (m != 0 && m > std::vector<double>().max_size() / m)
        throw std::bad_alloc();
    return m * m;
}

// The threads the options ask for; 0 is one per core, and more than the
// cores are as many as the cores: a thread beyond them only waits for one.
int threads_of(int threads, const char* caller)
{
    if (threads < 0)
        throw std::invalid_argument(std::string(caller) + ": the number of threads must be 0 (one per "
                                    "core) or more, not " +
                                    std::to_string(threads));
    const int cores = available_cores();
    return threads == 0 || threads > cores ? cores : threads;
}

// The entries of a, checked finite, copied row by row.
std::vector<double> copy_of(int n, const double* a, std::ptrdiff_t row_stride, std::ptrdiff_t column_stride)
{
    std::vector<double> copy(entries(n));
    double* to = copy.data();
    for (int i = 0; i < n; ++i) {
        const double* row = a + i * row_stride;
        for (int j = 0; j < n; ++j)
            *to++ = row[j * column_stride];
    }
    return copy;
}

void check_finite(int n, const std::vector<double>& a, const char* caller)
{
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!std::isfinite(a[k]))
            throw std::invalid_argument(
                std::string(caller) + ": entry (" + std::to_string(k / n) + ", " +
                std::to_string(k % n) + ") is not a finite number");
}

// The n x n matrix M row by row, the layout of an Eigensystem.
std::vector<double> by_rows(int n, Matrix M)
{
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), M[i], M[i] + n);
    return out;
}

// What the plan left in w, for what the options asked.
Eigensystem eigensystem_of(Workspace& w, int ierr, const Options& options)
{
    const int n = w.n;
    Eigensystem e;
    Access::n(e) = n;
    Access::ierr(e) = ierr;
    Access::wr(e).assign(w.wr.get(), w.wr.get() + n);
    Access::wi(e).assign(w.wi.get(), w.wi.get() + n);
    if (ierr != -1)
        return e;
    // The copies below take no more memory than the solve had: A and W, no
    // longer needed, go first.
    w.A.reset();
    w.W.reset();
    // Without the last stages B holds vectors of the balanced matrix, of no
    // use to the caller; the right vectors that the condition numbers needed
    // are returned only when they were asked for.
    if (options.want_vectors)
        Access::vectors(e) = by_rows(n, w.B.get());
    if (options.want_condition) {
        Access::condition(e).assign(w.condition.get(), w.condition.get() + n);
        Access::error_bound(e).assign(w.error_bound.get(), w.error_bound.get() + n);
        Access::left_vectors(e) = by_rows(n, w.Y.get());
    }
    return e;
}

// The whole solve of the matrix of order n that fill(A) copies into the
// plan's own A, a Matrix of order n; the plan checks it.
template <typename Fill>
Eigensystem solve_filled(int n, const Options& options, Fill fill)
{
    entries(n);
    Workspace w;
    w.n = n;
    MissingArray missing;
    if (n > 0 && !allocate_array(&w.A, n, "A", &missing))
        throw std::bad_alloc();
    fill(w.A.get());

    SolveJob job;
    job.vectors = options.want_vectors;
    job.condition = options.want_condition;
    job.settings.threads = threads_of(options.threads, "korvane::solve");
    job.settings.balancing = options.balancing;
    job.settings.progress = options.progress;
    job.phase = options.phase;
    job.sort = options.sort;
    const PlanOutcome outcome = solve_plan(job, &w);
    switch (outcome.end) {
    case PlanEnd::solved:
        return eigensystem_of(w, outcome.ierr, options);
    case PlanEnd::no_memory:
        throw std::bad_alloc();
    case PlanEnd::cancelled:
        throw Cancelled();
    case PlanEnd::not_finite:
    case PlanEnd::unknown_balancing:
    case PlanEnd::unknown_sort:
    case PlanEnd::unknown_phase:
        break;
    }
    throw std::invalid_argument("korvane::solve: " + plan_problem(outcome, job));
}

} // namespace

double Eigensystem::v(int i, int j) const
{
    if (vectors_.empty())
        throw std::out_of_range("korvane::Eigensystem::v: no eigenvectors");
    // Checked against the vectors held, so no state of the object can make
    // the index run past them.
    const std::size_t m = static_cast<std::size_t>(n_);
    if (i < 0 || j < 0 || static_cast<std::size_t>(i) >= m || static_cast<std::size_t>(j) >= m ||
        vectors_.size() != m * m)
        throw std::out_of_range("korvane::Eigensystem::v: (" + std::to_string(i) + ", " +
                                std::to_string(j) + ") is outside the matrix");
    return vectors_[static_cast<std::size_t>(i) * m + static_cast<std::size_t>(j)];
}

Eigensystem solve(int n, const double* a, std::ptrdiff_t row_stride,
                  std::ptrdiff_t column_stride, const Options& options)
{
    check_order(n);
    if (a == nullptr)
        throw std::invalid_argument("korvane::solve: the matrix is a null pointer");
    return solve_filled(n, options, [&](Matrix A) {
        for (int i = 0; i < n; ++i) {
            const double* row = a + i * row_stride;
            for (int j = 0; j < n; ++j)
                A[i][j] = row[j * column_stride];
        }
    });
}

SchurForm schur(int n, const double* a, std::ptrdiff_t row_stride, std::ptrdiff_t column_stride,
                bool want_vectors, int threads)
{
    const char* const caller = "korvane::schur";
    if (n < 0)
        throw std::invalid_argument(std::string(caller) + ": the order must be 0 or more, not " +
                                    std::to_string(n));
    if (a == nullptr)
        throw std::invalid_argument(std::string(caller) + ": the matrix is a null pointer");
    SolveSettings settings;
    settings.threads = threads_of(threads, caller);
    std::vector<double> t = copy_of(n, a, row_stride, column_stride);
    check_finite(n, t, caller);

    SchurForm s;
    using S = SchurFormAccess;
    S::n(s) = n;
    S::ierr(s) = -1;
    S::wr(s).assign(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
    S::wi(s) = S::wr(s);
    if (n == 0)
        return s;
    std::vector<double> z(want_vectors ? t.size() : 0);
    schur_decompose(n, t.data(), n, want_vectors ? z.data() : nullptr, n, S::wr(s).data(), S::wi(s).data(),
                    &S::ierr(s), settings);
    if (want_vectors && s.converged()) {
        S::t(s) = std::move(t);
        S::z(s) = std::move(z);
    }
    return s;
}

Eigensystem solve(int n, const double* a, const Options& options)
{
    return solve(n, a, n, 1, options);
}

Eigensystem solve(int n, const std::vector<double>& a, const Options& options)
{
    check_order(n);
    if (a.size() != entries(n))
        throw std::invalid_argument("korvane::solve: a matrix of order " + std::to_string(n) +
                                    " needs " + std::to_string(entries(n)) + " entries, not " +
                                    std::to_string(a.size()));
    return solve_filled(n, options, [&](Matrix A) {
        for (int i = 0; i < n; ++i)
            std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(i) * n, n, A[i]);
    });
}

Eigensystem solve(const std::vector<std::vector<double>>& rows, const Options& options)
{
    if (rows.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::invalid_argument("korvane::solve: more rows than an int can count");
    const int n = static_cast<int>(rows.size());
    check_order(n);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].size() != rows.size())
            throw std::invalid_argument("korvane::solve: row " + std::to_string(i) +
                                        " of a matrix of order " + std::to_string(n) +
                                        " has " + std::to_string(rows[i].size()) + " entries");
    }
    return solve_filled(n, options, [&](Matrix A) {
        for (int i = 0; i < n; ++i)
            std::copy(rows[i].begin(), rows[i].end(), A[i]);
    });
}

Eigensystem solve(int n, const double* a, bool want_vectors)
{
    return solve(n, a, Options{want_vectors});
}

Eigensystem solve(int n, const std::vector<double>& a, bool want_vectors)
{
    return solve(n, a, Options{want_vectors});
}

Eigensystem solve(const std::vector<std::vector<double>>& rows, bool want_vectors)
{
    return solve(rows, Options{want_vectors});
}

} // namespace korvane
