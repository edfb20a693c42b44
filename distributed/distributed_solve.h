// The eigenvalues and eigenvectors of a matrix spread block-cyclically over
// a BLACS grid, computed by ScaLAPACK: balancing, reduction to Hessenberg
// form, the real Schur form and, for the vectors, the complex triangular
// form and its eigenvectors carried back to the matrix as given.
#ifndef KORVANE_DISTRIBUTED_SOLVE_H
#define KORVANE_DISTRIBUTED_SOLVE_H

#include "distributed_io.h"

#include <string>
#include <vector>

// What is wanted: the vectors too, and the balancing (a diagonal
// scaling, no permutation) first.
struct DistributedJob {
    bool vectors = false;
    bool balance = true;
};

// What the solve gave, the same on every rank but `B`, which is this rank's
// part of the eigenvector matrix.
struct DistributedEigen {
    int status = 0;      // 0, or 5 when a rank could not have its arrays
    std::string message; // why, in a few words, for rank 0 to print on a line of its own
    // -1 on a normal end; k > 0 when the Schur form was not reached for the
    // eigenvalues 0..k-1, which are then NaN.
    int ierr = -1;
    std::vector<double> wr, wi;
    // With vectors and a normal end: the unit eigenvectors by columns in the
    // exact engine's layout (a complex pair j, j+1 as the real and imaginary
    // parts of the vector of wr[j] + i wi[j], wi[j] > 0), laid out as A.
    std::vector<double> B;
};

// Solves the matrix whose local part is *A (overwritten) on the BLACS grid
// `context`, laid out by `layout`. Collective over the grid's ranks, which
// are those of `comm`.
DistributedEigen solve_distributed(MPI_Comm comm, int context, const BlockCyclic& layout, std::vector<double>* A,
                                   const DistributedJob& job);

#endif
