// schur_decompose: the orthogonal engine from a general matrix to its real
// Schur form A = Z T Z^T (contract in korvane_solver.h).
//
// The stages in order: scale_into_range (lossless; no balancing),
// reduce_orthogonal, form_hessenberg_q when Z is wanted, real_schur_form,
// then T and the eigenvalues scaled back by the power of two. Every
// transformation is orthogonal, so Z is the product of the reduction's Q and
// the iteration's factor, and T keeps the norm of A.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "korvane_solver.h"
#include "orthogonal/orthogonal_stages.h"
#include "orthogonal/real_schur.h"
#include "tuning.h"
#include "thread/worker_pool.h"

namespace korvane {

void schur_decompose(int n, double* A, int lda, double* Z, int ldz, double* wr, double* wi, int* ierr,
                     const SolveSettings& settings)
{
    *ierr = -1;
    if (n == 1) {
        wr[0] = A[0];
        wi[0] = 0.0;
        if (Z != nullptr)
            Z[0] = 1.0;
        return;
    }
    const int threads = n <= tuning::single_thread_up_to ? 1 : settings.threads;
    WorkerPool pool(threads);

    std::vector<double*> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        rows[i] = A + static_cast<std::ptrdiff_t>(i) * lda;
    int exponent = 0;
    scale_into_range(n, rows.data(), true, &exponent);

    std::vector<double> tau(static_cast<std::size_t>(n));
    std::vector<double> work(orthogonal_work_doubles(n));
    reduce_orthogonal(n, A, lda, 0, n - 1, tau.data(), work.data(), &pool);
    if (Z != nullptr)
        form_hessenberg_q(n, A, lda, 0, n - 1, tau.data(), Z, ldz, work.data(), &pool);
    real_schur_form(n, A, lda, Z, ldz, Z != nullptr, wr, wi, ierr, pool);

    if (exponent != 0) {
        unscale_eigenvalues(n, wr, wi, exponent);
        if (Z != nullptr)
            for (int i = 0; i < n; ++i)
                for (int j = std::max(0, i - 1); j < n; ++j)
                    rows[i][j] = std::ldexp(rows[i][j], -exponent);
    }
}

} // namespace korvane
