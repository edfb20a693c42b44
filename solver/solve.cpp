// solve_eigen: the order of the stages, shared by the program and the library.
//
// Reads A (the matrix as given) and the vectors flag. Leaves wr, wi and ierr
// from the QR stage, the eigenvalues those of the matrix as given; when
// vectors is true and ierr is -1, B holds the unit eigenvectors of the matrix
// as given. Relies on n >= 2 and on every array having room for n entries
// (n x n for A and B).
#include "korvane_solver.h"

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
    int low = 0;
    int igh = 0;
    int e = 0;
    int e_balanced = 0;
    // Lossless first: balancing may bring the smallest entries together
    // with the largest. What it leaves too wide is scaled as far as it must.
    scale_into_range(n, A, true, &e);
    balance_as(settings.balancing, n, A, &low, &igh, scale);
    scale_into_range(n, A, false, &e_balanced);
    e = e + e_balanced;
    reduce_to_hessenberg(n, A, low, igh, pivots);
    accumulate_transforms(n, A, low, igh, pivots, B);
    hessenberg_qr(n, A, low, igh, B, wi, wr, ierr);
    unscale_eigenvalues(n, wr, wi, e);
    // The QR stage forms the vectors of the balanced matrix on every normal
    // end; they are carried back and normalised only when they are wanted.
    if (vectors && *ierr == -1) {
        fit_vectors_to_range(n, B, low, igh, scale, wi);
        balance_back_transform(n, B, low, igh, scale);
        normalize_vectors(n, B, wi);
    }
}

} // namespace korvane
