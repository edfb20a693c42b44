// korvane::hessenberg (korvane.hpp): the orthogonal reduction and its Q on
// arrays owned by standard containers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane.hpp"
#include "korvane_progress.h"
#include "korvane_solver.h"
#include "orthogonal/orthogonal_stages.h"
#include "tuning.h"
#include "thread/worker_pool.h"

namespace korvane {

// Copies the n x n matrix into form.h by rows, reading entry (i, j) at a[i*row_stride +
// j*column_stride]; for example, a column-major input with n = 3 has strides 1 and 3, so entry (1,
// 2) is read from a[7].
HessenbergForm hessenberg(int n, const double* a, std::ptrdiff_t row_stride,
                          std::ptrdiff_t column_stride, bool want_q, int threads, Progress* progress)
{
    if (n < 0)
        throw std::invalid_argument("korvane::hessenberg: the order must be 0 or more, not " +
                                    std::to_string(n));
    if (threads < 0)
        throw std::invalid_argument("korvane::hessenberg: the number of threads must be 0 (one "
                                    "per core) or more, not " + std::to_string(threads));
    if (a == nullptr && n > 0)
        throw std::invalid_argument("korvane::hessenberg: the matrix is a null pointer");
    const std::size_t m = static_cast<std::size_t>(n);
    HessenbergForm form;
    form.n = n;
    form.h.resize(m * m);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = a[i * row_stride + j * column_stride];
            // NaN and infinities are rejected before any arithmetic, naming the first such entry
            // in row order.
            if (!std::isfinite(x))
                throw std::invalid_argument("korvane::hessenberg: entry (" + std::to_string(i) +
                                            ", " + std::to_string(j) + ") is not a finite number");
            form.h[i * m + j] = x;
        }
    // An empty matrix returns with empty h and q, before any pool is made.
    if (n == 0)
        return form;
    const int cores = available_cores();
    // A thread count of 0, or one above the core count, gives one thread per core.
    const int count = threads == 0 || threads > cores ? cores : threads;
    WorkerPool pool(n <= tuning::single_thread_up_to ? 1 : count);
    std::vector<double> tau(m), work(orthogonal_work_doubles(n));
    reduce_orthogonal(n, form.h.data(), n, 0, n - 1, tau.data(), work.data(), &pool, progress);
    // form_hessenberg_q reads the reflection vectors still stored below the subdiagonal of form.h,
    // so it must run before those entries are zeroed.
    if (want_q && !cancelled(progress)) {
        form.q.resize(m * m);
        form_hessenberg_q(n, form.h.data(), n, 0, n - 1, tau.data(), form.q.data(), n,
                          work.data(), &pool, progress);
    }
    // A cancellation in either stage throws instead of returning a partly reduced form.
    if (cancelled(progress))
        throw Cancelled("korvane::hessenberg: cancelled");
    // The reflections' vectors below the subdiagonal are the zeros of H.
    for (int i = 2; i < n; ++i)
        std::fill(form.h.begin() + i * m, form.h.begin() + i * m + (i - 1), 0.0);
    return form;
}

} // namespace korvane
