// The block-cyclic mapping of one dimension of a matrix: global indices
// from 0, nb of them to a block, the blocks dealt round the processes in
// turn, the first block to process 0.
#ifndef KORVANE_BLOCK_CYCLIC_INDEX_H
#define KORVANE_BLOCK_CYCLIC_INDEX_H

// The number of the n indices that process p of nprocs holds (as
// ScaLAPACK's NUMROC counts them with the first block on process 0).
inline int local_count(int n, int nb, int p, int nprocs)
{
    const long long blocks = n / nb;
    long long count = blocks / nprocs * nb;
    const long long extra = blocks % nprocs;
    if (p < extra) {
        count += nb;
    } else if (p == extra) {
        count += n % nb;
    }
    return static_cast<int>(count);
}

// The process that holds global index g.
inline int owner_of(long long g, int nb, int nprocs)
{
    return static_cast<int>(g / nb % nprocs);
}

// Where global index g lies on its process.
inline int local_of(long long g, int nb, int nprocs)
{
    return static_cast<int>(g / (static_cast<long long>(nb) * nprocs) * nb + g % nb);
}

// The global index of local index l on process p.
inline long long global_of(int l, int nb, int p, int nprocs)
{
    return (static_cast<long long>(l) / nb * nprocs + p) * nb + l % nb;
}

#endif
