// solve_eigen: the order of the stages, shared by the program and the library.
//
// Reads A (the matrix as given) and the vectors flag. Leaves wr, wi and ierr
// from the QR stage; when vectors is true and ierr is -1, B holds the unit
// eigenvectors of the matrix as given. Relies on n >= 2 and on every array
// having room for n entries (n x n for A and B).
#include "korvane_eigen.h"

void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* trace,
                 double* wr, double* wi, bool vectors, int* ierr)
{
    int low = 0;
    int igh = 0;
    balance(n, A, &low, &igh, scale);
    reduce_to_hessenberg(n, A, low, igh, trace);
    accumulate_transforms(n, A, low, igh, trace, B);
    hessenberg_qr(n, A, low, igh, B, wi, wr, ierr);
    // The QR stage forms the vectors of the balanced matrix on every normal
    // end; they are carried back and normalised only when they are wanted.
    if (vectors && *ierr == -1) {
        balance_back_transform(n, B, low, igh, scale);
        normalize_vectors(n, B, wi);
    }
}
