// Reference: the whole solve, the stages in the order of solve_eigen.
#include "reference.h"

namespace reference {

void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots, double* wr, double* wi,
                 bool vectors, int* ierr, korvane::Balancing balancing)
{
    int low = 0;
    int igh = 0;
    int e = 0;
    int e_balanced = 0;
    // The first scaling keeps the smallest entry a normal number; the second, after balancing, has
    // no such limit. Their exponents are undone together, on the eigenvalues only.
    scale_into_range(n, A, true, &e);
    if (balancing == korvane::Balancing::classic)
        balance(n, A, &low, &igh, scale);
    else if (balancing == korvane::Balancing::careful)
        balance_careful(n, A, &low, &igh, scale);
    else
        balance_none(n, &low, &igh, scale);
    scale_into_range(n, A, false, &e_balanced);
    reduce_to_hessenberg(n, A, low, igh, pivots);
    accumulate_transforms(n, A, low, igh, pivots, B);
    hessenberg_qr(n, A, low, igh, B, wi, wr, ierr);
    unscale_eigenvalues(n, wr, wi, e + e_balanced);
    // Vectors are produced only if the QR iteration converged.
    if (vectors && *ierr == -1) {
        fit_vectors_to_range(n, B, low, igh, scale, wi);
        balance_back_transform(n, B, low, igh, scale);
        normalize_vectors(n, B, wi);
    }
}

} // namespace reference
