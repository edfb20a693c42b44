// solve_eigen: the order of the stages, shared by the program and the library.
//
// Reads A (the matrix as given) and the vectors flag. Leaves wr, wi and ierr
// from the QR stage, the eigenvalues those of the matrix as given; when
// vectors is true and ierr is -1, B holds the unit eigenvectors of the matrix
// as given. With vectors false, B is neither read nor written and may be
// null, and the eigenvalues and ierr are those of the run with vectors to the
// bit. A progress record, when the settings name one, is told the stage
// reached. Relies on n >= 2 and on every array having room for n entries
// (n x n for A and B).
#include "korvane_solver.h"
#include "korvane_progress.h"
#include "stage_internal.h"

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

void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots,
                 double* wr, double* wi, bool vectors, int* ierr,
                 const SolveSettings& settings)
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
    reduce_to_hessenberg(n, A, low, igh, pivots);
    if (vectors) {
        note_stage(progress, Stage::accumulation);
        accumulate_transforms(n, A, low, igh, pivots, B);
        note_stage(progress, Stage::qr_iteration);
        hessenberg_qr(n, A, low, igh, B, wi, wr, ierr, progress);
    } else {
        // The same eigenvalues, without gathering the transformations.
        note_stage(progress, Stage::qr_iteration);
        hessenberg_qr_values(n, A, low, igh, wi, wr, ierr, progress);
    }
    unscale_eigenvalues(n, wr, wi, e);
    if (vectors && *ierr == -1) {
        note_stage(progress, Stage::back_transformation);
        fit_vectors_to_range(n, B, low, igh, scale, wi);
        balance_back_transform(n, B, low, igh, scale);
        normalize_vectors(n, B, wi);
    }
    note_stage(progress, Stage::finished);
}

} // namespace korvane
