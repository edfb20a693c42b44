// allocate_workspace and release_workspace: every array a separate
// allocation (a matrix's rows one block), released in an order of the
// program's choosing.
#include "workspace.h"

#include "arrays.h"

#include <limits>

namespace {

// Matrices first, then the vectors in the order given; null entries are
// skipped, so every failure path names just what it holds.
template <typename... Vectors>
void release_arrays(Matrix A, Matrix B, Vectors*... vectors)
{
    release_matrix(A);
    release_matrix(B);
    (delete[] vectors, ...);
}

} // namespace

bool allocate_workspace(int n, Matrix A, Workspace* w, std::ostream& messages)
{
    double* scale = new_named_array<double>(n, "scale", messages);
    if (scale == nullptr) {
        release_arrays(A, nullptr);
        return false;
    }
    // The pivot record keeps the name the user has always been shown.
    int* pivots = new_named_array<int>(n, "trace", messages);
    if (pivots == nullptr) {
        release_arrays(A, nullptr, scale);
        return false;
    }
    Matrix B = new_named_matrix(n, "B", messages);
    if (B == nullptr) {
        release_arrays(A, nullptr, scale, pivots);
        return false;
    }
    double* wi = new_named_array<double>(n, "wi", messages);
    if (wi == nullptr) {
        release_arrays(A, B, scale, pivots);
        return false;
    }
    double* wr = new_named_array<double>(n, "wr", messages);
    if (wr == nullptr) {
        release_arrays(A, B, wi, scale, pivots);
        return false;
    }

    // After a convergence failure the QR stage leaves some eigenvalues
    // unwritten; they show as nan in the results instead of whatever the
    // memory held.
    const double unset = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < n; ++i) {
        wr[i] = unset;
        wi[i] = unset;
    }
    *w = Workspace{n, A, scale, pivots, B, wi, wr};
    return true;
}

void release_workspace(const Workspace& w)
{
    release_arrays(w.A, w.B, w.scale, w.pivots, w.wi, w.wr);
}
