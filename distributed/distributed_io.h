// Input and output of the distributed engine that scale with the ranks: the
// matrix read into each rank's blocks without any rank holding all of it, and
// the eigenvectors written by all ranks into one .npy file.
#ifndef KORVANE_DISTRIBUTED_IO_H
#define KORVANE_DISTRIBUTED_IO_H

#include <mpi.h>

#include <string>
#include <vector>

// The process grid and the block-cyclic layout of an n x n matrix on it:
// square nb x nb blocks, the first block on process (0, 0), each rank's local
// part stored by columns with leading dimension lld.
struct BlockCyclic {
    int n = 0;
    int nb = 0;
    int nprow = 1, npcol = 1;  // the grid
    int myrow = 0, mycol = 0;  // this rank's place in it
    int local_rows = 0;        // rows of the global matrix this rank holds
    int local_cols = 0;        // and columns
    int lld = 1;               // max(1, local_rows)
};

// The layout of an n x n matrix on the grid: fills local_rows, local_cols, lld.
BlockCyclic block_cyclic(int n, int nb, int nprow, int npcol, int myrow, int mycol);

// What a collective read or write ended with, the same on every rank.
struct IoOutcome {
    int status = 0;       // 0, or the exit status: 1 input, 4 output, 5 memory
    std::string message;  // what rank 0 prints on standard error, whole lines
};

// Reads the matrix at path ("-" is standard input, read by rank 0) on all
// ranks of comm, which form the grid of *layout (its nb and grid given; n and
// the local sizes are set here). The text layout and Matrix Market are parsed
// by rank 0 alone, which sends each rank its blocks a bounded piece at a time and
// never holds the whole matrix; a .npy file is read by every rank directly.
// *local gets lld * local_cols doubles, A(i, j) of the matrix as given (row i,
// column j) at its block-cyclic place. Collective.
IoOutcome read_distributed(MPI_Comm comm, const std::string& path, BlockCyclic* layout,
                           std::vector<double>* local);

// Writes the n x n matrix whose local parts are `local` (laid out by layout)
// into one .npy file at path, '<f8', Fortran order (so column j of the array
// is column j of the matrix), by all ranks of comm. An earlier file at path
// is replaced only once the new one is complete, with the same safety as the
// exact program's results file, and never when it is the input (keep_apart
// and keep_apart_fd as for write_replacing, on rank 0). Collective.
IoOutcome write_distributed_npy(MPI_Comm comm, const std::string& path, const BlockCyclic& layout,
                                const double* local, const char* keep_apart = nullptr, int keep_apart_fd = -1);

#endif
