// solve_eigen: the order of the stages, shared by the program and the library.
//
// Reads A (the matrix as given) and the vectors flag. Leaves wr, wi and ierr
// from the QR stage, the eigenvalues those of the matrix as given; when
// vectors is true and ierr is -1, B holds the unit eigenvectors of the matrix
// as given. With vectors false, B is neither read nor written and may be
// null, and the eigenvalues and ierr are those of the run with vectors to the
// bit. Relies on n >= 2 and on every array having room for n entries (n x n
// for A and B).
#include "korvane_solver.h"
#include "stage_internal.h"

namespace korvane {

void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots,
                 double* wr, double* wi, bool vectors, int* ierr,
                 const SolveSettings& /*settings*/)
{
    int low = 0;
    int igh = 0;
    int e = 0;
    int e_balanced = 0;
    // Lossless first: balancing may bring the smallest entries together
    // with the largest. What it leaves too wide is scaled as far as it must.
    scale_into_range(n, A, true, &e);
    balance(n, A, &low, &igh, scale);
    scale_into_range(n, A, false, &e_balanced);
    e = e + e_balanced;
    reduce_to_hessenberg(n, A, low, igh, pivots);
    if (vectors) {
        accumulate_transforms(n, A, low, igh, pivots, B);
        hessenberg_qr(n, A, low, igh, B, wi, wr, ierr);
    } else {
        // The same eigenvalues, without gathering the transformations.
        hessenberg_qr_values(n, A, low, igh, wi, wr, ierr);
    }
    unscale_eigenvalues(n, wr, wi, e);
    if (vectors && *ierr == -1) {
        fit_vectors_to_range(n, B, low, igh, scale, wi);
        balance_back_transform(n, B, low, igh, scale);
        normalize_vectors(n, B, wi);
    }
}

} // namespace korvane
