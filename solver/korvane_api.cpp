// korvane::solve: the whole solve on arrays owned by standard containers.
#include "korvane.hpp"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "korvane_progress.h"
#include "korvane_solver.h"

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

// Row pointers into the row-major storage data, the form the stages take.
std::vector<double*> rows_of(int n, std::vector<double>& data)
{
    std::vector<double*> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        rows[i] = data.data() + static_cast<std::size_t>(i) * n;
    return rows;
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

// Orders 0 and 1 need none of the stages: no eigenvalue at all, or the one
// entry, its unit vector 1 on either side and so kappa = 1.
Eigensystem solve_trivial(int n, const std::vector<double>& a, const Options& options)
{
    Eigensystem e;
    Access::n(e) = n;
    Access::ierr(e) = -1;
    Access::wr(e) = a;
    Access::wi(e).assign(a.size(), 0.0);
    const std::vector<double> unit(a.size(), 1.0);
    if (options.want_vectors)
        Access::vectors(e) = unit;
    if (options.want_condition) {
        Access::condition(e) = unit;
        Access::left_vectors(e) = unit;
        // eps |A|_F kappa, as condition_numbers bounds it, eps = 2^-52.
        for (double entry : a)
            Access::error_bound(e).push_back(std::ldexp(std::fabs(entry), -52));
    }
    return e;
}

// The phase and the order the options ask for, on what the solve left in e
// and in the rows br of its right vectors (when it has them).
void arrange(int n, const Options& options, Eigensystem& e, std::vector<double*>& br, bool has_vectors)
{
    std::vector<double>& wr = Access::wr(e);
    std::vector<double>& wi = Access::wi(e);
    std::vector<double*> yr;
    if (e.has_condition())
        yr = rows_of(n, Access::left_vectors(e));
    // The right vectors only where they are handed back.
    double** const B = has_vectors && options.want_vectors ? br.data() : nullptr;
    double** const Y = e.has_condition() ? yr.data() : nullptr;
    if (options.phase == Phase::canonical) {
        for (double** M : {B, Y})
            if (M != nullptr)
                canonical_phase(n, M, wi.data());
    }
    if (options.sort != SortOrder::none) {
        std::vector<int> perm(static_cast<std::size_t>(n));
        std::vector<double> work(static_cast<std::size_t>(n));
        sort_eigenvalues(n, options.sort, wr.data(), wi.data(), B, Y,
                         e.has_condition() ? Access::condition(e).data() : nullptr,
                         e.has_condition() ? Access::error_bound(e).data() : nullptr, perm.data(),
                         work.data());
    }
}

// The solve proper, on a; a is the caller's matrix copied, and is used up.
Eigensystem solve_copy(int n, std::vector<double> a, const Options& options)
{
    SolveSettings settings;
    settings.threads = threads_of(options.threads, "korvane::solve");
    settings.balancing = options.balancing;
    check_finite(n, a, "korvane::solve");

    if (options.balancing != Balancing::classic && options.balancing != Balancing::careful &&
        options.balancing != Balancing::none)
        throw std::invalid_argument("korvane::solve: unknown balancing " +
                                    std::to_string(static_cast<int>(options.balancing)));
    if (options.sort != SortOrder::none && options.sort != SortOrder::real &&
        options.sort != SortOrder::magnitude)
        throw std::invalid_argument("korvane::solve: unknown sort order " +
                                    std::to_string(static_cast<int>(options.sort)));
    if (options.phase != Phase::program && options.phase != Phase::canonical)
        throw std::invalid_argument("korvane::solve: unknown phase " +
                                    std::to_string(static_cast<int>(options.phase)));
    if (n < 2)
        return solve_trivial(n, a, options);
    settings.progress = options.progress;

    // B only when vectors are computed: the eigenvalues alone need none. The
    // condition numbers need the right vectors.
    const bool want_vectors = options.want_vectors || options.want_condition;
    std::vector<double> b(want_vectors ? a.size() : 0);
    std::vector<double*> ar = rows_of(n, a);
    std::vector<double*> br = want_vectors ? rows_of(n, b) : std::vector<double*>();
    std::vector<double> scale(static_cast<std::size_t>(n));
    std::vector<int> pivots(static_cast<std::size_t>(n));

    Eigensystem e;
    Access::n(e) = n;
    // The QR stage writes no eigenvalue it gives up on: those stay NaN, as
    // they do in the program.
    std::vector<double>& wr = Access::wr(e);
    std::vector<double>& wi = Access::wi(e);
    wr.assign(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
    wi = wr;
    // The bounds scale with the norm of the matrix as given, which the solve
    // overwrites.
    double anorm = 0.0;
    if (options.want_condition) {
        frobenius_norm(n, ar.data(), &anorm);
        std::vector<double>& y = Access::left_vectors(e);
        y.resize(b.size());
        std::vector<double> w(b.size()), work(2 * static_cast<std::size_t>(n));
        std::vector<double*> yr = rows_of(n, y);
        std::vector<double*> w_rows = rows_of(n, w);
        solve_eigen_left(n, ar.data(), br.data(), yr.data(), w_rows.data(), work.data(),
                         scale.data(), pivots.data(), wr.data(), wi.data(), &Access::ierr(e),
                         settings);
        if (e.ierr() == -1) {
            Access::condition(e).resize(static_cast<std::size_t>(n));
            Access::error_bound(e).resize(static_cast<std::size_t>(n));
            condition_numbers(n, br.data(), yr.data(), wi.data(), anorm,
                              Access::condition(e).data(), Access::error_bound(e).data());
        } else {
            y.clear();
        }
    } else {
        solve_eigen(n, ar.data(), want_vectors ? br.data() : nullptr, scale.data(),
                    pivots.data(), wr.data(), wi.data(), want_vectors, &Access::ierr(e), settings);
    }
    if (cancelled(options.progress))
        throw Cancelled();
    if (e.ierr() == -1)
        arrange(n, options, e, br, want_vectors);
    // Without the last two stages B holds vectors of the balanced matrix,
    // which are of no use to the caller. The right vectors that the
    // condition numbers needed are returned only when they were asked for.
    if (options.want_vectors && e.ierr() == -1)
        Access::vectors(e) = std::move(b);
    return e;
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
    return solve_copy(n, copy_of(n, a, row_stride, column_stride), options);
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
    return solve_copy(n, a, options);
}

Eigensystem solve(const std::vector<std::vector<double>>& rows, const Options& options)
{
    if (rows.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::invalid_argument("korvane::solve: more rows than an int can count");
    const int n = static_cast<int>(rows.size());
    check_order(n);
    std::vector<double> a;
    a.reserve(entries(n));
    for (const std::vector<double>& row : rows) {
        if (row.size() != rows.size())
            throw std::invalid_argument("korvane::solve: row " + std::to_string(a.size() / n) +
                                        " of a matrix of order " + std::to_string(n) +
                                        " has " + std::to_string(row.size()) + " entries");
        a.insert(a.end(), row.begin(), row.end());
    }
    return solve_copy(n, std::move(a), options);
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
