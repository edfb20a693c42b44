// solve_eigen: the order of the stages, shared by the program and the library.
//
// Reads A (the matrix as given) and the vectors flag. Leaves wr, wi and ierr
// from the QR stage, the eigenvalues those of the matrix as given; when
// vectors is true and ierr is -1, B holds the unit eigenvectors of the matrix
// as given. With vectors false, B is neither read nor written and may be
// null, and the eigenvalues and ierr are those of the run with vectors to the
// bit. A progress record, when the settings name one, is told the stage
// reached; when its cancel is set, the stages stop early and what they
// leave means nothing. Relies on n >= 2 and on every array having room for n entries
// (n x n for A and B).
//
// The threads of the solve (settings.threads of them, the caller among
// them) live in one pool for the whole solve; below threads_from the pool
// has none but the caller.
#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "korvane_solver.h"
#include "korvane_progress.h"
#include "stage_internal.h"
#include "worker_pool.h"

namespace korvane {

namespace {

void balance_as(Balancing b, int n, Matrix A, int* low, int* igh, double* scale)
{
    if (b == Balancing::classic) {
        balance(n, A, low, igh, scale);
    } else if (b == Balancing::careful) {
        balance_careful(n, A, low, igh, scale);
    } else {
        // No exchange and no scaling: the whole matrix is the middle block.
        *low = 0;
        *igh = n - 1;
        for (int i = 0; i < n; ++i)
            scale[i] = 1.0;
    }
}

// Up to n = 500 a second thread did not measurably pay on the loaded
// machine it was tried on, so a matrix that small is solved on one.
const int threads_from = 501;

} // namespace

int available_cores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots,
                 double* wr, double* wi, bool vectors, int* ierr,
                 const SolveSettings& settings)
{
    WorkerPool pool(n < threads_from ? 1 : std::max(1, settings.threads));
    solve_eigen(n, A, B, scale, pivots, wr, wi, vectors, ierr, settings, pool);
}

void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots, double* wr, double* wi,
                 bool vectors, int* ierr, const SolveSettings& settings, WorkerPool& pool)
{
    Progress* const progress = settings.progress;
    int low = 0;
    int igh = 0;
    int e = 0;
    int e_balanced = 0;
    // Lossless first: balancing may bring the smallest entries together
    // with the largest. What it leaves too wide is scaled as far as it must.
    note_stage(progress, Stage::balancing);
    scale_into_range(n, A, true, &e);
    balance_as(settings.balancing, n, A, &low, &igh, scale);
    scale_into_range(n, A, false, &e_balanced);
    e = e + e_balanced;
    note_stage(progress, Stage::reduction);
    reduce_to_hessenberg_tuned(n, A, low, igh, pivots, Tuning{}, pool, progress);
    QrRun run;
    run.progress = progress;
    run.pool = &pool;
    // Without the vectors, the same eigenvalues without gathering the
    // transformations.
    run.vectors = vectors;
    if (vectors) {
        note_stage(progress, Stage::accumulation);
        accumulate_transforms(n, A, low, igh, pivots, B);
    }
    note_stage(progress, Stage::qr_iteration);
    hessenberg_qr_with(n, A, low, igh, vectors ? B : nullptr, wi, wr, ierr, run);
    unscale_eigenvalues(n, wr, wi, e);
    // A cancelled solve's vectors are unfinished: nothing to transform.
    if (vectors && *ierr == -1 && !cancelled(progress)) {
        note_stage(progress, Stage::back_transformation);
        fit_vectors_to_range(n, B, low, igh, scale, wi);
        balance_back_transform(n, B, low, igh, scale);
        normalize_vectors(n, B, wi);
    }
    note_stage(progress, Stage::finished);
}

} // namespace korvane
