// A distributed matrix brought whole to rank 0, one rank's part at a time,
// for the writers that take a whole matrix.
#ifndef KORVANE_DISTRIBUTED_GATHER_H
#define KORVANE_DISTRIBUTED_GATHER_H

#include "distributed_io.h"

#include <functional>

// Rank 0 hears every entry of the matrix laid out by `layout`, whose local
// part on each rank is `local`, as put(i, j, A(i, j)), i and j global.
// Collective; only rank 0's put is called.
void gather_on_root(MPI_Comm comm, const BlockCyclic& layout, const double* local,
                    const std::function<void(int i, int j, double value)>& put);

// The global row (column) of local row (column) l of the process in grid row
// (column) p of nprocs, blocks of nb.
inline int global_index(int l, int nb, int nprocs, int p)
{
    return ((l / nb) * nprocs + p) * nb + l % nb;
}

#endif
