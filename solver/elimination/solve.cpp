// solve_eigen: the order of the stages, shared by the program and the library
// (contract in korvane_solver.h).
//
// solve_eigen_left: the same with vectors, and the unit left eigenvectors of
// the matrix as given in Y on a normal end. The QR stage keeps its
// quasi-triangular form in Y and its transformations in W; the left
// vectors are formed from them, by substitution and then through Z^-T and
// the balancing, in the order of the stages. Nothing the right vectors'
// stages compute reads them: wr, wi, ierr and B have the bits of
// solve_eigen.
// A progress record, when the settings name one, is told the stage reached;
// when its cancel is set, the stages stop early and what they leave means
// nothing.
//
// The threads of the solve (settings.threads of them, the caller among
// them) live in one pool for the whole solve; up to the order
// tuning::single_thread_up_to the pool has none but the caller.
#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "korvane_solver.h"
#include "korvane_progress.h"
#include "stage_internal.h"
#include "tuning.h"
#include "thread/worker_pool.h"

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
    WorkerPool pool(n <= tuning::single_thread_up_to ? 1 : std::max(1, settings.threads));
    solve_eigen(n, A, B, scale, pivots, wr, wi, vectors, ierr, settings, pool);
}

namespace {

// The arrays of the left eigenvectors: none when Y is null.
struct LeftArrays {
    Matrix Y = nullptr;
    Matrix W = nullptr;
    double* work = nullptr;
};

void solve_stages(int n, Matrix A, Matrix B, double* scale, int* pivots, double* wr, double* wi,
                  bool vectors, int* ierr, const SolveSettings& settings, WorkerPool& pool,
                  const LeftArrays& left)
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
    // The left vectors are made from the quasi-triangular form and the
    // transformations, which the back-substitution overwrites.
    run.keep_schur = left.Y;
    run.keep_transform = left.W;
    if (vectors) {
        note_stage(progress, Stage::accumulation);
        accumulate_transforms(n, A, low, igh, pivots, B);
    }
    note_stage(progress, Stage::qr_iteration);
    hessenberg_qr_with(n, A, low, igh, vectors ? B : nullptr, wi, wr, ierr, run);
    const bool lefts = left.Y != nullptr && *ierr == -1;
    // With the eigenvalues of the quasi-triangular form, before they are
    // unscaled; A is no longer needed.
    if (lefts) {
        note_stage(progress, Stage::left_substitution);
        schur_left_vectors(n, left.Y, A, wi, wr, left.work, pool);
    }
    unscale_eigenvalues(n, wr, wi, e);
    // A cancelled solve's vectors are unfinished: nothing to transform.
    if (vectors && *ierr == -1 && !cancelled(progress)) {
        note_stage(progress, Stage::back_transformation);
        fit_vectors_to_range(n, B, low, igh, scale, wi);
        balance_back_transform(n, B, low, igh, scale);
        normalize_vectors(n, B, wi);
    }
    // The pivots of the reduction are no longer needed.
    if (lefts) {
        transform_left_vectors(n, left.W, low, igh, pivots, left.Y);
        left_balance_back_transform(n, left.Y, low, igh, scale, wi, left.work);
        normalize_vectors(n, left.Y, wi);
    }
    note_stage(progress, Stage::finished);
}

} // namespace

void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots, double* wr, double* wi,
                 bool vectors, int* ierr, const SolveSettings& settings, WorkerPool& pool)
{
    solve_stages(n, A, B, scale, pivots, wr, wi, vectors, ierr, settings, pool, LeftArrays{});
}

void solve_eigen_left(int n, Matrix A, Matrix B, Matrix Y, Matrix W, double* work,
                      double* scale, int* pivots, double* wr, double* wi, int* ierr,
                      const SolveSettings& settings)
{
    WorkerPool pool(n <= tuning::single_thread_up_to ? 1 : std::max(1, settings.threads));
    solve_stages(n, A, B, scale, pivots, wr, wi, true, ierr, settings, pool,
                 LeftArrays{Y, W, work});
}

} // namespace korvane
