// The second phase of the QR stage: the eigenvectors of the quasi-triangular
// form by back-substitution, and their product with the transformations.
//
// Reads   A in real Schur form as the iteration leaves it (its diagonal, its
//         upper triangle and the subdiagonal element of each complex pair),
//         wr, wi, norm, and B held transposed in Bt (the accumulated
//         transformations).
// Leaves  Bt holding the eigenvectors of the balanced matrix by rows (B by
//         columns), not normalised; the upper triangle of A holds the
//         eigenvectors of the quasi-triangular form. With norm = 0 nothing
//         is touched.
// Relies  on the rows of B outside low..igh being rows of the identity and,
//         in rows low..igh, its columns outside low..igh being zero.
//         Internal: not installed.
#ifndef KORVANE_QR_BACK_SUBSTITUTION_H
#define KORVANE_QR_BACK_SUBSTITUTION_H

#include "korvane_solver.h"

namespace korvane {

class WorkerPool;

// The product with the transformations is shared out among the threads of
// pool by ranges of B's rows. A progress whose cancel is set stops it
// between vectors and between tiles of the product, Bt unfinished.
void back_substitute_vectors(int n, Matrix A, int low, int igh, Matrix Bt, const double* wi,
                             const double* wr, double norm, WorkerPool& pool,
                             const Progress* progress = nullptr);

} // namespace korvane

#endif
