// gather_on_root: each rank sends its place on the grid, then its part.
#include "distributed_gather.h"

#include <algorithm>
#include <vector>

void gather_on_root(MPI_Comm comm, const BlockCyclic& L, const double* local,
                    const std::function<void(int, int, double)>& put)
{
    int rank = 0, size = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    const int place[2] = {L.myrow, L.mycol};
    std::vector<int> places(2 * static_cast<std::size_t>(size));
    // Rank 0 learns each rank's place on the grid so that it can rebuild that rank's layout and
    // turn its local indices into global ones.
    MPI_Gather(place, 2, MPI_INT, places.data(), 2, MPI_INT, 0, comm);
    // The whole local array, lld rows by local_cols, so padding rows below local_rows are sent
    // too.
    const long long count = static_cast<long long>(L.lld) * L.local_cols;
    if (rank != 0) {
        // The part goes in pieces that an int counts.
        const long long piece = 1 << 26;
        for (long long start = 0; start < count; start += piece) {
            MPI_Send(local + start, static_cast<int>(std::min(piece, count - start)), MPI_DOUBLE, 0, 0, comm);
        }
        return;
    }
    std::vector<double> part;
    // Ranks are taken one by one in order, so each rank's pieces are received whole before the
    // next rank's, into one reused buffer.
    for (int r = 0; r < size; ++r) {
        const BlockCyclic R = block_cyclic(L.n, L.nb, L.nprow, L.npcol, places[2 * r], places[2 * r + 1]);
        const double* data = local;
        if (r != 0) {
            const long long rcount = static_cast<long long>(R.lld) * R.local_cols;
            part.resize(static_cast<std::size_t>(rcount));
            const long long piece = 1 << 26;
            for (long long start = 0; start < rcount; start += piece) {
                MPI_Recv(part.data() + start, static_cast<int>(std::min(piece, rcount - start)), MPI_DOUBLE, r, 0,
                         comm, MPI_STATUS_IGNORE);
            }
            data = part.data();
        }
        for (int lj = 0; lj < R.local_cols; ++lj) {
            const int j = global_index(lj, R.nb, R.npcol, R.mycol);
            // Only local_rows of each column are real entries; rows up to lld are skipped.
            for (int li = 0; li < R.local_rows; ++li) {
                put(global_index(li, R.nb, R.nprow, R.myrow), j, data[li + static_cast<std::size_t>(lj) * R.lld]);
            }
        }
    }
}
